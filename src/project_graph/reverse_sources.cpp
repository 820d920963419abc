/*
 * Inverts each project file's outgoing source edges in one pass, reading them through per-file
 * queries and filing the sourcing path by target or as unresolved.
 */
#include "src/project_graph/reverse_sources.hpp"

#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/project_graph/workspace_project.hpp"

namespace orvex::project_graph {

auto Query<QueryKind::reverse_source_edges>::compute(IncrementalDb &db, EmptyKey) -> Value {
  ReverseSources reverse;
  for (const ProjectFile &file : workspace_project(db).files) {
    const incremental::SharedSourceEdges &edges = incremental::source_edges(db, file.file);
    if (!edges) {
      continue;
    }
    for (const project::source::SourceEdgeKey &edge : *edges) {
      if (edge.target) {
        reverse.sourced_by[*edge.target].insert(file.path);
      } else {
        // One file can land in both collections: with one resolved and one unresolved edge.
        reverse.unresolved_sourcers.insert(file.path);
      }
    }
  }
  return reverse;
}

} // namespace orvex::project_graph
