// The project model: which members take part, which package each belongs
// to, and what each package with project files records.
#include <filesystem>

#include <gtest/gtest.h>

#include "src/project_graph/workspace_project.hpp"
#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using testing::kNowhere;
using testing::runs_of;
using testing::Workspace;

std::vector<Path> paths_of(const Project &project) {
  std::vector<Path> paths;
  for (const ProjectFile &file : project.files) {
    paths.push_back(file.path);
  }
  return paths;
}

TEST(WorkspaceProject, WithoutAWorkspaceEverySequenceIsEmpty) {
  incremental::IncrementalDatabase db;
  (void)db.upsert_source_file("/nonexistent-orvex/a.R", std::string("f <- 1\n"));
  EXPECT_EQ(workspace_project(db), Project{});
}

TEST(WorkspaceProject, FilesAreSortedByPathComponentAndAFileThatDoesNotParseIsLeftOut) {
  Workspace w(kNowhere);
  // Registered in this order, so the members are not in path order.
  w.file("R-extra/a.R", "a <- 1\n");
  w.file("R/zz.R", "z <- 1\n");
  w.file("broken.R", "f <- function( {\n");
  w.file("not-a-member.R", "x <- 1\n", false);
  w.commit();
  const Project &project = workspace_project(w.db);
  EXPECT_EQ(paths_of(project), (std::vector<Path>{w.path("R/zz.R"), w.path("R-extra/a.R")}));
  for (const ProjectFile &file : project.files) {
    EXPECT_EQ(file.package_root, std::nullopt) << "no package exists off the disk";
  }
  EXPECT_TRUE(project.package_roots.empty());
}

TEST(WorkspaceProject, TheInnermostEnclosingPackageRootWins) {
  Workspace w;
  w.package("pkg");
  w.package("pkg/inst/sub");
  w.file("pkg/R/b.R", "b <- 1\n");
  w.file("pkg/inst/sub/R/a.R", "a <- 1\n");
  w.file("pkg/tests/test-b.R", "b\n");
  w.file("analysis.R", "b\n");
  w.commit();
  const Project &project = workspace_project(w.db);
  ASSERT_EQ(project.files.size(), 4U);
  const std::map<Path, std::pair<std::optional<Path>, SourceFile>> expected = {
      {w.path("analysis.R"), {std::nullopt, w["analysis.R"]}},
      {w.path("pkg/R/b.R"), {w.path("pkg"), w["pkg/R/b.R"]}},
      {w.path("pkg/inst/sub/R/a.R"), {w.path("pkg/inst/sub"), w["pkg/inst/sub/R/a.R"]}},
      {w.path("pkg/tests/test-b.R"), {w.path("pkg"), w["pkg/tests/test-b.R"]}},
  };
  for (const ProjectFile &file : project.files) {
    EXPECT_EQ(std::pair(file.package_root, file.file), expected.at(file.path)) << file.path.str();
  }
  // The script outside every package adds nothing per package.
  EXPECT_EQ(project.package_roots, (std::vector<std::pair<Path, bool>>{
                                       {w.path("pkg"), true}, {w.path("pkg/inst/sub"), true}}));
}

TEST(WorkspaceProject, AFileRegisteredUnderARelativePathFindsItsPackage) {
  Workspace w;
  w.package("pkg");
  w.write("pkg/NAMESPACE", "export(a)\n");
  // The lint command registers files under the paths the user typed.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(w.path("").str());
  const SourceFile file = w.loader.load_text(Path("pkg/R/a.R"), std::string("a <- 1\n"));
  w.loader.set_workspace({file}, {Path("pkg/R/a.R")});
  const Project &project = workspace_project(w.db);
  std::filesystem::current_path(before);
  ASSERT_EQ(project.files.size(), 1U);
  EXPECT_EQ(project.files[0].package_root, w.path("pkg"));
  ASSERT_EQ(project.namespace_texts.size(), 1U);
}

// Completeness: every file of R/ and every Collate entry must be the file
// name of a project file of the package (legend: files written under pkg/,
// whether they are members, then the flag).
struct CompletenessCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> files; // relative to pkg, text
  std::vector<std::string> left_out;                      // written, not members
  std::string description;
  bool complete;
};

TEST(WorkspaceProject, APackageIsCompleteWhenAllItsRFilesAndCollateEntriesAreProjectFiles) {
  const std::string plain = "Package: pkg\nVersion: 1.0\n";
  const std::vector<CompletenessCase> cases = {
      {"all present", {{"R/a.R", "a <- 1\n"}, {"R/b.R", "b <- 1\n"}}, {}, plain, true},
      {"a file of R/ with a syntax error",
       {{"R/a.R", "a <- 1\n"}, {"R/b.R", "b <- (\n"}},
       {},
       plain,
       false},
      {"a file of R/ that is no member", {{"R/a.R", "a <- 1\n"}}, {"R/b.R"}, plain, false},
      {"a Collate entry naming no project file",
       {{"R/a.R", "a <- 1\n"}},
       {},
       plain + "Collate: a.R gone.R\n",
       false},
      // A file of the same name elsewhere never stands in for one of R/.
      {"a Collate entry met only by a file outside R/",
       {{"R/a.R", "a <- 1\n"}, {"tests/b.R", "b <- 1\n"}},
       {},
       plain + "Collate: a.R b.R\n",
       false},
      {"a file of R/ with a syntax error and a parsing namesake in tests/",
       {{"R/a.R", "a <- 1\n"}, {"R/b.R", "b <- (\n"}, {"tests/b.R", "b <- 1\n"}},
       {},
       plain,
       false},
  };
  for (const CompletenessCase &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    w.package("pkg", c.description);
    for (const auto &[relative, text] : c.files) {
      w.file("pkg/" + relative, text);
    }
    for (const std::string &relative : c.left_out) {
      w.file("pkg/" + relative, "x <- 1\n", false);
    }
    w.commit();
    EXPECT_EQ(workspace_project(w.db).package_roots,
              (std::vector<std::pair<Path, bool>>{{w.path("pkg"), c.complete}}));
  }
}

TEST(WorkspaceProject, APackageRecordsItsNamespaceDependenciesAndNativeRoutines) {
  Workspace w;
  w.package("pkg", "Package: pkg\nVersion: 1.0\nDepends: R (>= 4.1), methods\n"
                   "Imports: rlang (>= 1.1.0), cli\nSuggests: testthat\n");
  w.write("pkg/NAMESPACE", "export(f)\nuseDynLib(pkg, fit_c)\n");
  w.file("pkg/R/f.R", "f <- function() .Call(fit_c)\n");
  w.package("bare");
  w.file("bare/R/g.R", "g <- 1\n");
  w.commit();
  const Project &project = workspace_project(w.db);
  EXPECT_EQ(project.namespace_texts, (std::vector<std::pair<Path, std::string>>{
                                         {w.path("pkg"), "export(f)\nuseDynLib(pkg, fit_c)\n"}}));
  EXPECT_EQ(project.native_routines,
            (std::vector<std::pair<Path, NameSet>>{{w.path("pkg"), {"fit_c"}}}));
  // Every package of the workspace has a DESCRIPTION entry, if only empty.
  EXPECT_EQ(project.dependencies,
            (std::vector<PackageDependencies>{{w.path("bare"), {}, {}, {}},
                                              {w.path("pkg"),
                                               {"methods"},
                                               {"cli", "methods", "rlang", "testthat"},
                                               {{"rlang", "1.1.0"}}}}));
}

TEST(WorkspaceProject, AnUnreadableNamespaceGivesNeitherNamespaceTextNorRoutines) {
  Workspace w;
  w.package("pkg");
  w.write("pkg/NAMESPACE", "useDynLib(pkg, fit_c)\n\xff\xfe\n");
  w.file("pkg/R/f.R", "f <- 1\n");
  w.commit();
  const Project &project = workspace_project(w.db);
  EXPECT_TRUE(project.namespace_texts.empty());
  EXPECT_TRUE(project.native_routines.empty());
  EXPECT_EQ(project.package_roots.size(), 1U);
}

TEST(WorkspaceProject, APackageWhoseFilesAllFailToParseHasNoEntryAnywhere) {
  Workspace w;
  w.package("pkg", "Package: pkg\nVersion: 1.0\nImports: rlang\n");
  w.write("pkg/NAMESPACE", "export(f)\nuseDynLib(pkg, fit_c)\n");
  w.file("pkg/R/f.R", "f <- function( {\n");
  w.file("script.R", "x <- 1\n");
  w.commit();
  const Project &project = workspace_project(w.db);
  EXPECT_EQ(project.files.size(), 1U);
  EXPECT_TRUE(project.namespace_texts.empty());
  EXPECT_TRUE(project.package_roots.empty());
  EXPECT_TRUE(project.dependencies.empty());
  EXPECT_TRUE(project.native_routines.empty());
}

TEST(WorkspaceProject, IsComputedOnceUntilAnInputChangesAndAnEqualValueStopsItsReaders) {
  Workspace w(kNowhere);
  w.file("a.R", "f <- function(x) x + 1\n");
  w.commit();
  w.db.set_query_log_enabled(true);
  const Project *first = &workspace_project(w.db);
  (void)workspace_project(w.db);
  const auto log = w.db.take_query_log();
  EXPECT_EQ(runs_of(log, QueryKind::workspace_project).size(), 1U);

  // A new text that still parses cleanly, with the same path and package:
  // the query does not run again and keeps its value.
  w.file("a.R", "f <- function(x) x + 2\n");
  EXPECT_EQ(&workspace_project(w.db), first);
  EXPECT_TRUE(runs_of(w.db.take_query_log(), QueryKind::workspace_project).empty());

  // A syntax error takes the file out, and a fix brings it back.
  w.file("a.R", "f <- function(x) x +\n");
  EXPECT_TRUE(workspace_project(w.db).files.empty());
  w.file("a.R", "f <- function(x) x + 3\n");
  EXPECT_EQ(workspace_project(w.db).files.size(), 1U);
}

} // namespace
} // namespace orvex::project_graph
