// Whether a call means a default package's function, whether a read is bound
// in the file, and which R and roxygen2 versions rules check against.
#include <gtest/gtest.h>

#include <string>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/semantic/builder.hpp"

#include "tests/semantic/semantic_test_support.hpp"

namespace orvex::linter {
namespace {

using semantic::BuiltinPackageProvider;
using semantic::testing::analyse;
using semantic::testing::Analysed;

// The last call of the text whose callee is written as `callee`.
cst::CstNode last_call(const Analysed &a, std::string_view callee) {
  cst::CstNode found;
  for (const cst::WalkEvent event : a.parsed.root().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Enter && event.element.is_node() &&
        event.element.as_node().kind() == cst::CstKind::CALL_EXPR &&
        event.element.text().starts_with(callee) &&
        event.element.text().substr(callee.size()).starts_with("(")) {
      found = event.element.as_node();
    }
  }
  EXPECT_TRUE(found) << callee;
  return found;
}

TEST(RuleQueries, CallsResolveToDefaultPackagesUnlessBoundNamespacedOrMasked) {
  const BuiltinPackageProvider provider;
  struct Case {
    const char *text;
    const char *callee; // the last call written so
    bool expected;
  };
  const Case cases[] = {
      {"paste(x)\n", "paste", true},
      {"paste(x)\npaste <- function(...) NULL\n", "paste", false},
      {"f <- function() paste(x)\npaste <- function(...) NULL\n", "paste", false},
      {"base::paste(x)\n", "base::paste", false},
      {"mutate(x)\n", "mutate", false}, // no default package exports it
      // dplyr, attached after the default packages, is the last candidate.
      {"library(dplyr)\nfilter(df, x > 1)\n", "filter", false},
      {"filter(df, x > 1)\n", "filter", true},
      {"library(tidyverse)\nfilter(df, x > 1)\n", "filter", false},
      // A package that does not export the name masks nothing.
      {"library(jsonlite)\nfilter(df, x > 1)\n", "filter", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Analysed a = analyse(c.text);
    const cst::CstNode call = last_call(a, c.callee);
    EXPECT_EQ(node_resolves_to_default_package(a.model, provider, call), c.expected);
    const cst::CstToken callee = ast::CallExpr::cast(call)->callee_name_token();
    if (std::string_view(c.callee).find("::") == std::string_view::npos) {
      EXPECT_EQ(call_resolves_to_default_package(a.model, provider, callee), c.expected);
    }
  }
}

TEST(RuleQueries, BareNamesResolveToDefaultPackagesUnlessTheFileBindsThem) {
  const BuiltinPackageProvider provider;
  EXPECT_TRUE(resolves_to_default_package(analyse("x <- 1\n").model, provider, "is.nan"));
  EXPECT_FALSE(
      resolves_to_default_package(analyse("g <- function(is.nan) 1\n").model, provider, "is.nan"));
  EXPECT_FALSE(resolves_to_default_package(analyse("x <- 1\n").model, provider, "not_a_base_fn"));
  EXPECT_TRUE(resolves_to_default_package(analyse("x <- 1\n").model, provider, "`is.nan`"));
}

TEST(RuleQueries, ReadsAreLocallyBoundThroughTheirScopeChain) {
  const std::string text = "print(x)\nx <- 1\nf <- function() y\ng <- function(y) y\n";
  const Analysed a = analyse(text);
  auto bound = [&](std::string_view what, std::size_t from) {
    const auto start = static_cast<std::uint32_t>(text.find(what, from));
    return is_locally_bound_at(a.model, start, start + static_cast<std::uint32_t>(what.size()));
  };
  EXPECT_TRUE(bound("x", 0));  // bound later at top level
  EXPECT_FALSE(bound("y", 0)); // the `y` of f: only g binds one
  EXPECT_TRUE(bound("y", text.rfind("y")));
  EXPECT_FALSE(bound("print", 0));
  EXPECT_FALSE(is_locally_bound_at(a.model, 0, 3)); // no read has that range
}

TEST(RuleQueries, VersionsComeFromTheSettingThenTheFactsThenTheCellsLoader) {
  const VersionNumber r41{{4, 1}};
  const VersionNumber r36{{3, 6}};
  int loads = 0;
  auto cell = [&] {
    return VersionCell([&] {
      ++loads;
      return PackageVersions{r36, VersionNumber{{7, 2}}};
    });
  };
  struct Case {
    const char *name;
    std::optional<std::string> setting;
    std::optional<std::optional<VersionNumber>> facts;
    std::optional<VersionNumber> expected;
    bool loads_cell;
  };
  const Case cases[] = {
      {"setting", "4.1", std::optional<VersionNumber>(r36), r41, false},
      {"setting that is no version", "4.x", std::optional<VersionNumber>(r36), r36, false},
      {"facts without a version", std::nullopt, std::optional<VersionNumber>(), std::nullopt,
       false},
      {"no facts", std::nullopt, std::nullopt, r36, true},
      {"no facts, setting no version", "latest", std::nullopt, r36, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    loads = 0;
    VersionCell versions = cell();
    config::CompatConfig compat;
    compat.r = c.setting;
    EXPECT_EQ(effective_r_version(compat, c.facts, versions), c.expected);
    EXPECT_EQ(loads, c.loads_cell ? 1 : 0);
  }
  // Both versions share one load of the cell.
  loads = 0;
  VersionCell versions = cell();
  EXPECT_EQ(effective_r_version({}, std::nullopt, versions), r36);
  EXPECT_EQ(effective_roxygen2_version({}, std::nullopt, versions), (VersionNumber{{7, 2}}));
  EXPECT_EQ(loads, 1);
}

} // namespace
} // namespace orvex::linter
