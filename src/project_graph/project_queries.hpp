// The project-wide queries over the file-level facts, as `queries.def`
// lists them: one kind, one query type and one accessor each. An accessor
// returns the memoised value by reference; every value but the project
// scope is compared when it is recomputed, so an edit that leaves a value
// unchanged stops there. The value types are those of the headers below.
#pragma once

#include <cstdint>
#include <string_view>

#include "src/incremental/database.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/incremental/file_values.hpp"
#include "src/project/scope.hpp"
#include "src/project_graph/external_resolution.hpp"
#include "src/project_graph/package_usage.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/project_graph/project_indexes.hpp"
#include "src/project_graph/project_promises.hpp"
#include "src/project_graph/reverse_sources.hpp"
#include "src/project_graph/workspace_project.hpp"

namespace orvex::project_graph {

using incremental::EmptyKey;
using incremental::IncrementalDb;
using incremental::IngredientId;
using incremental::NameSet;
using incremental::SourceFile;

/// The project-wide queries, in the order of `queries.def`.
enum class QueryKind : std::uint8_t {
#define PROJECT_QUERY(kind, ValueType, compare) kind,
#define QUERY(kind, KeyType, ValueType, compare) kind,
#include "src/project_graph/queries.def"
};

/// The query of kind `K`: its key and value types, its name and its body.
template <QueryKind K> struct Query;

// The query type; the members after `compare`, if any, are declared in it
// too.
#define ORVEX_PROJECT_QUERY_TYPE(kind, KeyType, ValueType, compare, ...)                           \
  template <> struct Query<QueryKind::kind> {                                                      \
    using Key = KeyType;                                                                           \
    using Value = ValueType;                                                                       \
    static constexpr std::string_view kName = "orvex::project_graph::" #kind;                      \
    static constexpr bool kCompare = compare;                                                      \
    static Value compute(IncrementalDb &db, Key key);                                              \
    __VA_ARGS__                                                                                    \
  };
#define PROJECT_QUERY(kind, ValueType, compare)                                                    \
  ORVEX_PROJECT_QUERY_TYPE(kind, EmptyKey, ValueType, compare)                                     \
  const ValueType &kind(IncrementalDb &db);
#define PROJECT_QUERY_FROM_PREVIOUS(kind, ValueType, compare)                                      \
  ORVEX_PROJECT_QUERY_TYPE(                                                                        \
      kind, EmptyKey, ValueType, compare,                                                          \
      static Value recompute(IncrementalDb &db, Key key, const Value &previous);)                  \
  const ValueType &kind(IncrementalDb &db);
#define QUERY(kind, KeyType, ValueType, compare)                                                   \
  ORVEX_PROJECT_QUERY_TYPE(kind, KeyType, ValueType, compare)                                      \
  const ValueType &kind(IncrementalDb &db, KeyType key);
#include "src/project_graph/queries.def"
#undef ORVEX_PROJECT_QUERY_TYPE

/// What the file's package imports (`file_package_imports`); empty outside
/// packages.
const PackageImports &package_imports(IncrementalDb &db, SourceFile file);

/// The ingredient id of the query of kind `kind`: what the query log
/// records of its runs.
IngredientId query_id(QueryKind kind);

} // namespace orvex::project_graph
