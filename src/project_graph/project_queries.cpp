// The accessors and ids of every query of `queries.def`; the bodies are
// beside the computations they belong to.
#include "src/project_graph/project_queries.hpp"

#include "orvex-base/error.hpp"
#include "src/incremental/engine/query.hpp"

namespace orvex::project_graph {

// Project-wide queries have one value for the whole project, so their accessors fetch with an
// empty key.
#define PROJECT_QUERY(kind, ValueType, compare)                                                    \
  const ValueType &kind(IncrementalDb &db) {                                                       \
    return incremental::fetch<Query<QueryKind::kind>>(db, EmptyKey{});                             \
  }
#define QUERY(kind, KeyType, ValueType, compare)                                                   \
  const ValueType &kind(IncrementalDb &db, KeyType key) {                                          \
    return incremental::fetch<Query<QueryKind::kind>>(db, key);                                    \
  }
#include "src/project_graph/queries.def"

// The enum and these cases expand from the same list, so a query added there gets its id without
// an edit here.
IngredientId query_id(QueryKind kind) {
  switch (kind) {
#define PROJECT_QUERY(kind, ValueType, compare)                                                    \
  case QueryKind::kind:                                                                            \
    return incremental::query_ingredient<Query<QueryKind::kind>>();
// An id belongs to the query and not to a key, so keyed queries reuse the case above and drop
// their key type.
#define QUERY(kind, KeyType, ValueType, compare) PROJECT_QUERY(kind, ValueType, compare)
#include "src/project_graph/queries.def"
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer.
  throw InvariantError("unknown project-wide query kind");
}

} // namespace orvex::project_graph
