// The names a file declares as globals: each top-level expression is read
// on its own, and whatever it declares joins the file's set and open flag,
// whichever expressions around it declare nothing.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-parser/parser/core.hpp"
#include "src/project/global_declarations.hpp"

namespace orvex::project::globals {
namespace {

// The tests parse R text and collect what it declares: spelled names, patterns for partly computed
// names, and an open flag for declarations whose names cannot be listed. One test compares names
// and flag for whole files. The other builds an `assign` call around a `paste0` expression, takes
// the resulting pattern and tries names on it with matches_name_pattern.
GlobalDeclarations declarations_of(std::string_view text) {
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  return collect_global_declarations(parsed.root());
}

struct Case {
  std::string_view name;
  std::string_view text;
  // Expected in sorted order and without duplicates, as the found set is iterated: the guard case
  // declares `g` before `cache` but lists `cache` first.
  std::vector<std::string> names;
  // True when the text declares names that cannot be read from it, so the listed names are not the
  // full set.
  bool open = false;
};

TEST(GlobalDeclarations, EachTopLevelExpressionAddsWhatItDeclares) {
  // `names(shortcuts)` cannot be listed and opens the set, yet the spelled `s` beside it is still
  // recorded. An `assign` without an environment binds inside the calling function, so `local` is
  // no global, while a binding made in a given `env` is.
  const std::vector<Case> cases = {
      {"none", "f <- function(x) x + 1\ny <- 2\n", {}, false},
      {"first and last of several",
       "utils::globalVariables(\"a\")\nf <- function() 1\nx <- 2\nglobalVariables(c(\"b\", "
       "\"a\"))\n",
       {"a", "b"},
       false},
      {"under a guard and inside a function, between plain expressions",
       "x <- 1\nif (getRversion() >= \"2.15.1\") utils::globalVariables(\"g\")\ny <- 2\n"
       ".onLoad <- function(lib, pkg) {\n  assign(\"cache\", 1, envir = topenv())\n}\nz <- 3\n",
       {"cache", "g"},
       false},
      {"computed names open the set, spelled ones still count",
       "globalVariables(names(shortcuts))\nx <- 1\nglobalVariables(\"s\")\n",
       {"s"},
       true},
      {"a call that declares for its caller",
       "x <- 1\nregister_shortcuts(list(a = 1))\n",
       {},
       true},
      {"quoted code and formulas declare nothing",
       "quote(globalVariables(\"q\"))\n~ assign(\"w\", 1, envir = e)\nx <- assign_value\n",
       {},
       false},
      {"a binding without an environment is the caller's",
       "f <- function() assign(\"local\", 1)\nmakeActiveBinding(\"active\", function() 1, env)\n",
       {"active"},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const GlobalDeclarations found = declarations_of(c.text);
    EXPECT_EQ(std::vector<std::string>(found.names.begin(), found.names.end()), c.names);
    EXPECT_EQ(found.open, c.open);
  }
}

// A name bound under `paste0("get_", pkg, "_option_", name)` has the
// literal parts in order, with one character or more for each computed
// part.
TEST(GlobalDeclarations, ANamePatternMatchesItsLiteralPartsAroundComputedText) {
  struct PatternCase {
    // R source of the name expression, placed as the first argument of `assign` below.
    std::string_view pattern_code;
    std::string_view name;
    bool matches;
  };
  // In `get_a_option_b_option_c` the computed parts can be `a` and `b_option_c`.
  // `get__option_width` fails because nothing is left between `get_` and `_option_`, and `f_impl`
  // because `f_` and `_impl` would have to share an underscore. `f_ab` gives one character to each
  // of two adjacent computed parts. Without computed parts the match is exact, so `f_gh` is not
  // `f_g`.
  const PatternCase cases[] = {
      {"paste0(\"get_\", pkg, \"_option_\", name)", "get_pillar_option_width", true},
      {"paste0(\"get_\", pkg, \"_option_\", name)", "get__option_width", false},
      {"paste0(\"get_\", pkg, \"_option_\", name)", "get_pillar_option_", false},
      {"paste0(\"get_\", pkg, \"_option_\", name)", "get_other", false},
      {"paste0(\"get_\", pkg, \"_option_\", name)", "get_a_option_b_option_c", true},
      {"paste0(\"f_\", x, \"_impl\")", "f_mean_impl", true},
      {"paste0(\"f_\", x, \"_impl\")", "f_impl", false},
      {"paste0(\"f_\", x, \"_impl\")", "f_mean_impl2", false},
      {"paste0(\"f_\", x, y)", "f_ab", true},
      {"paste0(\"f_\", \"g\")", "f_g", true},
      {"paste0(\"f_\", \"g\")", "f_gh", false},
  };
  for (const PatternCase &c : cases) {
    SCOPED_TRACE(std::string(c.pattern_code) + " ~ " + std::string(c.name));
    const GlobalDeclarations found = declarations_of(
        "init <- function(env) assign(" + std::string(c.pattern_code) + ", 1, envir = env)\n");
    // The pattern is read through begin() next, which needs a non-empty set.
    ASSERT_EQ(found.patterns.size(), 1U);
    EXPECT_EQ(matches_name_pattern(c.name, *found.patterns.begin()), c.matches);
  }
  // A name with no literal start, or pasted with named arguments, has no
  // pattern.
  for (const std::string_view code :
       {"assign(paste0(x, \"_impl\"), 1, envir = env)\n",
        "assign(paste0(\"f_\", x, collapse = \"\"), 1, envir = env)\n"}) {
    EXPECT_TRUE(declarations_of(code).patterns.empty()) << code;
  }
}

} // namespace
} // namespace orvex::project::globals
