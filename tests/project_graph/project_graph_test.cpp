// The project scope query and each file's visibility: what the scope is
// built from, the incomplete flag along `source()` chains, the shared
// package sets, and where a recomputed scope stops.
#include <gtest/gtest.h>

#include "src/project_graph/project_graph.hpp"
#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using testing::files_run;
using testing::kNowhere;
using testing::runs_of;
using testing::Workspace;

// The database is used without the fixture, so no workspace is set. A file the database knows is
// still in no scope, and its visibility is empty yet not incomplete.
TEST(ProjectGraph, WithoutAWorkspaceTheScopeHoldsNoFile) {
  incremental::IncrementalDatabase db;
  const SourceFile file = db.upsert_source_file("/nonexistent-orvex/a.R", std::string("f <- 1\n"));
  EXPECT_TRUE(project_graph(db).definition_views.empty());
  const Visibility &visibility = visible_symbols(db, file);
  EXPECT_TRUE(visibility.visible_names.shared->empty());
  EXPECT_FALSE(visibility.incomplete);
}

TEST(ProjectGraph, AFileThatDoesNotParseIsOutsideTheScopeAndGetsTheEmptyVisibility) {
  Workspace w(kNowhere);
  w.file("a.R", "source('b.R')\nf <- 1\n");
  w.file("b.R", "g <- function( {\n");
  w.commit();
  // The views are keyed by path, so membership in the scope can be asked for each file.
  EXPECT_TRUE(project_graph(w.db).definition_views.contains(w.path("a.R")));
  EXPECT_FALSE(project_graph(w.db).definition_views.contains(w.path("b.R")));
  // The broken file sources nothing itself, so its own flag stays off. The flag belongs to the
  // file that follows the edge, which is a.R.
  const Visibility &broken = visible_symbols(w.db, w["b.R"]);
  EXPECT_TRUE(broken.visible_names.own.empty());
  EXPECT_TRUE(broken.visible_names.excluded.empty());
  EXPECT_FALSE(broken.incomplete);
  // The edge to b.R leads to a file outside the project.
  EXPECT_TRUE(visible_symbols(w.db, w["a.R"]).incomplete);
}

TEST(ProjectGraph, APathlessFileGetsTheEmptyVisibility) {
  Workspace w(kNowhere);
  w.file("a.R", "f <- 1\n");
  w.commit();
  // The text reads f, which a.R defines, but without a path the file has no place in the scope and
  // sees none of its names.
  const SourceFile pathless = w.db.create_pathless_source_file(SharedText::adopt("g <- f\n"));
  const Visibility &visibility = visible_symbols(w.db, pathless);
  EXPECT_TRUE(visibility.visible_names.shared->empty());
  EXPECT_TRUE(visibility.second_names.own.empty());
  EXPECT_TRUE(visibility.package_exports->empty());
  EXPECT_FALSE(visibility.incomplete);
}

// The incomplete flag of each file of a chain (legend: the files of the
// workspace, not all of them members, then the files that come out
// incomplete).
struct IncompleteCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> members;
  std::vector<std::pair<std::string, std::string>> others;
  // Relative paths of the members expected to be incomplete; a member not listed here must come
  // out complete.
  std::set<std::string> incomplete;
};

// The flag travels backwards along the chain: source(path) in c.R names no fixed file, so c.R is
// incomplete, and so are b.R, which sources it, and a.R, which sources b.R. A cycle alone is no
// reason for the flag, since each of its edges resolves, but the walk has to end. A missing target
// of a local source does not count either.
TEST(ProjectGraph, AFileIsIncompleteWhenAChainItFollowsMeetsAnEdgeItCannotFollow) {
  const std::vector<IncompleteCase> cases = {
      {"a chain of resolved project files",
       {{"a.R", "source('b.R')\n"}, {"b.R", "source('c.R')\n"}, {"c.R", "x <- 1\n"}},
       {},
       {}},
      {"an unresolved call at the end of the chain",
       {{"a.R", "source('b.R')\n"}, {"b.R", "source('c.R')\n"}, {"c.R", "source(path)\n"}},
       {},
       {"a.R", "b.R", "c.R"}},
      {"a local source of a missing file",
       {{"a.R", "source('missing.R', local = TRUE)\n"}},
       {},
       {}},
      {"a target that is no member", {{"a.R", "source('b.R')\n"}}, {{"b.R", "x <- 1\n"}}, {"a.R"}},
      {"a cycle", {{"a.R", "source('b.R')\n"}, {"b.R", "source('a.R')\n"}}, {}, {}},
  };
  for (const IncompleteCase &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w(kNowhere);
    for (const auto &[relative, text] : c.members) {
      w.file(relative, text);
    }
    for (const auto &[relative, text] : c.others) {
      // The file exists in the workspace but is not a member, so an edge to it leaves the project.
      w.file(relative, text, false);
    }
    w.commit();
    for (const auto &[relative, text] : c.members) {
      // Checked in both directions, so a flag set too widely fails just like one that is missing.
      EXPECT_EQ(visible_symbols(w.db, w[relative]).incomplete, c.incomplete.contains(relative))
          << relative;
    }
  }
}

TEST(ProjectGraph, VisibilityCopiesTheNamesOfTheSourcedFilesAndTheFilesOwn) {
  Workspace w(kNowhere);
  w.file("main.R", "source('helpers.R')\nresult <- helper(1)\n");
  w.file("helpers.R", "helper <- function(x) x\nconstant <- 2\n");
  w.commit();
  const Visibility &main = visible_symbols(w.db, w["main.R"]);
  EXPECT_EQ(main.visible_names.own, (project::SortedNames{"constant", "helper"}));
  // The name main.R binds itself is listed as excluded and is not repeated among the names it gets
  // from helpers.R.
  EXPECT_EQ(main.visible_names.excluded, (project::SortedNames{"result"}));
  EXPECT_TRUE(main.visible_names.shared->empty()) << "outside every package";
  // The sourced file sees what its sourcer reads.
  EXPECT_TRUE(visible_symbols(w.db, w["helpers.R"]).second_names.own.contains("helper"));
}

// Each NAMESPACE line feeds its own set: export(f) the exports, S3method(print, thing) the methods
// and, as print.thing, the exports too, and import(rlang) the attached packages.
TEST(ProjectGraph, TheFilesOfAPackageShareItsNamespaceSets) {
  Workspace w;
  w.package("pkg");
  w.write("pkg/NAMESPACE", "export(f)\nS3method(print, thing)\nimport(rlang)\n");
  w.file("pkg/R/f.R", "f <- function() g()\n");
  w.file("pkg/R/g.R", "g <- function() 1\nprint.thing <- function(x, ...) x\n");
  w.package("plain");
  w.file("plain/R/h.R", "h <- 1\n");
  w.file("script.R", "f()\n");
  w.commit();
  const Visibility &f = visible_symbols(w.db, w["pkg/R/f.R"]);
  const Visibility &g = visible_symbols(w.db, w["pkg/R/g.R"]);
  // The addresses are compared, not the contents: both files must hold the very same set, and
  // equal copies would fail.
  EXPECT_EQ(f.package_exports.get(), g.package_exports.get());
  // A registered S3 method counts as exported.
  EXPECT_EQ(*f.package_exports, (project::SortedNames{"f", "print.thing"}));
  EXPECT_EQ(*f.package_s3_methods, (project::SortedNames{"print.thing"}));
  EXPECT_EQ(*f.attached, (project::SortedNames{"rlang"}));
  EXPECT_EQ(f.visible_names.shared.get(), g.visible_names.shared.get());
  // The shared names cover the package's internal definitions as well: g is visible to f.R
  // although it is not exported.
  EXPECT_TRUE(f.visible_names.shared->contains("g"));
  for (const char *outside : {"plain/R/h.R", "script.R"}) {
    SCOPED_TRACE(outside);
    const Visibility &visibility = visible_symbols(w.db, w[outside]);
    // The set pointers are dereferenced here, so a file without a NAMESPACE needs empty sets and
    // not null pointers.
    EXPECT_TRUE(visibility.package_exports->empty());
    EXPECT_TRUE(visibility.package_s3_methods->empty());
    EXPECT_TRUE(visibility.attached->empty());
  }
}

// A query that reads one file's visibility, to see whether a recomputed
// scope reaches past it.
std::atomic<int> g_visibility_reader_runs{0};
// It reads just the flag of one file, but through the whole visibility, so it depends on that
// query's result and would run again if the result changed.
struct VisibilityReader {
  using Key = SourceFile;
  using Value = bool;
  static constexpr std::string_view kName = "orvex::project_graph::test::visibility_reader";
  static constexpr bool kCompare = true;
  static Value compute(incremental::IncrementalDb &db, SourceFile file) {
    ++g_visibility_reader_runs;
    return visible_symbols(db, file).incomplete;
  }
};

// The new name in b.R changes the scope, and each visibility asked for afterwards has to be
// computed against it. For c.R the outcome equals the old one, so the change ends there and its
// reader keeps its memo.
TEST(ProjectGraph, ARecomputedScopeRerunsEveryVisibilityButStopsWhereOneIsUnchanged) {
  Workspace w(kNowhere);
  w.file("a.R", "source('b.R')\nx <- f(1)\n");
  w.file("b.R", "f <- function(y) y\n");
  w.file("c.R", "z <- 1\n");
  w.commit();
  // The address is kept across the edit to show later that an equal result does not replace the
  // stored one.
  const Visibility *c_before = &visible_symbols(w.db, w["c.R"]);
  (void)incremental::fetch<VisibilityReader>(w.db, w["c.R"]);
  // Reset after the reader has run once, so that the count covers only what the edit causes.
  g_visibility_reader_runs = 0;

  w.db.set_query_log_enabled(true);
  // b.R defines one more name: the scope changes, and so does what a.R sees.
  w.file("b.R", "f <- function(y) y\ng <- 2\n");
  EXPECT_TRUE(visible_symbols(w.db, w["a.R"]).visible_names.own.contains("g"));
  // The query does run again for c.R, as the log below shows, but the stored object stays in
  // place.
  EXPECT_EQ(&visible_symbols(w.db, w["c.R"]), c_before) << "c.R's visibility is unchanged";
  (void)incremental::fetch<VisibilityReader>(w.db, w["c.R"]);
  const auto log = w.db.take_query_log();
  EXPECT_EQ(runs_of(log, QueryKind::project_graph).size(), 1U);
  // b.R is not in the list because nothing asks for its visibility: these run on demand, file by
  // file.
  EXPECT_EQ(files_run(log, QueryKind::visible_symbols),
            (std::vector<SourceFile>{w["a.R"], w["c.R"]}));
  EXPECT_EQ(g_visibility_reader_runs, 0);
}

} // namespace
} // namespace orvex::project_graph
