// The packages on a file's search path: loaded by the file, imported by its
// package's NAMESPACE, and its package's `Depends`, each once.
#include <gtest/gtest.h>

#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using incremental::NameSet;
using testing::files_run;
using testing::runs_of;
using testing::Workspace;

TEST(AttachedNames, TheThreeSourcesJoinAndANameFromTwoIsListedOnce) {
  Workspace w;
  w.package("pkg", "Package: pkg\nVersion: 1.0\nDepends: R (>= 4.1), methods, ggplot2\n");
  w.write("pkg/NAMESPACE", "export(f)\nimport(cli)\n");
  w.file("pkg/R/a.R", "library(ggplot2)\nf <- function() 1\n");
  w.file("pkg/tests/testthat/test-a.R", "test_that('x', expect_true(TRUE))\n");
  w.file("pkg/R/broken.R", "library(zoo)\nf <- function( \n");
  w.file("script.R", "library(dplyr)\n");
  w.commit();
  EXPECT_EQ(attached_names(w.db, w["pkg/R/a.R"]), (NameSet{"cli", "ggplot2", "methods"}));
  EXPECT_EQ(attached_names(w.db, w["pkg/tests/testthat/test-a.R"]),
            (NameSet{"cli", "ggplot2", "methods", "testthat"}));
  // A file with parse errors, being typed into, is still its package's.
  EXPECT_EQ(attached_names(w.db, w["pkg/R/broken.R"]),
            (NameSet{"cli", "ggplot2", "methods", "zoo"}));
  EXPECT_EQ(attached_names(w.db, w["script.R"]), (NameSet{"dplyr"}));
}

TEST(AttachedNames, AnUnchangedSetLeavesItsValueAlone) {
  Workspace w;
  w.file("script.R", "library(dplyr)\nx <- 1\n");
  w.commit();
  const NameSet *first = &attached_names(w.db, w["script.R"]);
  w.db.set_query_log_enabled(true);
  w.file("script.R", "library(dplyr)\nx <- 2\n");
  EXPECT_EQ(&attached_names(w.db, w["script.R"]), first);
  const auto log = w.db.take_query_log();
  EXPECT_TRUE(runs_of(log, QueryKind::attached_names).empty())
      << "what it reads came out equal, so it does not run again";
  w.file("script.R", "library(dplyr)\nlibrary(tidyr)\n");
  EXPECT_EQ(attached_names(w.db, w["script.R"]), (NameSet{"dplyr", "tidyr"}));
}

// Every file of a package reads one value of its package: the NAMESPACE is
// read once however many files ask, and an edit of it reaches every file.
TEST(AttachedNames, APackagesImportsAreReadOncePerPackageAndFollowANamespaceEdit) {
  Workspace w;
  w.package("pkg", "Package: pkg\nVersion: 1.0\nDepends: methods\n");
  w.write("pkg/NAMESPACE", "import(cli)\nimportFrom(rlang, abort)\n");
  const std::vector<std::string> files = {"pkg/R/a.R", "pkg/R/b.R", "pkg/R/c.R",
                                          "pkg/tests/testthat/test-a.R"};
  for (const std::string &file : files) {
    w.file(file, "f <- function() 1\n");
  }
  w.file("script.R", "x <- 1\n");
  w.commit();
  w.db.set_query_log_enabled(true);
  for (const std::string &file : files) {
    EXPECT_EQ(package_imports(w.db, w[file]).packages, (std::vector<std::string>{"cli", "methods"}))
        << file;
    EXPECT_EQ(&package_imports(w.db, w[file]), &package_imports(w.db, w[files[0]])) << file;
    (void)attached_names(w.db, w[file]);
  }
  EXPECT_TRUE(package_imports(w.db, w["script.R"]).packages.empty());
  EXPECT_EQ(runs_of(w.db.take_query_log(), QueryKind::package_root_imports).size(), 1U);

  w.write("pkg/NAMESPACE", "import(cli)\nimport(glue)\nimportFrom(rlang, abort)\n");
  w.commit();
  for (const std::string &file : files) {
    EXPECT_EQ(package_imports(w.db, w[file]).packages,
              (std::vector<std::string>{"cli", "glue", "methods"}))
        << file;
    EXPECT_TRUE(attached_names(w.db, w[file]).contains("glue")) << file;
  }
  const auto log = w.db.take_query_log();
  EXPECT_EQ(runs_of(log, QueryKind::package_root_imports).size(), 1U);
  EXPECT_EQ(files_run(log, QueryKind::file_package_imports).size(), files.size())
      << "every file of the package that is asked takes the new value";

  // An edit that leaves the imports as they were changes no file's value.
  const PackageImports *before = &package_imports(w.db, w["pkg/R/a.R"]);
  w.write("pkg/NAMESPACE", "import(cli)\nimport(glue)\nimportFrom(rlang, abort)\nexport(f)\n");
  w.commit();
  EXPECT_EQ(&package_imports(w.db, w["pkg/R/a.R"]), before);
}

} // namespace
} // namespace orvex::project_graph
