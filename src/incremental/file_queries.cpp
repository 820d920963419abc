// The file-level queries other than the parse: thin wrappers that hand the
// file's tree or model to the computation that owns the fact.
#include "src/incremental/file_queries.hpp"

#include "orvex-base/error.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/parser/reparse.hpp"
#include "src/incremental/engine/query.hpp"
#include "src/incremental/file_facts.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::incremental {

// An empty file's values are the same whatever file it is, so the tables
// hold one object for all of them: a run over many stubs keeps no tree,
// model, control flow or line index per file. Each shared value is the one
// computed from the empty text, and stands only for a value equal to it
// in all it holds.

template <> struct SharedQueryValues<Query<QueryKind::parsed_document>> {
  static std::shared_ptr<const ParsedDocument> find(const ParsedDocument &value) {
    const auto &empty = empty_text_parse();
    return value.tree == empty->tree && value.diagnostics.empty() ? empty : nullptr;
  }
};

template <> struct SharedQueryValues<Query<QueryKind::semantic_model>> {
  static std::shared_ptr<const semantic::SemanticModel> find(const semantic::SemanticModel &value) {
    static const auto empty = std::make_shared<const semantic::SemanticModel>(
        semantic::build_semantic_model(empty_text_parse()->root()));
    // Equal models may keep different names in their tables; the empty
    // one keeps none.
    return value.names().size() == 0 && value == *empty ? empty : nullptr;
  }
};

template <> struct SharedQueryValues<Query<QueryKind::control_flow>> {
  static std::shared_ptr<const semantic::cfg::FileControlFlow>
  find(const semantic::cfg::FileControlFlow &value) {
    static const auto empty = std::make_shared<const semantic::cfg::FileControlFlow>(
        semantic::cfg::build_file_control_flow(empty_text_parse()->root()));
    return value == *empty ? empty : nullptr;
  }
};

template <> struct SharedQueryValues<Query<QueryKind::line_index>> {
  static std::shared_ptr<const text::LineIndex> find(const text::LineIndex &value) {
    static const auto empty = [] {
      auto index = text::LineIndex::create({});
      if (!index) {
        throw InvariantError("line index of the empty text: " + index.error().message());
      }
      return std::make_shared<const text::LineIndex>(std::move(*index));
    }();
    // The index of a text is a function of it, and only the empty text is
    // of length 0.
    return value.text_len() == 0 ? empty : nullptr;
  }
};

// The scope's facts of a file that defines, reads and sources nothing. The
// first such value the process computes stands for every later one equal
// to it (equality looks at every part but the read names, which follow
// from the read sets).
template <> struct SharedQueryValues<Query<QueryKind::file_scope_facts>> {
  static std::shared_ptr<const project::scope::SharedFileScopeFacts>
  find(const project::scope::SharedFileScopeFacts &value) {
    const auto empty = [](const auto &part) { return part == nullptr || part->empty(); };
    if (value == nullptr || !empty(value->exports) || !empty(value->free_reads) ||
        !empty(value->qualified_reads) || !empty(value->use_only_reads) || !empty(value->edges) ||
        !empty(value->events) || !empty(value->declared_globals) ||
        !empty(value->declared_patterns) || !empty(value->native_calls) || value->globals_open ||
        value->reassigns_environment) {
      return nullptr;
    }
    static const auto first = std::make_shared<const project::scope::SharedFileScopeFacts>(value);
    return **first == *value ? first : nullptr;
  }
};

auto Query<QueryKind::description_facts>::compute(IncrementalDb &db, DescriptionFile file)
    -> Value {
  return project::description::description_facts_from_text(db.description_text(file).view());
}

auto Query<QueryKind::parses_cleanly>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return parsed_document(db, file).diagnostics.empty();
}

auto Query<QueryKind::line_index>::compute(IncrementalDb &db, SourceFile file) -> Value {
  auto index = text::LineIndex::create(db.source_text(file).view());
  if (!index) {
    // Texts are registered only below the parser's limit, which is the
    // index's too.
    throw InvariantError("line index of a source file: " + index.error().message());
  }
  return std::move(*index);
}

namespace {

// The nearest `ROXYGEN_BLOCK` at or above `element`; none when it is in none.
cst::CstNode enclosing_roxygen_block(cst::CstElement element) {
  cst::CstNode node = element.is_node() ? element.as_node() : element.as_token().parent();
  while (node && cst::kind_from_raw(node.raw_kind()) != cst::CstKind::ROXYGEN_BLOCK) {
    node = node.parent();
  }
  return node;
}

// The previous model moved to the new text, when the parse changed only the
// inside of one roxygen block that runs no code, before and after: the model
// reads nothing there (but for such code), so a new build would give the
// previous model with the offsets after the block moved. None otherwise,
// and when the previous model was not built from the tree this parse
// started from.
// The roxygen block an edit changed: the same block before and after (it
// starts where it did and grew by the edit), and the edit's place.
struct EditedBlock {
  cst::CstNode old_block;
  cst::CstNode new_block;
  std::uint32_t start = 0;
  std::uint32_t old_end = 0;
  std::int64_t delta = 0;
};

// The block that holds the whole of the edit from the parse before to this
// one, in both trees; none when there is no parse before or the edit is
// not inside one block.
std::optional<EditedBlock> edited_documentation_block(const ParsedDocument &parsed) {
  if (!parsed.previous_tree) {
    return std::nullopt;
  }
  const cst::SyntaxTree &before = *parsed.previous_tree;
  const cst::SyntaxTree &now = *parsed.tree;
  const parser::reparse::TextChange change =
      parser::reparse::single_change(before.text(), now.text());
  const auto old_end = static_cast<std::uint32_t>(change.end);
  const auto start = static_cast<std::uint32_t>(change.start);
  const auto new_end = static_cast<std::uint32_t>(change.start + change.text.size());
  const std::int64_t delta =
      static_cast<std::int64_t>(new_end) - static_cast<std::int64_t>(old_end);
  const cst::CstNode old_block =
      enclosing_roxygen_block(before.root().covering_element(cst::TextSpan{start, old_end}));
  const cst::CstNode new_block =
      enclosing_roxygen_block(now.root().covering_element(cst::TextSpan{start, new_end}));
  if (!old_block || !new_block || old_block.span().start != new_block.span().start ||
      static_cast<std::int64_t>(new_block.span().end) !=
          static_cast<std::int64_t>(old_block.span().end) + delta) {
    return std::nullopt;
  }
  return EditedBlock{old_block, new_block, old_block.span().start, old_block.span().end, delta};
}

std::optional<semantic::SemanticModel>
model_after_documentation_edit(const ParsedDocument &parsed,
                               const semantic::SemanticModel &previous) {
  if (!parsed.previous_tree || parsed.previous_serial == 0 ||
      previous.source_serial() != parsed.previous_serial) {
    return std::nullopt;
  }
  const std::optional<EditedBlock> block = edited_documentation_block(parsed);
  if (!block || semantic::may_hold_help_code(block->old_block.text()) ||
      semantic::may_hold_help_code(block->new_block.text()) ||
      !cst::same_outside(*parsed.previous_tree, block->old_block, *parsed.tree, block->new_block,
                         block->delta)) {
    return std::nullopt;
  }
  return previous.moved_past(block->start, block->old_end, block->delta);
}

semantic::SemanticModel built_model(const ParsedDocument &parsed) {
  semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  model.set_source_serial(parsed.serial);
  model.set_code_serial(parsed.serial);
  return model;
}

} // namespace

auto Query<QueryKind::semantic_model>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return built_model(parsed_document(db, file));
}

auto Query<QueryKind::semantic_model>::recompute(IncrementalDb &db, SourceFile file,
                                                 const Value &previous) -> Value {
  const ParsedDocument &parsed = parsed_document(db, file);
  if (std::optional<semantic::SemanticModel> moved =
          model_after_documentation_edit(parsed, previous)) {
    moved->set_source_serial(parsed.serial);
    moved->set_code_serial(previous.code_serial());
    return std::move(*moved);
  }
  return built_model(parsed);
}

std::shared_ptr<const semantic::SemanticModel> last_semantic_model(IncrementalDb &db,
                                                                   SourceFile file) {
  return last_computed<Query<QueryKind::semantic_model>>(db, file);
}

namespace {

// The file's tree and model now. The model may be an older object equal to
// the one this parse would give; its code serial vouches for the code of
// this tree only when the model was built or moved for this very parse.
FileCode current_file_code(IncrementalDb &db, SourceFile file) {
  const ParsedDocument &parsed = parsed_document(db, file);
  const semantic::SemanticModel &model = semantic_model(db, file);
  return FileCode{.tree = parsed.tree,
                  .model = last_semantic_model(db, file),
                  .code = model.source_serial() == parsed.serial ? model.code_serial() : 0};
}

// Whether the code of `current` is that of `previous`. The model keeps its
// code serial only through moves after documentation edits, each checked
// against the parse before: the same serial is the same code, however many
// such edits ago the previous value was read. A text equal to the previous
// one parses to the same tree.
bool same_code(const FileCode &current, const FileCode &previous) {
  return current.tree == previous.tree || (previous.code != 0 && current.code == previous.code) ||
         current.tree->text() == previous.tree->text();
}

} // namespace

auto Query<QueryKind::file_code>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return current_file_code(db, file);
}

auto Query<QueryKind::file_code>::recompute(IncrementalDb &db, SourceFile file,
                                            const Value &previous) -> Value {
  FileCode current = current_file_code(db, file);
  return same_code(current, previous) ? previous : current;
}

auto Query<QueryKind::code_model>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return CodeModel{current_file_code(db, file)};
}

// Besides the code, a model equal to the one before (the same object)
// keeps the previous value: what is read of the model alone is the same.
auto Query<QueryKind::code_model>::recompute(IncrementalDb &db, SourceFile file,
                                             const Value &previous) -> Value {
  FileCode current = current_file_code(db, file);
  if (current.model == previous.code.model || same_code(current, previous.code)) {
    return previous;
  }
  return CodeModel{std::move(current)};
}

namespace {

// What the facts of a file's code read of its tree and model. A database
// whose files are analysed again after edits reads them through
// `file_code` and `code_model`, which keep those of the text before across
// a documentation edit; one that analyses each file once reads the current
// parse and model, which are the same code, and holds no memo per file for
// edits that never come.

bool keeps_code_across_edits(const IncrementalDb &db) {
  return db.revisits() == Revisits::AfterEdits;
}

// The model what is read of the model alone is read from.
const semantic::SemanticModel &model_of_code(IncrementalDb &db, SourceFile file) {
  return keeps_code_across_edits(db) ? code_model(db, file).model() : semantic_model(db, file);
}

// The root of the tree what is read of the tree alone is read from.
cst::CstNode root_of_code(IncrementalDb &db, SourceFile file) {
  return keeps_code_across_edits(db) ? file_code(db, file).root()
                                     : parsed_document(db, file).root();
}

// A tree and the model built for it, for what reads both.
struct CodeView {
  cst::CstNode root;
  const semantic::SemanticModel &model;
};

CodeView code_of(IncrementalDb &db, SourceFile file) {
  if (keeps_code_across_edits(db)) {
    const FileCode &code = file_code(db, file);
    return {.root = code.root(), .model = *code.model};
  }
  const semantic::SemanticModel &model = semantic_model(db, file);
  return {.root = parsed_document(db, file).root(), .model = model};
}

} // namespace

namespace {

// The graphs of the file's parse, with the serials a later recompute checks.
semantic::cfg::FileControlFlow built_flow(IncrementalDb &db, SourceFile file) {
  const ParsedDocument &parsed = parsed_document(db, file);
  const semantic::SemanticModel &model = semantic_model(db, file);
  semantic::cfg::FileControlFlow flow = semantic::cfg::build_file_control_flow(parsed.root());
  flow.source_serial = parsed.serial;
  flow.code_serial = model.source_serial() == parsed.serial ? model.code_serial() : 0;
  return flow;
}

} // namespace

auto Query<QueryKind::control_flow>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return built_flow(db, file);
}

// The graphs of the parse before, moved past the edited block, when the
// model of this parse was moved from that parse's model: its code serial is
// the one the graphs were built with and it describes this very parse, so
// the last edit was one inside a roxygen block that changed no code (the
// model's move checked the trees outside the block). Built again otherwise.
auto Query<QueryKind::control_flow>::recompute(IncrementalDb &db, SourceFile file,
                                               const Value &previous) -> Value {
  const ParsedDocument &parsed = parsed_document(db, file);
  const semantic::SemanticModel &model = semantic_model(db, file);
  if (previous.source_serial != 0 && previous.source_serial == parsed.previous_serial &&
      previous.code_serial != 0 && model.source_serial() == parsed.serial &&
      model.code_serial() == previous.code_serial && parsed.previous_tree) {
    if (const std::optional<EditedBlock> block = edited_documentation_block(parsed)) {
      if (std::optional<semantic::cfg::FileControlFlow> moved =
              previous.moved_past(block->start, block->old_end, block->delta)) {
        moved->source_serial = parsed.serial;
        moved->code_serial = previous.code_serial;
        return std::move(*moved);
      }
    }
  }
  return built_flow(db, file);
}

auto Query<QueryKind::file_exports>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return incremental::file_exports(model_of_code(db, file));
}

auto Query<QueryKind::file_free_reads>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return incremental::file_free_reads(model_of_code(db, file));
}

auto Query<QueryKind::file_qualified_reads>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return incremental::file_qualified_reads(model_of_code(db, file));
}

auto Query<QueryKind::file_use_only_reads>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return incremental::file_use_only_reads(model_of_code(db, file));
}

auto Query<QueryKind::file_def_sites>::compute(IncrementalDb &db, SourceFile file) -> Value {
  const CodeView code = code_of(db, file);
  return incremental::file_def_sites(code.model, code.root);
}

auto Query<QueryKind::function_definitions>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return std::make_shared<const project::functions::DefinitionIndex>(
      project::functions::collect_function_definitions(parsed_document(db, file).root(),
                                                       semantic_model(db, file)));
}

auto Query<QueryKind::file_class_defs>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return project::classes::collect_class_defs(parsed_document(db, file).root());
}

auto Query<QueryKind::file_roxygen_topics>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return project::roxygen::collect_roxygen_topics(parsed_document(db, file).root());
}

auto Query<QueryKind::file_promise_seeds>::compute(IncrementalDb &db, SourceFile file) -> Value {
  const CodeView code = code_of(db, file);
  return project::promises::collect_promise_seeds(code.root, code.model);
}

auto Query<QueryKind::file_function_promise_seeds>::compute(IncrementalDb &db, SourceFile file)
    -> Value {
  Value seeds;
  for (const auto &[name, seed] : file_promise_seeds(db, file)) {
    if (!seed.empty()) {
      seeds.emplace_hint(seeds.end(), name, seed);
    }
  }
  return seeds;
}

auto Query<QueryKind::file_global_declarations>::compute(IncrementalDb &db, SourceFile file)
    -> Value {
  return project::globals::collect_global_declarations(root_of_code(db, file));
}

auto Query<QueryKind::loaded_names>::compute(IncrementalDb &db, SourceFile file) -> Value {
  // `tests/testthat` is seen in the normal form: `test-a.R`, linted inside
  // that directory, attaches testthat as `tests/testthat/test-a.R` does.
  return incremental::loaded_names(model_of_code(db, file), db.source_normal_path(file));
}

auto Query<QueryKind::package_references>::compute(IncrementalDb &db, SourceFile file) -> Value {
  const auto root = parsed_document(db, file).root();
  return project::deps::collect_package_references(root, semantic_model(db, file));
}

auto Query<QueryKind::source_edges>::compute(IncrementalDb &db, SourceFile file) -> Value {
  const auto root = root_of_code(db, file);
  return std::make_shared<const std::vector<project::source::SourceEdgeKey>>(
      project::source::collect_source_edges(root, source_directory(db, file)));
}

auto Query<QueryKind::top_level_events>::compute(IncrementalDb &db, SourceFile file) -> Value {
  const CodeView code = code_of(db, file);
  return std::make_shared<const std::vector<project::source::TopLevelEvent>>(
      project::source::compute_top_level_events(code.root, source_directory(db, file), code.model));
}

namespace {

// The scope facts of the file; `previous`, the file's facts before, lends
// its read names when the three read sets are the objects it derived them
// from (an unchanged set keeps its object), so that what views them is
// left as it was.
project::scope::SharedFileScopeFacts
current_scope_facts(IncrementalDb &db, SourceFile file,
                    const project::scope::FileScopeFacts *previous) {
  project::scope::FileScopeFacts facts;
  facts.exports = file_exports(db, file);
  facts.free_reads = file_free_reads(db, file);
  facts.qualified_reads = file_qualified_reads(db, file);
  facts.use_only_reads = file_use_only_reads(db, file);
  facts.edges = source_edges(db, file);
  facts.events = top_level_events(db, file);
  const project::globals::GlobalDeclarations &globals = file_global_declarations(db, file);
  if (!globals.names.empty()) {
    facts.declared_globals = std::make_shared<const NameSet>(globals.names);
  }
  if (!globals.patterns.empty()) {
    facts.declared_patterns = std::make_shared<const NameSet>(globals.patterns);
  }
  if (!globals.native_calls.empty()) {
    facts.native_calls = std::make_shared<const NameSet>(globals.native_calls);
  }
  facts.globals_open = globals.open;
  facts.reassigns_environment = globals.reassigns_environment;
  if (previous != nullptr && previous->read_names != nullptr &&
      previous->free_reads == facts.free_reads &&
      previous->qualified_reads == facts.qualified_reads &&
      previous->use_only_reads == facts.use_only_reads) {
    facts.read_names = previous->read_names;
  } else {
    facts.read_names =
        std::make_shared<const std::vector<std::string_view>>(project::scope::stripped_read_names(
            facts.free_reads, facts.qualified_reads, facts.use_only_reads));
  }
  return std::make_shared<const project::scope::FileScopeFacts>(std::move(facts));
}

} // namespace

auto Query<QueryKind::file_scope_facts>::compute(IncrementalDb &db, SourceFile file) -> Value {
  return current_scope_facts(db, file, nullptr);
}

auto Query<QueryKind::file_scope_facts>::recompute(IncrementalDb &db, SourceFile file,
                                                   const Value &previous) -> Value {
  return current_scope_facts(db, file, previous.get());
}

std::optional<Path> source_directory(IncrementalDb &db, SourceFile file) {
  const auto &path = db.source_path(file);
  return path ? path->parent() : std::nullopt;
}

// The accessors and ids of every query of `queries.def`.
#define QUERY(kind, KeyType, ValueType, compare)                                                   \
  const ValueType &kind(IncrementalDb &db, KeyType key) {                                          \
    return fetch<Query<QueryKind::kind>>(db, key);                                                 \
  }
#include "src/incremental/queries.def"

IngredientId query_id(QueryKind kind) {
  switch (kind) {
#define QUERY(kind, KeyType, ValueType, compare)                                                   \
  case QueryKind::kind:                                                                            \
    return query_ingredient<Query<QueryKind::kind>>();
#include "src/incremental/queries.def"
  }
  throw InvariantError("unknown file-level query kind");
}

} // namespace orvex::incremental
