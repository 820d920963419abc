/*
 * Answers call hierarchy requests by matching the spans of callee names in the syntax tree with
 * the bindings and reads of the semantic model. The incoming search turns a name or path into
 * candidate spans file by file, keeps those that are plain calls and groups them by caller. The
 * outgoing search walks the calls of one function or of the top level, resolves each name locally
 * before asking the project lookups, and groups the sites by callee. Both attribute a call to the
 * definition found by climbing from the innermost scope around it, so the two directions agree on
 * who owns a call.
 */
#include "src/ide/call_hierarchy.hpp"

#include <algorithm>
#include <utility>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/ide/name_at.hpp"
#include "src/ide/navigation.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/lookups.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::ide {

namespace {

using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using semantic::SemanticModel;

using project::functions::span_key;

// The call whose callee name `token` is, when it is a plain call: not the
// member of `pkg::name` or `pkg:::name`, and spelled by the token itself.
std::optional<ast::CallExpr> plain_call_of(CstToken token) {
  if (!token) {
    return std::nullopt;
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(token.parent());
  // Tokens are compared, not their spelling, so in `f(f)` only the first `f` passes.
  if (!call || call->callee_name_token() != token) {
    return std::nullopt;
  }
  // For `pkg::f(x)` the access is looked for in the parent of the call, because the call node sits
  // under the `::` expression. A binary parent without such an access, as in `f() + 1`, leaves the
  // call plain.
  if (const auto outer = ast::BinaryExpr::cast(call->node().parent())) {
    if (const std::optional<ast::NamespaceAccess> access = outer->namespace_access();
        access && access->name_token == token) {
      return std::nullopt;
    }
  }
  return call;
}

// The token whose span is exactly `span`.
CstToken token_at(CstNode root, TextSpan span) {
  const cst::CstElement element = root.covering_element(span);
  // The covering element may be larger than the span asked for, so anything but an exact match
  // gives an empty token, which `plain_call_of` turns down.
  if (!element.is_token() || element.span() != span) {
    return {};
  }
  return element.as_token();
}

// The innermost scope holding `offset`: the smallest, the first of equal
// ones; the file scope when none is smaller.
semantic::ScopeId innermost_scope(const SemanticModel &model, std::uint32_t offset) {
  const std::span<const semantic::Scope> scopes = model.scopes();
  std::optional<semantic::ScopeId> best;
  for (semantic::ScopeId id = 0; id < scopes.size(); ++id) {
    const TextSpan range = scopes[id].range;
    // Both ends count as inside. With scopes 0..100 and 10..40, offset 40 lies in both and the
    // second wins with length 30 against 100; the strict `<` keeps the earlier scope on a tie.
    if (range.start <= offset && offset <= range.end &&
        (!best || range.length() < scopes[*best].range.length())) {
      best = id;
    }
  }
  return best.value_or(0);
}

// The binding a use of `name` in `scope` resolves to: the first binding of
// the name in the nearest scope of the chain that declares it.
std::optional<semantic::BindingId>
resolve_in_chain(const SemanticModel &model, semantic::ScopeId scope, std::string_view name) {
  std::optional<semantic::ScopeId> at = scope;
  // Stopping at the first scope that binds the name lets an inner binding hide outer ones. The
  // loop ends without a result once a scope with no parent has been searched.
  while (at) {
    const std::span<const semantic::BindingId> bindings =
        semantic::scope_bindings(model, *at, name);
    if (!bindings.empty()) {
      return bindings.front();
    }
    at = model.scopes()[*at].parent;
  }
  return std::nullopt;
}

// The local resolution of a name used at `span`: from the read there, or,
// with no read, from the innermost scope there.
std::optional<semantic::BindingId> resolve_use(const SemanticModel &model, TextSpan span,
                                               std::string_view name,
                                               std::optional<semantic::ReadId> read) {
  // `read` is an index into the reads of this same model; one taken from another file's model
  // would select an unrelated scope.
  const semantic::ScopeId scope =
      read ? model.reads()[*read].scope : innermost_scope(model, span.start);
  return resolve_in_chain(model, scope, name);
}

CallItem function_item(std::optional<SourceFile> file, const FunctionDefinition &definition) {
  return CallItem{file, definition.path, false, definition.range, definition.name_range};
}

CallItem top_level_item(SourceFile file, std::uint32_t text_length) {
  return CallItem{file, {}, true, TextSpan{0, text_length}, TextSpan{0, 0}};
}

// What a file gives a search: its tree, model and definitions.
struct FileView {
  SourceFile file;
  // Borrowed, like `model`, so a view must not outlive what the database queries returned. Only
  // the index is kept alive by the view itself.
  const incremental::ParsedDocument &parsed;
  const SemanticModel &model;
  std::shared_ptr<const DefinitionIndex> index;
};

FileView view_of(IncrementalDb &snapshot, SourceFile file) {
  return FileView{file, incremental::parsed_document(snapshot, file),
                  incremental::semantic_model(snapshot, file), file_definitions(snapshot, file)};
}

// The caller of a call site: its definition, or the file's top level.
struct CallerKey {
  SourceFile file;
  // Callers are told apart by path, not by position, so two definitions of `f` in one file count
  // as one caller.
  std::vector<std::string> path;
  bool top_level = false;
  friend bool operator==(const CallerKey &, const CallerKey &) = default;
};

// Groups call sites by caller, in the order the callers are first met. `keys_` and `entries_` run
// in parallel: the key at an index describes the entry at the same index, so the two must grow
// together.
class IncomingAccumulator {
public:
  void add(const FileView &view, TextSpan site) {
    const std::optional<std::size_t> caller =
        enclosing_definition(view.model, *view.index, site.start);
    CallerKey key{view.file, {}, !caller};
    if (caller) {
      key.path = view.index->definitions[*caller].path;
    }
    // Two calls in `g` followed by one at the top level give two entries, the first with two
    // ranges and the second with one.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == key) {
        entries_[i].ranges.push_back(site);
        return;
      }
    }
    // The item is made from the first definition met with this key. Later sites under another
    // definition of the same path join the entry without changing its item.
    const CallItem item = caller ? function_item(view.file, view.index->definitions[*caller])
                                 : top_level_item(view.file, view.parsed.root().span().end);
    keys_.push_back(std::move(key));
    entries_.push_back(CallEntry{item, {site}});
  }

  // Moves the entries out, which is why it can be called only on an rvalue; the accumulator is not
  // to be used afterwards.
  std::vector<CallEntry> finish() && { return std::move(entries_); }

private:
  std::vector<CallerKey> keys_;
  std::vector<CallEntry> entries_;
};

// Chooses which spans of a file are tried as callee names: the reads of the symbol the file itself
// has under the name, the reads the model reports as free, or the occurrences of the binding found
// by a full definition path.
enum class Target : std::uint8_t { OwnSymbol, FreeReads, DefinitionPath };

// Adds the calls one file makes to the target. An unregistered file adds nothing. The first two
// targets use just the last name of `name_path`, while `DefinitionPath` needs the whole path.
void incoming_calls_in_file(IncrementalDb &snapshot, const Path &path, Target target,
                            const std::vector<std::string> &name_path, IncomingAccumulator &out) {
  const std::optional<SourceFile> file = snapshot.source_file_for_path(path);
  if (!file) {
    return;
  }
  const FileView view = view_of(snapshot, *file);
  std::vector<TextSpan> candidates;
  switch (target) {
  case Target::OwnSymbol:
    if (std::optional<semantic::SymbolOccurrences> found =
            find_symbol_by_name(view.model, name_path.back())) {
      candidates = std::move(found->reads);
    }
    break;
  case Target::FreeReads:
    candidates = semantic::free_read_ranges(view.model, name_path.back());
    break;
  case Target::DefinitionPath:
    if (const std::optional<std::size_t> definition = view.index->find(name_path)) {
      semantic::SymbolOccurrences found =
          semantic::symbol_occurrences(view.model, view.index->definitions[*definition].binding);
      // The definition spans join the reads here, and the call test below drops those that are not
      // callee names, such as the `f` in `f <- function() 1`.
      candidates = std::move(found.definitions);
      candidates.insert(candidates.end(), found.reads.begin(), found.reads.end());
      // `std::unique` removes only neighbours, so the spans must be sorted first. Without this, a
      // span listed both as a definition and as a read would be reported as two calls.
      std::sort(candidates.begin(), candidates.end(), [](TextSpan a, TextSpan b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
      });
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }
    break;
  }
  const CstNode root = view.parsed.root();
  for (const TextSpan span : candidates) {
    // A candidate merely mentions the name. `sapply(x, f)` reads `f` without calling it, so that
    // span is dropped here.
    if (plain_call_of(token_at(root, span))) {
      out.add(view, span);
    }
  }
}

} // namespace

std::shared_ptr<const DefinitionIndex> file_definitions(IncrementalDb &snapshot, SourceFile file) {
  return incremental::function_definitions(snapshot, file);
}

std::optional<std::size_t> enclosing_definition(const SemanticModel &model,
                                                const DefinitionIndex &index,
                                                std::uint32_t offset) {
  std::optional<semantic::ScopeId> scope = innermost_scope(model, offset);
  while (scope) {
    // A scope missing from `by_scope`, such as that of an anonymous function, is passed over. For
    // a call inside `function(i) g(i)` written in the body of `f`, the climb therefore ends at
    // `f`.
    if (const auto found = index.by_scope.find(*scope); found != index.by_scope.end()) {
      return found->second;
    }
    scope = model.scopes()[*scope].parent;
  }
  return std::nullopt;
}

std::optional<CallItem> call_item_for_path(IncrementalDb &snapshot, const Path &file,
                                           const std::vector<std::string> &path) {
  const std::optional<SourceFile> source = snapshot.source_file_for_path(file);
  if (!source) {
    return std::nullopt;
  }
  // The shared pointer keeps the index alive until the item has copied the path and ranges out of
  // it.
  const std::shared_ptr<const DefinitionIndex> index = file_definitions(snapshot, *source);
  const std::optional<std::size_t> found = index->find(path);
  if (!found) {
    return std::nullopt;
  }
  return function_item(*source, index->definitions[*found]);
}

std::optional<std::vector<CallItem>>
prepare_call_hierarchy(IncrementalDb &snapshot, const OpenText &document, std::uint32_t offset) {
  const std::string_view text = document.text.view();
  // The smaller of the two values never exceeds the original 32-bit offset, so the cast back loses
  // nothing. An offset past the end becomes the end of the text.
  offset = static_cast<std::uint32_t>(std::min<std::size_t>(offset, text.size()));
  // The database's tree, model and definitions of this very text, made
  // once and shared with the other requests.
  const DocumentTree tree = document_tree(snapshot, document);
  const CstToken token = ident_token_at_offset(tree.root(), offset);
  if (!token || token.kind() != CstKind::IDENT) {
    return std::nullopt;
  }
  const SemanticModel &model = tree.model();
  const std::shared_ptr<const DefinitionIndex> shared_index =
      file_definitions(snapshot, tree.file());
  const DefinitionIndex &index = *shared_index;
  const TextSpan span = token.span();

  // A definition of the document or a name it resolves locally.
  const auto local = [&](semantic::BindingId binding) {
    // Once a name is bound locally the answer is final: a binding that is not a function gives an
    // empty list, not a search of the workspace. The item carries no file because it describes the
    // open document.
    std::vector<CallItem> items;
    if (const auto found = index.by_binding.find(binding); found != index.by_binding.end()) {
      items.push_back(function_item(std::nullopt, index.definitions[found->second]));
    }
    return items;
  };
  const std::span<const semantic::Binding> bindings = model.bindings();
  // Bindings are tried before reads, so a cursor on the name being assigned finds that very
  // definition instead of going through scope resolution.
  for (semantic::BindingId b = 0; b < bindings.size(); ++b) {
    if (bindings[b].range == span) {
      return local(b);
    }
  }
  const std::span<const semantic::NameRead> reads = model.reads();
  for (semantic::ReadId r = 0; r < reads.size(); ++r) {
    if (reads[r].range == span) {
      if (const std::optional<semantic::BindingId> binding =
              resolve_in_chain(model, reads[r].scope, model.name(reads[r].name))) {
        return local(*binding);
      }
      // A read without a local binding leaves the loop instead of returning, so that the workspace
      // lookup below gets its turn.
      break;
    }
  }
  if (namespace_access_of(token)) {
    return std::nullopt;
  }
  const std::string name(token.text());
  std::vector<CallItem> items;
  for (const project_graph::DefinitionLocation &location :
       project_graph::project_definition_locations(snapshot, name)) {
    // The document's own definitions were looked up above in its open text, so its path is not
    // searched a second time.
    if (location.path == document.path) {
      continue;
    }
    // The path of one name matches only top-level functions of the other file. A location that is
    // not such a function yields no item and is left out.
    if (std::optional<CallItem> item = call_item_for_path(snapshot, location.path, {name})) {
      items.push_back(std::move(*item));
    }
  }
  if (items.empty()) {
    return std::nullopt;
  }
  return items;
}

std::optional<std::vector<CallEntry>>
incoming_calls(IncrementalDb &snapshot, const Path &file,
               const std::optional<std::vector<std::string>> &path) {
  if (!snapshot.source_file_for_path(file)) {
    return std::nullopt;
  }
  // The top level of a registered file has an empty list of callers, which differs from the
  // missing result for an unknown file.
  if (!path || path->empty()) {
    return std::vector<CallEntry>{};
  }
  IncomingAccumulator out;
  // A path such as `[outer, inner]` names a function local to another one, so only its own file is
  // searched.
  if (path->size() >= 2) {
    incoming_calls_in_file(snapshot, file, Target::DefinitionPath, *path, out);
    return std::move(out).finish();
  }
  const project_graph::ReferenceCandidates candidates =
      project_graph::reference_candidate_files(snapshot, file, path->front());
  // Files that define the name come before those that only read it, and this sets the order of the
  // entries. All of them fill one accumulator, so a caller found in both passes keeps a single
  // entry.
  for (const Path &definer : candidates.definer_files) {
    incoming_calls_in_file(snapshot, definer, Target::OwnSymbol, *path, out);
  }
  for (const Path &reader : candidates.reader_files) {
    incoming_calls_in_file(snapshot, reader, Target::FreeReads, *path, out);
  }
  return std::move(out).finish();
}

std::optional<std::vector<CallEntry>>
outgoing_calls(IncrementalDb &snapshot, const Path &file,
               const std::optional<std::vector<std::string>> &path) {
  const std::optional<SourceFile> source = snapshot.source_file_for_path(file);
  if (!source) {
    return std::nullopt;
  }
  const FileView view = view_of(snapshot, *source);
  const DefinitionIndex &index = *view.index;
  const CstNode root = view.parsed.root();
  std::optional<std::size_t> owner;
  // Starting at the function only saves work. What decides whether a call counts is the owner test
  // inside the walk, and without a path the whole file is walked with no owner.
  CstNode walk_root = root;
  if (path) {
    owner = index.find(*path);
    if (!owner) {
      return std::nullopt;
    }
    const cst::CstElement function = root.covering_element(index.definitions[*owner].function);
    if (!function.is_node()) {
      return std::nullopt;
    }
    walk_root = function.as_node();
  }

  std::unordered_map<std::uint64_t, semantic::ReadId> reads;
  {
    const std::span<const semantic::NameRead> all = view.model.reads();
    for (semantic::ReadId r = 0; r < all.size(); ++r) {
      // `try_emplace` keeps the first read when two share a span. The map spares a scan of all
      // reads for each call.
      reads.try_emplace(span_key(all[r].range), r);
    }
  }

  // A group per callee: a definition of this file (by path) or the
  // top-level function of a name in another file.
  struct Group {
    // Set for a callee in this file, as an index into its definitions; `file` and `name` are then
    // empty and identify nothing.
    std::optional<std::size_t> local;
    Path file;
    std::string name;
    std::vector<TextSpan> sites;
  };
  std::vector<Group> groups;
  const auto add_local = [&](std::size_t definition, TextSpan site) {
    const std::vector<std::string> &target = index.definitions[definition].path;
    for (Group &group : groups) {
      // Comparing paths instead of indices puts calls that resolve to different definitions of the
      // same `f` into one group.
      if (group.local && index.definitions[*group.local].path == target) {
        group.sites.push_back(site);
        return;
      }
    }
    groups.push_back(Group{definition, Path(), std::string(), {site}});
  };
  const auto add_project = [&](const Path &target, std::string_view name, TextSpan site) {
    for (Group &group : groups) {
      // The test of `local` comes first because local groups leave their file and name empty and
      // must not be matched by them.
      if (!group.local && group.file == target && group.name == name) {
        group.sites.push_back(site);
        return;
      }
    }
    groups.push_back(Group{std::nullopt, target, std::string(name), {site}});
  };

  for (const cst::WalkEvent event : walk_root.preorder()) {
    // Only the entering event is used, so a call is not handled again at another event for the
    // same node.
    if (event.kind != cst::WalkEvent::Kind::Enter || event.element.kind() != CstKind::CALL_EXPR) {
      continue;
    }
    const ast::CallExpr call = *ast::CallExpr::cast(event.element.as_node());
    const CstToken callee = call.callee_name_token();
    if (!callee || callee.kind() != CstKind::IDENT || !plain_call_of(callee)) {
      continue;
    }
    const TextSpan site = callee.span();
    // Calls in a nested definition belong to that definition. With `outer` as owner, a call inside
    // `inner` is skipped; with no owner, only calls outside every definition remain.
    if (enclosing_definition(view.model, index, site.start) != owner) {
      continue;
    }
    const std::string_view name = callee.text();
    std::optional<semantic::ReadId> read;
    if (const auto found = reads.find(span_key(site)); found != reads.end()) {
      read = found->second;
    }
    if (const std::optional<semantic::BindingId> binding =
            resolve_use(view.model, site, name, read)) {
      if (const auto found = index.by_binding.find(*binding); found != index.by_binding.end()) {
        add_local(found->second, site);
      }
      // A local binding ends the search even when it is not a known function, because it hides any
      // project function of that name.
      continue;
    }
    // Several files may define the name. Each one that has a top-level function of that name gets
    // the site, so one call can appear under more than one callee.
    for (const Path &defining : project_graph::definitions_visible_from(snapshot, file, name)) {
      if (call_item_for_path(snapshot, defining, {std::string(name)})) {
        add_project(defining, name, site);
      }
    }
  }

  std::vector<CallEntry> out;
  for (Group &group : groups) {
    if (group.local) {
      // The group may have been opened by a later definition of the same path. Looking the path up
      // again makes the item the one that `call_item_for_path` would give.
      const std::size_t first = *index.find(index.definitions[*group.local].path);
      out.push_back(
          CallEntry{function_item(*source, index.definitions[first]), std::move(group.sites)});
    } else if (std::optional<CallItem> item =
                   call_item_for_path(snapshot, group.file, {group.name})) {
      out.push_back(CallEntry{std::move(*item), std::move(group.sites)});
    }
  }
  return out;
}

} // namespace orvex::ide
