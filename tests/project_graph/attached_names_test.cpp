// The packages on a file's search path: loaded by the file, imported by its
// package's NAMESPACE, and its package's `Depends`, each once.
#include <gtest/gtest.h>

#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using incremental::NameSet;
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

} // namespace
} // namespace orvex::project_graph
