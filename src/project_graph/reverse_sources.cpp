#include "src/project_graph/reverse_sources.hpp"

#include "src/incremental/file_queries.hpp"
#include "src/incremental/query.hpp"
#include "src/project_graph/workspace_project.hpp"

namespace orvex::project_graph {

namespace {

using incremental::EmptyKey;
using incremental::QueryKind;

struct ReverseSourceEdgesQuery {
  using Key = EmptyKey;
  using Value = ReverseSources;
  static constexpr std::string_view kName = "orvex::project_graph::reverse_source_edges";
  static constexpr QueryKind kKind = QueryKind::reverse_source_edges;
  static constexpr bool kCompare = true;

  static Value compute(IncrementalDb &db, EmptyKey) {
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
          reverse.unresolved_sourcers.insert(file.path);
        }
      }
    }
    return reverse;
  }
};

} // namespace

const ReverseSources &reverse_source_edges(IncrementalDb &db) {
  return incremental::fetch<ReverseSourceEdgesQuery>(db, EmptyKey{});
}

} // namespace orvex::project_graph
