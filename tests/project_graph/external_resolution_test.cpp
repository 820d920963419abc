// Which free reads of a file come from nowhere, and when the answer is held
// back because the search path or the project's names are not all known.
#include <memory>

#include <gtest/gtest.h>

#include "src/project_graph/external_resolution.hpp"
#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using incremental::NameSet;
using testing::Workspace;

const ExternalResolution &resolve(Workspace &w, const std::string &file) {
  // The resolution reads the library index, which must exist first.
  (void)w.db.library_index_singleton();
  return external_resolution(w.db, w[file]);
}

TEST(ExternalResolution, NamesFromNowhereAreUnresolved) {
  Workspace w;
  w.package("pkg");
  w.file("pkg/R/a.R", "helper <- function() 1\n");
  w.file("pkg/R/b.R", "g <- function() helper() + paste(missing_name)\n");
  w.file("script.R", "library(stats)\nx <- median(undefined_thing)\n");
  w.commit();
  EXPECT_EQ(resolve(w, "pkg/R/b.R").unresolved, (NameSet{"missing_name"}));
  EXPECT_EQ(resolve(w, "script.R").unresolved, (NameSet{"undefined_thing"}));
  EXPECT_TRUE(resolve(w, "script.R").promises->empty());
  EXPECT_EQ(resolve(w, "pkg/R/a.R").promises, resolve(w, "pkg/R/b.R").promises)
      << "files of one package share its promises";
}

TEST(ExternalResolution, AnUnknownPackageOnTheSearchPathHoldsTheAnswerBack) {
  Workspace w;
  w.file("script.R", "library(orvexNoSuchPackage)\nx <- anything_at_all\n");
  w.file("sourcing.R", "source(file_name)\ny <- anything_at_all\n");
  w.commit();
  EXPECT_TRUE(resolve(w, "script.R").unresolved.empty());
  EXPECT_TRUE(resolve(w, "sourcing.R").unresolved.empty()) << "its visible names are incomplete";
}

TEST(ExternalResolution, TidyversePassesWhenItsCoreIsKnown) {
  Workspace w;
  w.file("script.R", "library(tidyverse)\nx <- mutate(undefined_thing)\n");
  w.commit();
  EXPECT_EQ(resolve(w, "script.R").unresolved, (NameSet{"undefined_thing"}));
}

} // namespace
} // namespace orvex::project_graph
