// The file-level queries: the parse of an R file and the facts the linter,
// the project-wide queries and the language server read of one file (or of
// one package DESCRIPTION). `queries.def` lists them; each accessor returns
// its memoised value by reference; every value but the parse is compared
// when it is recomputed, so an edit that leaves a fact unchanged stops
// there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/parse_result.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/incremental/file_values.hpp"
#include "src/project/class_defs.hpp"
#include "src/project/description.hpp"
#include "src/project/function_definitions.hpp"
#include "src/project/global_declarations.hpp"
#include "src/project/package_references.hpp"
#include "src/project/promise_seeds.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/project/scope.hpp"
#include "src/project/source_edges.hpp"
#include "src/project/top_level_events.hpp"
#include "src/semantic/cfg.hpp"
#include "src/semantic/model.hpp"
#include "src/text/line_index.hpp"

namespace orvex::incremental {

/// The parse of a file's text: its diagnostics and its immutable tree, whose
/// text equals the file's byte for byte.
struct ParsedDocument {
  std::vector<cst::ParseError> diagnostics;
  std::shared_ptr<const cst::SyntaxTree> tree;
  /// The number of this parse, unique in the process (0 for the empty
  /// text's); the tree it was reparsed from and that one's number, when it
  /// was reparsed, so that what was built from the old tree can be carried
  /// over when the edit left what it reads as it was.
  std::uint64_t serial = 0;
  std::shared_ptr<const cst::SyntaxTree> previous_tree = nullptr;
  std::uint64_t previous_serial = 0;
  [[nodiscard]] cst::CstNode root() const noexcept { return tree->root(); }
};

/// The parse of the empty text, one object for the process: every empty
/// file's `parsed_document` holds its tree. The tree records nothing of a
/// file (its source is the empty text, its nodes hold no path), so one
/// stands for all.
const std::shared_ptr<const ParsedDocument> &empty_text_parse();

/// The code of a file: the tree and model of the text the file's facts of
/// its code were last read from. A later text that differs only inside one
/// roxygen block that runs no code keeps them (the facts read from the code
/// are the same, and their queries stay valid); any other change gives the
/// current tree and model. Only for what is read of the code alone, never
/// of offsets or roxygen text: the tree may be of an older text. Equal when
/// the tree and model are the same objects.
struct FileCode {
  std::shared_ptr<const cst::SyntaxTree> tree;
  std::shared_ptr<const semantic::SemanticModel> model;
  /// The model's code serial when the model was made for this tree, else 0.
  std::uint64_t code = 0;
  [[nodiscard]] cst::CstNode root() const noexcept { return tree->root(); }
  friend bool operator==(const FileCode &, const FileCode &) = default;
};

/// The model the facts read from the model alone are read from: the one
/// before while the model is that object still, or was moved to the
/// current text after documentation edits only (see `FileCode`); else the
/// current one. Equal when the model is the same object.
struct CodeModel {
  /// The code the model was read with.
  FileCode code;
  [[nodiscard]] const semantic::SemanticModel &model() const noexcept { return *code.model; }
  friend bool operator==(const CodeModel &, const CodeModel &) = default;
};

using SharedFunctionDefinitions = std::shared_ptr<const project::functions::DefinitionIndex>;
using SharedSourceEdges = std::shared_ptr<const std::vector<project::source::SourceEdgeKey>>;
using SharedTopLevelEvents = std::shared_ptr<const std::vector<project::source::TopLevelEvent>>;

/// The file-level queries, in the order of `queries.def`.
enum class QueryKind : std::uint8_t {
#define QUERY(kind, KeyType, ValueType, compare) kind,
#include "src/incremental/queries.def"
};

/// The query of kind `K`: its key and value types, its name and its body.
template <QueryKind K> struct Query;

// The query type; the members after `compare`, if any, are declared in it
// too.
#define ORVEX_FILE_QUERY_TYPE(kind, KeyType, ValueType, compare, ...)                              \
  template <> struct Query<QueryKind::kind> {                                                      \
    using Key = KeyType;                                                                           \
    using Value = ValueType;                                                                       \
    static constexpr std::string_view kName = "orvex::incremental::" #kind;                        \
    static constexpr bool kCompare = compare;                                                      \
    static Value compute(IncrementalDb &db, Key key);                                              \
    __VA_ARGS__                                                                                    \
  };                                                                                               \
  const ValueType &kind(IncrementalDb &db, KeyType key);
#define QUERY(kind, KeyType, ValueType, compare)                                                   \
  ORVEX_FILE_QUERY_TYPE(kind, KeyType, ValueType, compare)
#define QUERY_FROM_PREVIOUS(kind, KeyType, ValueType, compare)                                     \
  ORVEX_FILE_QUERY_TYPE(                                                                           \
      kind, KeyType, ValueType, compare,                                                           \
      static Value recompute(IncrementalDb &db, Key key, const Value &previous);)
#include "src/incremental/queries.def"
#undef ORVEX_FILE_QUERY_TYPE

/// The ingredient id of the query of kind `kind`: what the query log
/// records of its runs.
IngredientId query_id(QueryKind kind);

/// The file's semantic model as its last analysis left it, which may be of
/// the text before the newest edits (the lint of the newest text brings it
/// up to date); built here only for a file never analysed. For answers
/// that must not wait, such as completion while typing. Not recorded as a
/// dependency.
std::shared_ptr<const semantic::SemanticModel> last_semantic_model(IncrementalDb &db,
                                                                   SourceFile file);

/// The directory of the file's path, when it has a path with a parent.
std::optional<Path> source_directory(IncrementalDb &db, SourceFile file);

} // namespace orvex::incremental
