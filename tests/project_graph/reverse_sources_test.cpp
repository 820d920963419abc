// The reverse `source()` edges: every resolved edge of a project file
// counts once per sourcing file, an unresolved one puts its file aside.
#include <gtest/gtest.h>

#include "src/project_graph/reverse_sources.hpp"
#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using testing::kNowhere;
using testing::Workspace;

TEST(ReverseSourceEdges, AnEmptyProjectHasNoEdges) {
  Workspace w(kNowhere);
  w.commit();
  EXPECT_EQ(reverse_source_edges(w.db), ReverseSources{});
}

TEST(ReverseSourceEdges, EachSourcedPathListsTheProjectFilesThatSourceIt) {
  Workspace w(kNowhere);
  w.file("a.R", "source('b.R')\nsource('c.R')\n");
  w.file("d.R", "source('b.R')\nsource(\"b.R\")\n");
  w.file("e.R", "source(path)\n");
  w.file("f.R", "source('outside.R', local = TRUE)\nsource(file.path('x', 'y.R'))\n");
  // A member that does not parse sources nothing, though it is a target.
  w.file("c.R", "source('a.R')\nf <- function( {\n");
  w.commit();
  const ReverseSources &reverse = reverse_source_edges(w.db);
  const std::map<Path, std::set<Path>> sourced_by = {
      {w.path("b.R"), {w.path("a.R"), w.path("d.R")}},
      {w.path("c.R"), {w.path("a.R")}},
      {w.path("outside.R"), {w.path("f.R")}},
  };
  EXPECT_EQ(reverse.sourced_by, sourced_by);
  EXPECT_EQ(reverse.unresolved_sourcers, (std::set<Path>{w.path("e.R"), w.path("f.R")}));
}

} // namespace
} // namespace orvex::project_graph
