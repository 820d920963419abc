// The project-wide indexes: definition sites, classes, roxygen topics per
// package and free reads, each gathered over the project files in path
// order; and what an edit of one file makes run again.
#include <gtest/gtest.h>

#include "src/project_graph/project_indexes.hpp"
#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using project::classes::ClassKind;
using testing::FileQuery;
using testing::files_run;
using testing::kNowhere;
using testing::runs_of;
using testing::Workspace;

// The sample file has an anonymous function that binds x before reading it, so it yields no
// definition, no class and no free read. Having such a file must give the same empty indexes as
// having none.
TEST(ProjectIndexes, AWorkspaceWithoutDefinitionsClassesOrFreeReadsHasEmptyIndexes) {
  for (const bool with_file : {false, true}) {
    SCOPED_TRACE(with_file ? "a file that only reads what it binds" : "no files");
    Workspace w(kNowhere);
    if (with_file) {
      w.file("a.R", "(function() {\n  x <- 1\n  x\n})\n");
    }
    w.commit();
    EXPECT_TRUE(project_defs(w.db).empty());
    // Comparing with a default ClassIndex covers its definitions, parents and children at once.
    EXPECT_EQ(project_classes(w.db), ClassIndex{});
    EXPECT_TRUE(project_reads(w.db).empty());
    EXPECT_TRUE(project_roxygen_topics(w.db).empty());
  }
}

// Paths are compared component by component: R sorts before R-extra, so R/zz.R comes first. As
// plain strings the order would flip, because '-' sorts before '/'. The file nothing.R defines no
// name and appears nowhere.
TEST(ProjectDefs, EachNameListsItsDefiningFilesInPathComponentOrder) {
  Workspace w(kNowhere);
  w.file("R-extra/a.R", "f <- 1\n");
  w.file("R/zz.R", "f <- function() 1\n");
  // Defined twice in one file: one site, the function wins.
  w.file("b.R", "f <- 2\nf <- function() 2\ng <- 3\n");
  w.file("nothing.R", "print(1)\n");
  w.commit();
  const DefIndex expected = {
      {"f",
       {{w.path("R/zz.R"), DefKind::Function},
        {w.path("R-extra/a.R"), DefKind::Value},
        {w.path("b.R"), DefKind::Function}}},
      {"g", {{w.path("b.R"), DefKind::Value}}},
  };
  EXPECT_EQ(project_defs(w.db), expected);
}

// Shape is defined in both files, so it has two sites and the union of their parents: Base from
// a.R, listed once although it is given twice, and Drawable from b.R. The children are the same
// relation turned round, so Shape lists Circle and Square.
TEST(ProjectClasses, DefinitionsParentsAndChildrenAreGatheredOverTheProject) {
  Workspace w(kNowhere);
  w.file("a.R", "setClass('Shape', contains = c('Base', 'Base'))\n"
                "setClass('Circle', contains = 'Shape')\n"
                "setClass('Square', contains = 'Shape')\n");
  w.file("b.R", "Shape <- setRefClass('Shape', contains = 'Drawable')\n"
                "Dog <- R6::R6Class('Dog', inherit = Animal)\n");
  w.commit();
  ClassIndex expected;
  expected.definitions = {
      {"Circle", {{w.path("a.R"), ClassKind::S4}}},
      {"Dog", {{w.path("b.R"), ClassKind::R6}}},
      {"Shape", {{w.path("a.R"), ClassKind::S4}, {w.path("b.R"), ClassKind::Reference}}},
      {"Square", {{w.path("a.R"), ClassKind::S4}}},
  };
  // Dog's parent is written as a bare symbol, inherit = Animal, and not as a string, and is still
  // recorded by its name.
  expected.parents = {
      {"Circle", {"Shape"}},
      {"Dog", {"Animal"}},
      {"Shape", {"Base", "Drawable"}},
      {"Square", {"Shape"}},
  };
  // Parents defined nowhere in the project still have their children.
  expected.children = {
      {"Animal", {"Dog"}},
      {"Base", {"Shape"}},
      {"Drawable", {"Shape"}},
      {"Shape", {"Circle", "Square"}},
  };
  EXPECT_EQ(project_classes(w.db), expected);
}

// The block in a.R takes its topic name from the function f, and the @rdname in b.R adds g's block
// to that topic. The package other also has a topic f, which must not mix with it.
TEST(ProjectRoxygenTopics, TopicsMergePerPackageInFileOrderAndScriptsAreLeftOut) {
  Workspace w;
  w.package("pkg");
  w.file("pkg/R/a.R", "#' Title A\n#' @param x An x.\nf <- function(x) x\n");
  w.file("pkg/R/b.R", "#' @rdname f\n#' @param y A y.\ng <- function(y) y\n");
  w.package("other");
  w.file("other/R/c.R", "#' Other f\nf <- function() 1\n");
  w.package("quiet");
  w.file("quiet/R/d.R", "d <- 1\n");
  w.file("script.R", "#' A script topic\nh <- function() 1\n");
  w.commit();
  const RoxygenTopicIndex &index = project_roxygen_topics(w.db);
  // Three packages give three entries; script.R would show up as a fourth if it were counted.
  ASSERT_EQ(index.size(), 3U);
  // A package without roxygen blocks keeps its entry, with no topics in it.
  EXPECT_TRUE(index.at(w.path("quiet")).empty());
  const auto &pkg = index.at(w.path("pkg"));
  ASSERT_EQ(pkg.size(), 1U);
  const auto &members = pkg.at("f");
  // The test must stop here if a member is missing, since the indexing below does no bounds check.
  ASSERT_EQ(members.size(), 2U);
  EXPECT_EQ(members[0].params, (std::vector<std::string>{"x"}));
  // Only the block that joins through @rdname is marked as merged, not the one that named the
  // topic.
  EXPECT_FALSE(members[0].merged);
  EXPECT_EQ(members[1].params, (std::vector<std::string>{"y"}));
  EXPECT_TRUE(members[1].merged);
  const auto &other = index.at(w.path("other"));
  ASSERT_EQ(other.size(), 1U);
  EXPECT_TRUE(other.at("f").front().has_title);
}

// The three reads of x in a.R count as one reader. In c.R the function body reads x without
// binding it, so that file is a reader too, while g is defined there but never read.
TEST(ProjectReads, EachFreelyReadNameListsItsReadersOnce) {
  Workspace w(kNowhere);
  w.file("a.R", "x + x + x\n");
  w.file("b.R", "print(x)\n");
  w.file("c.R", "g <- function() x\ny <- 1\ny\n");
  w.commit();
  const ReadIndex &reads = project_reads(w.db);
  EXPECT_EQ(reads.at("x"), (std::set<Path>{w.path("a.R"), w.path("b.R"), w.path("c.R")}));
  EXPECT_FALSE(reads.contains("y")) << "c.R binds y itself";
  EXPECT_FALSE(reads.contains("g"));
}

// A query that reads the definition index, to see whether an edit reaches
// past it.
std::atomic<int> g_def_reader_runs{0};
// It keeps the names and drops their sites, so its value changes only when a name is added or
// removed.
struct DefNamesReader {
  using Key = incremental::EmptyKey;
  using Value = std::vector<std::string>;
  static constexpr std::string_view kName = "orvex::project_graph::test::def_names_reader";
  static constexpr bool kCompare = true;
  static Value compute(incremental::IncrementalDb &db, incremental::EmptyKey) {
    ++g_def_reader_runs;
    Value names;
    for (const auto &[name, sites] : project_defs(db)) {
      // The names come out in the order of the index, which the expected vectors below rely on.
      names.push_back(name);
    }
    return names;
  }
};

// The first edit changes only the body of f, so a.R's definition sites come out equal and the
// index is not rebuilt. The second adds h, which has to pass through the index to the reader.
TEST(ProjectDefs, AnEditOfAFunctionBodyStopsBeforeTheIndexAndANewDefinitionChangesIt) {
  Workspace w(kNowhere);
  w.file("a.R", "f <- function(x) {\n  x + 1\n}\n");
  w.file("b.R", "g <- 1\n");
  w.commit();
  (void)incremental::fetch<DefNamesReader>(w.db, {});
  // The fetch above was the first computation; from here on the counter shows only runs caused by
  // the edits.
  g_def_reader_runs = 0;
  w.db.set_query_log_enabled(true);

  w.file("a.R", "f <- function(x) {\n  x * 2 + 1\n}\n");
  EXPECT_EQ(incremental::fetch<DefNamesReader>(w.db, {}), (std::vector<std::string>{"f", "g"}));
  auto log = w.db.take_query_log();
  // The edited file's facts run again, the other file's do not.
  EXPECT_EQ(files_run(log, FileQuery::file_def_sites), (std::vector<SourceFile>{w["a.R"]}));
  EXPECT_TRUE(runs_of(log, QueryKind::workspace_project).empty());
  EXPECT_TRUE(runs_of(log, QueryKind::project_defs).empty())
      << "the project and a.R's definitions are unchanged";
  EXPECT_EQ(g_def_reader_runs, 0);

  // The body stays as the last edit left it, so the new line alone accounts for the rebuilt index.
  w.file("a.R", "f <- function(x) {\n  x * 2 + 1\n}\nh <- 3\n");
  EXPECT_EQ(incremental::fetch<DefNamesReader>(w.db, {}),
            (std::vector<std::string>{"f", "g", "h"}));
  log = w.db.take_query_log();
  // One rebuild serves the fetch, and g is still listed although b.R was not touched.
  EXPECT_EQ(runs_of(log, QueryKind::project_defs).size(), 1U);
  EXPECT_EQ(g_def_reader_runs, 1);
}

} // namespace
} // namespace orvex::project_graph
