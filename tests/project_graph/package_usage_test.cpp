// Package usage: what each package's files and NAMESPACE reach of other
// packages, what they only name in strings, when the analysis covers the
// whole package, and which edits reach the readers of the map.
#include <gtest/gtest.h>

#include "src/project_graph/package_usage.hpp"
#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using testing::FileQuery;
using testing::files_run;
using testing::kNowhere;
using testing::runs_of;
using testing::Workspace;

// The map is keyed by package root, so a script outside every package adds no entry, however many
// packages it reaches. The text has a loading call, a qualified call and a class definition, each
// of which would count inside a package. Both kinds of workspace must agree.
TEST(PackageUsage, AWorkspaceWithoutPackagesHasNoEntry) {
  for (const bool on_disk : {false, true}) {
    SCOPED_TRACE(on_disk ? "scripts on disk" : "scripts off the disk");
    // The choice between the two constructors is made at run time, so the workspace sits behind a
    // pointer that both branches can return.
    auto w = on_disk ? std::make_unique<Workspace>() : std::make_unique<Workspace>(kNowhere);
    w->file("analysis.R", "library(dplyr)\nrlang::abort('x')\nsetClass('A')\n");
    w->commit();
    EXPECT_TRUE(package_usage(w->db).empty());
  }
}

// Each expected name has one source: Matrix, cli and tibble come from NAMESPACE, rlang from the
// library call, dplyr from the qualifier, glue from the roxygen tag and testthat from the test
// file. A name missing from the result therefore points at the one source that was not read.
TEST(PackageUsage, CodeRoxygenImportsAndNamespaceImportsAreReachedInNameOrder) {
  Workspace w;
  w.package("pkg");
  // NAMESPACE is not an R source, so it goes through write() and not through file(), which adds
  // the R files.
  w.write("pkg/NAMESPACE", "export(f)\nimportFrom(tibble, tibble)\nimport(cli)\n"
                           "importClassesFrom(Matrix, dgCMatrix)\n");
  w.file("pkg/R/a.R", "library(rlang)\nf <- function(x) dplyr::filter(x)\n");
  w.file("pkg/R/b.R", "#' @importFrom glue glue\nNULL\n");
  // A file outside R/ counts too: a package used only by the tests is used.
  w.file("pkg/tests/test-a.R", "library(testthat)\n");
  w.file("script.R", "library(ggplot2)\n");
  w.commit();
  const PackageUsageMap &usage = package_usage(w.db);
  // script.R lies outside pkg: it opens no entry of its own, and its ggplot2 must not show up in
  // the set below.
  ASSERT_EQ(usage.size(), 1U);
  const PackageUsage &pkg = usage.at(w.path("pkg"));
  EXPECT_EQ(pkg.reached,
            (NameSet{"Matrix", "cli", "dplyr", "glue", "rlang", "testthat", "tibble"}));
  // No R file here holds a quoted name. A bare argument such as library(rlang) counts as reached
  // without also being a mention.
  EXPECT_TRUE(pkg.named_in_strings.empty());
}

// What one package file adds (legend: the file's text, then the two sets).
struct ReferenceCase {
  const char *name;
  std::string text;
  NameSet reached;
  NameSet named_in_strings;
};

// The two sets are independent. In the jsonlite case the call reaches the package and its quoted
// argument also mentions it, so the name is in both, while stats and utils, written only as
// qualifiers, are just reached. The mention of extdata shows that a string counts by its form, not
// by whether such a package exists.
TEST(PackageUsage, EachKindOfReferenceLandsInItsSet) {
  const std::vector<ReferenceCase> cases = {
      // Class names have the form of package names, so they are mentions.
      {"an S4 class definition needs methods", "setClass('Shape')\n", {"methods"}, {"Shape"}},
      {"a reference class needs methods",
       "Account <- setRefClass('Account')\n",
       {"methods"},
       {"Account"}},
      {"a package named in a string is mentioned, not reached",
       "f <- function() system.file('extdata', package = 'tibble')\n",
       {},
       {"extdata", "tibble"}},
      {"loading calls and both qualifiers",
       "requireNamespace('jsonlite')\nf <- function() utils:::head(stats::sd(1))\n",
       {"jsonlite", "stats", "utils"},
       {"jsonlite"}},
      {"nothing of another package", "f <- function(x) x + 1\n", {}, {}},
  };
  for (const ReferenceCase &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    w.package("pkg");
    // No NAMESPACE is written in these cases, so what the two sets hold comes from this one file.
    w.file("pkg/R/a.R", c.text);
    w.commit();
    const PackageUsage &pkg = package_usage(w.db).at(w.path("pkg"));
    EXPECT_EQ(pkg.reached, c.reached);
    EXPECT_EQ(pkg.named_in_strings, c.named_in_strings);
  }
}

// The package two lies below the root of one, yet its cli must not be added to what one reaches: a
// file belongs to its nearest enclosing package. The package three reaches nothing and still has
// an entry, with an empty set.
TEST(PackageUsage, PackagesAreKeptApartAndANestedPackageIsItsOwn) {
  Workspace w;
  w.package("one");
  w.file("one/R/a.R", "f <- function() rlang::abort('no')\n");
  w.package("one/inst/two");
  w.file("one/inst/two/R/b.R", "g <- function() cli::cli_alert('hi')\n");
  w.package("three");
  w.file("three/R/c.R", "h <- 1\n");
  w.commit();
  const PackageUsageMap &usage = package_usage(w.db);
  // Flattening the map into pairs lets one expectation check the roots, their order and their sets
  // together.
  std::vector<std::pair<Path, NameSet>> reached;
  for (const auto &[root, entry] : usage) {
    reached.emplace_back(root, entry.reached);
  }
  EXPECT_EQ(reached, (std::vector<std::pair<Path, NameSet>>{{w.path("one"), {"rlang"}},
                                                            {w.path("one/inst/two"), {"cli"}},
                                                            {w.path("three"), {}}}));
}

// Whether the analysis covers the whole package (legend: the package's
// files with whether each is a member, its NAMESPACE, then the flag and
// what is reached).
struct CompletenessCase {
  const char *name;
  // Pairs of a path relative to the package root and the text of that file, added as members of
  // the project.
  std::vector<std::pair<std::string, std::string>> members;
  // Paths only, because the loop below gives each of these files the same harmless text.
  std::vector<std::string> left_out;
  // With nullopt no NAMESPACE is written at all, which is a different case from one that exists
  // but cannot be read.
  std::optional<std::string> namespace_text;
  bool complete;
  NameSet reached;
};

// An incomplete analysis still reports what it could gather, so reached is then a lower bound and
// not an empty set. With the syntax error, b.R's dplyr is lost while rlang and cli stay. With the
// byte 0xFF, which cannot occur in UTF-8, the whole NAMESPACE is dropped, so cli is lost although
// its own line is well formed.
TEST(PackageUsage, TheAnalysisIsCompleteOnlyWithEveryRFileAndAReadNamespace) {
  const std::string plain_namespace = "export(f)\nimport(cli)\n";
  const std::vector<CompletenessCase> cases = {
      {"every R file parses and takes part, the NAMESPACE was read",
       {{"R/a.R", "f <- function() rlang::abort('x')\n"}, {"R/b.R", "g <- 1\n"}},
       {},
       plain_namespace,
       true,
       {"cli", "rlang"}},
      {"an R file that is no member",
       {{"R/a.R", "f <- function() rlang::abort('x')\n"}},
       {"R/b.R"},
       plain_namespace,
       false,
       {"cli", "rlang"}},
      {"an R file with a syntax error: its references are missing",
       {{"R/a.R", "f <- function() rlang::abort('x')\n"}, {"R/b.R", "g <- dplyr::filter(\n"}},
       {},
       plain_namespace,
       false,
       {"cli", "rlang"}},
      {"no NAMESPACE",
       {{"R/a.R", "f <- function() rlang::abort('x')\n"}},
       {},
       std::nullopt,
       false,
       {"rlang"}},
      {"a NAMESPACE that is not UTF-8 cannot be read",
       {{"R/a.R", "f <- function() rlang::abort('x')\n"}},
       {},
       "import(cli)\n\xff\n",
       false,
       {"rlang"}},
  };
  for (const CompletenessCase &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    w.package("pkg");
    if (c.namespace_text) {
      w.write("pkg/NAMESPACE", *c.namespace_text);
    }
    for (const auto &[relative, text] : c.members) {
      w.file("pkg/" + relative, text);
    }
    for (const std::string &relative : c.left_out) {
      // The last argument keeps the file out of the project's members. Its text refers to no
      // package, so reached equals that of the complete case and only the flag tells the two
      // apart.
      w.file("pkg/" + relative, "h <- 1\n", false);
    }
    w.commit();
    const PackageUsage &pkg = package_usage(w.db).at(w.path("pkg"));
    EXPECT_EQ(pkg.analysis_complete, c.complete);
    EXPECT_EQ(pkg.reached, c.reached);
  }
}

// The lookup climbs from the given path to the closest package root. There is no package at
// pkg/inst/other, so its DESCRIPTION resolves to pkg, while the one in pkg/inst/inner stops at
// inner. The top-level DESCRIPTION has no package above it.
TEST(PackageUsage, ADescriptionFindsTheUsageOfItsNearestEnclosingPackage) {
  Workspace w;
  w.package("pkg");
  w.file("pkg/R/a.R", "f <- function() rlang::abort('x')\n");
  w.package("pkg/inst/inner");
  w.file("pkg/inst/inner/R/b.R", "g <- function() cli::cli_alert('x')\n");
  // Its one file does not parse, so the package holds no project file.
  w.package("empty");
  w.file("empty/R/a.R", "x <- (\n");
  w.commit();
  const struct {
    const char *path;
    // Here nullopt stands for a null result, which differs from a package that has an entry but
    // reaches nothing.
    std::optional<NameSet> reached;
  } cases[] = {
      {"pkg/DESCRIPTION", NameSet{"rlang"}},
      {"pkg/inst/inner/DESCRIPTION", NameSet{"cli"}},
      {"pkg/inst/other/DESCRIPTION", NameSet{"rlang"}},
      {"empty/DESCRIPTION", std::nullopt},
      {"DESCRIPTION", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const PackageUsage *usage = package_usage_for_path(w.db, w.path(c.path));
    // The pointer is turned into an optional so that a null result can be compared with the table
    // without being dereferenced.
    EXPECT_EQ(usage ? std::optional(usage->reached) : std::nullopt, c.reached);
  }
}

// A query that reads the usage map, to see whether an edit reaches past it.
std::atomic<int> g_usage_reader_runs{0};
// It merges the reached sets of all packages into one, so its value changes only when a name
// appears in the first package to reach it or disappears from the last.
struct UsageReader {
  using Key = incremental::EmptyKey;
  using Value = NameSet;
  static constexpr std::string_view kName = "orvex::project_graph::test::usage_reader";
  static constexpr bool kCompare = true;
  static Value compute(incremental::IncrementalDb &db, incremental::EmptyKey) {
    // This counts computations, not fetches: a fetch answered from the memo leaves the counter
    // alone.
    ++g_usage_reader_runs;
    NameSet reached;
    for (const auto &[root, usage] : package_usage(db)) {
      reached.insert(usage.reached.begin(), usage.reached.end());
    }
    return reached;
  }
};

// The fetch before the edits fills the memo, so that what runs later is due to the edits alone.
// The first edit must end at a.R's references, and the second must pass through the usage map to
// its reader.
TEST(PackageUsage, ABodyEditStopsAtTheFileAndANewReferenceReachesTheReaders) {
  Workspace w;
  w.package("pkg");
  w.write("pkg/NAMESPACE", "export(f)\n");
  w.file("pkg/R/a.R", "f <- function(x) {\n  x + 1\n}\n");
  w.file("pkg/R/b.R", "g <- function() rlang::abort('x')\n");
  w.commit();
  (void)incremental::fetch<UsageReader>(w.db, {});
  // The first fetch has already raised the counter, so without this reset the expected 0 and 1
  // below would be off.
  g_usage_reader_runs = 0;
  // Switched on after the first fetch, or the initial runs would be logged with those of the edit.
  w.db.set_query_log_enabled(true);

  // The body changes, the references do not: only a.R's facts run again.
  w.file("pkg/R/a.R", "f <- function(x) {\n  x * 2 + 1\n}\n");
  // No commit() is needed after changing a file that is already a member: the next fetch sees the
  // new text.
  EXPECT_EQ(incremental::fetch<UsageReader>(w.db, {}), (NameSet{"rlang"}));
  // Taking the log also empties it, so each step is checked against its own runs.
  auto log = w.db.take_query_log();
  EXPECT_EQ(files_run(log, FileQuery::package_references),
            (std::vector<SourceFile>{w["pkg/R/a.R"]}));
  EXPECT_TRUE(runs_of(log, QueryKind::workspace_project).empty());
  EXPECT_TRUE(runs_of(log, QueryKind::package_usage).empty());
  EXPECT_EQ(g_usage_reader_runs, 0);

  // A qualified call in the body reaches another package.
  w.file("pkg/R/a.R", "f <- function(x) {\n  vctrs::vec_c(x * 2 + 1)\n}\n");
  EXPECT_EQ(incremental::fetch<UsageReader>(w.db, {}), (NameSet{"rlang", "vctrs"}));
  log = w.db.take_query_log();
  // The map is rebuilt once, but b.R's references do not run again; its rlang comes from the
  // stored facts.
  EXPECT_EQ(runs_of(log, QueryKind::package_usage).size(), 1U);
  EXPECT_EQ(files_run(log, FileQuery::package_references),
            (std::vector<SourceFile>{w["pkg/R/a.R"]}));
  EXPECT_EQ(g_usage_reader_runs, 1);

  // Asked again with nothing changed: served from the memo.
  (void)package_usage(w.db);
  EXPECT_TRUE(w.db.take_query_log().empty());
}

} // namespace
} // namespace orvex::project_graph
