// The names visible at an offset: the enclosing scopes' bindings, the
// project's top-level names the file sees, and the attached packages.
#include <gtest/gtest.h>

#include "src/ide/document_features.hpp"
#include "src/ide/visible_names.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_queries.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {
namespace {

using semantic::BindingKind;
using testing::Annotations;
using testing::kNowhere;
using testing::Workspace;

/// The names of a list of visible bindings, with their kinds.
std::vector<std::pair<std::string, BindingKind>> named(const std::vector<VisibleBinding> &list) {
  // The order of the list is kept, so the comparisons below also check which binding comes first.
  // Scopes are dropped; the one test that needs a scope reads it from the binding itself.
  std::vector<std::pair<std::string, BindingKind>> out;
  for (const VisibleBinding &binding : list) {
    out.emplace_back(binding.name, binding.kind);
  }
  return out;
}

using Names = std::vector<std::pair<std::string, BindingKind>>;

// One text with three named cursors, in g, in f after g, and at file level, shows how the lists
// change as scopes are left behind.
TEST(VisibleNames, InnerBindingsComeFirstAndHideOuterOnes) {
  const Annotations code("x <- 1\n"
                         "y <- 2\n"
                         "f <- function(a) {\n"
                         "  x <- 3\n"
                         "  g <- function(b) {\n"
                         "    $inner^# inner\n"
                         "  }\n"
                         "  $middle^# middle\n"
                         "}\n"
                         "$outer^# outer\n");
  struct Case {
    const char *where;
    Names locals;
    Names file_names;
  };
  // At "inner" g's parameter b leads, followed by f's names a, x and g. The x of f hides the
  // file's x, which therefore drops out of file_names. At "middle" b is gone, because g's scope
  // does not enclose that cursor. At "outer" there are no locals and the file's x is listed again.
  const std::vector<Case> cases = {
      {"inner",
       {{"b", BindingKind::Parameter},
        {"a", BindingKind::Parameter},
        {"x", BindingKind::Assignment},
        {"g", BindingKind::Assignment}},
       {{"y", BindingKind::Assignment}, {"f", BindingKind::Assignment}}},
      {"middle",
       {{"a", BindingKind::Parameter},
        {"x", BindingKind::Assignment},
        {"g", BindingKind::Assignment}},
       {{"y", BindingKind::Assignment}, {"f", BindingKind::Assignment}}},
      {"outer",
       {},
       {{"x", BindingKind::Assignment},
        {"y", BindingKind::Assignment},
        {"f", BindingKind::Assignment}}},
  };
  Workspace w(kNowhere);
  const SourceFile file = w.file("a.R", code.code());
  w.commit();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    const VisibleNames visible = visible_names(w.db, file, code.point(c.where));
    EXPECT_EQ(named(visible.locals), c.locals);
    EXPECT_EQ(named(visible.file_names), c.file_names);
  }
}

TEST(VisibleNames, EnclosingScopesRunFromTheInnermostToTheFile) {
  Workspace w(kNowhere);
  const Annotations code("f <- function() {\n  g <- function() ^1\n}\n");
  const SourceFile file = w.file("a.R", code.code());
  const VisibleNames visible = visible_names(w.db, file, code.point());
  // g's scope, f's scope, the file scope.
  const std::vector<semantic::ScopeId> chain =
      enclosing_scopes(incremental::semantic_model(w.db, file), code.point());
  // Fatal on a mismatch, because chain[1] is read further down.
  ASSERT_EQ(chain.size(), 3U);
  // The file scope has id 0 and ends the chain.
  EXPECT_EQ(chain.back(), 0U);
  EXPECT_EQ(named(visible.locals), (Names{{"g", BindingKind::Assignment}}));
  // g is bound in f's scope, the middle link of the chain, even though the cursor stands inside
  // g's own body.
  EXPECT_EQ(visible.locals.front().scope, chain[1]);
}

TEST(VisibleNames, APackageFileSeesItsPackageAndItsAttachedPackages) {
  Workspace w;
  w.package("pkg");
  w.write("pkg/NAMESPACE", "import(rlang)\n");
  w.file("pkg/R/a.R", "helper <- function() 1\nshared <- 1\n");
  const std::string b = "library(jsonlite)\nshared <- 2\nown <- 3\n";
  w.file("pkg/R/b.R", b);
  // This file lies outside the package directory, so its `unseen` must not turn up among the names
  // that b.R sees.
  w.file("script.R", "unseen <- 1\n");
  w.commit();
  const VisibleNames visible = visible_names(w.db, w["pkg/R/b.R"], 0);
  EXPECT_EQ(named(visible.file_names),
            (Names{{"shared", BindingKind::Assignment}, {"own", BindingKind::Assignment}}));
  // `shared` is the file's own: listed once, among the file's names.
  EXPECT_EQ(visible.project_names, (std::vector<std::string>{"helper"}));
  // jsonlite comes from the library() call in the file, rlang from the import in NAMESPACE.
  EXPECT_EQ(visible.packages, (std::vector<std::string>{"jsonlite", "rlang"}));
}

// What the server reads ahead for a package file's help: the default
// packages, what the file attaches, what its package imports or depends on.
TEST(VisibleNames, TheHelpPackagesOfAPackageFileAreWhatItsCodeSees) {
  Workspace w;
  w.package("pkg", "Package: pkg\nVersion: 1.0\nDepends: dep\n");
  // The two directives end up in different places: import() adds a whole package to the list,
  // while importFrom() maps a single name to the package it comes from.
  w.write("pkg/NAMESPACE", "import(whole)\nimportFrom(one, f)\nimportFrom(stats, sd)\n");
  w.file("pkg/R/a.R", "library(lib)\n");
  w.commit();
  const project_graph::PackageImports &imports =
      project_graph::package_imports(w.db, w["pkg/R/a.R"]);
  // The Depends entry of DESCRIPTION joins the imported packages here. `lib` is missing because
  // the file attaches it, not the package.
  EXPECT_EQ(imports.packages, (std::vector<std::string>{"whole", "dep"}));
  EXPECT_EQ(imports.names,
            (std::map<std::string, std::string, std::less<>>{{"f", "one"}, {"sd", "stats"}}));
  // The list is sorted by bytes, which puts grDevices before graphics, and holds each package
  // once: stats is both a default package and the source of sd. `one` is included although a
  // single name is imported from it.
  EXPECT_EQ(help_packages(w.db, w["pkg/R/a.R"]),
            (std::vector<std::string>{"base", "datasets", "dep", "grDevices", "graphics", "lib",
                                      "methods", "one", "stats", "utils", "whole"}));
}

// main.R sources deeper.R, which sources lib.R, so cfg is reached over two steps. other.R is
// sourced by none of them and its name stays out.
TEST(VisibleNames, AScriptSeesWhatItSources) {
  Workspace w(kNowhere);
  w.file("lib.R", "cfg <- 1\nlibrary(stats4)\n");
  w.file("deeper.R", "source('lib.R')\nextra <- 2\n");
  w.file("main.R", "source('deeper.R')\nlocal <- 1\n");
  w.file("other.R", "unseen <- 1\n");
  w.commit();
  // The cursor at offset 0 stands before the source() call and the assignment, and their names are
  // listed all the same.
  const VisibleNames visible = visible_names(w.db, w["main.R"], 0);
  EXPECT_EQ(named(visible.file_names), (Names{{"local", BindingKind::Assignment}}));
  EXPECT_EQ(visible.project_names, (std::vector<std::string>{"cfg", "extra"}));
}

// There is no commit here, in contrast to the test above. The source() call then brings in no
// project names even though lib.R is registered, while the file's own library() call still counts.
TEST(VisibleNames, WithoutAWorkspaceOnlyTheFileCounts) {
  Workspace w(kNowhere);
  w.file("lib.R", "cfg <- 1\n");
  const SourceFile file = w.file("main.R", "source('lib.R')\nlibrary(dplyr)\nx <- 1\n");
  const VisibleNames visible = visible_names(w.db, file, 0);
  EXPECT_EQ(named(visible.file_names), (Names{{"x", BindingKind::Assignment}}));
  EXPECT_TRUE(visible.project_names.empty());
  EXPECT_EQ(visible.packages, (std::vector<std::string>{"dplyr"}));
}

} // namespace
} // namespace orvex::ide
