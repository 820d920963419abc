// The promise seeds of a file's top-level functions: which parameters a
// body forces, forwards to a named call or may leave unevaluated, the keys
// of names defined twice or not as functions, and the ordering of forwards.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-parser/parser/core.hpp"
#include "src/project/promise_seeds.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::project::promises {

// GoogleTest finds this overload through the namespace of its argument, so it stays outside the
// unnamed namespace below. A forward of `x` in `g(1, x + 1)` prints as `x -> g(_,_,)@1`, with `_`
// for an argument without a name.
static void PrintTo(const PromiseForward &forward, std::ostream *out) {
  *out << forward.param << " -> " << forward.callee << "(";
  for (const std::optional<std::string> &name : forward.arg_names) {
    *out << (name ? *name : "_") << ",";
  }
  *out << ")@" << forward.position;
}

// The fields print in the order the expected seeds list them, which lets a failure be compared
// with its table row. Each forward goes through the overload above.
static void PrintTo(const FunctionPromiseSeed &seed, std::ostream *out) {
  *out << "params " << ::testing::PrintToString(seed.params) << " forced "
       << ::testing::PrintToString(seed.forced) << " uncertain "
       << ::testing::PrintToString(seed.uncertain) << " forwards "
       << ::testing::PrintToString(seed.forwards) << " unread "
       << ::testing::PrintToString(seed.unread);
}

namespace {

// The tree and the model end with this call, so the seeds it returns must not refer to either.
PromiseSeeds seeds_of(std::string_view text) {
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  return collect_promise_seeds(parsed.root(), model);
}

using Names = std::vector<std::optional<std::string>>;

// `arg_names` holds one entry for each argument of the call, empty for an unnamed one, and
// `position` counts those arguments from zero. For `g('n' = 1, x)` that gives the names `n` and
// none, with `x` at position 1.
PromiseForward forward(std::string param, std::string callee, Names arg_names,
                       std::uint32_t position) {
  return PromiseForward{std::move(param), std::move(callee), std::move(arg_names), position};
}

// Each seed lists params, forced, uncertain, forwards and unread. A parameter read directly or in
// arithmetic is forced, while one behind braces, `if`, `&&`, a formula or an inner function is
// uncertain. A forward alone adds neither, but `x + g(x)` gives both a forced `x` and a forward.
// An unread parameter is listed as uncertain too. In `function(x, y = x) y`, `x` is read only by
// the default, so it is uncertain but not unread.
TEST(PromiseSeedsTest, TheSeedOfOneFunctionFollowsEachParameterRead) {
  // Legend: file text defining `f`, the expected seed of `f`.
  const struct {
    const char *text;
    // An empty seed means the name has a key but no single function to describe. Two function
    // definitions of `f` give that, even when one is conditional, whereas a later `f <- 1` leaves
    // the function's seed in place.
    FunctionPromiseSeed expected;
  } cases[] = {
      {"f <- function(x) x", {{"x"}, {"x"}, {}, {}, {}}},
      {"f <- function(x) x + 1", {{"x"}, {"x"}, {}, {}, {}}},
      {"f <- function(x) -(x)", {{"x"}, {"x"}, {}, {}, {}}},
      {"f <- function(x) x[1]", {{"x"}, {"x"}, {}, {}, {}}},
      {"f <- function(x) { x }", {{"x"}, {}, {"x"}, {}, {}}},
      {"f <- function(x, y) g(y = x)",
       {{"x", "y"}, {}, {"y"}, {forward("x", "g", {"y"}, 0)}, {"y"}}},
      {"f <- function(x) g(1, x + 1)",
       {{"x"}, {}, {}, {forward("x", "g", {std::nullopt, std::nullopt}, 1)}, {}}},
      {"f <- function(x, ...) g((x), ...)",
       {{"x", "..."}, {}, {"..."}, {forward("x", "g", {std::nullopt, std::nullopt}, 0)}, {}}},
      {"f <- function(x) g('n' = 1, x)",
       {{"x"}, {}, {}, {forward("x", "g", {"n", std::nullopt}, 1)}, {}}},
      {"f <- function(x) g(h(x))", {{"x"}, {}, {"x"}, {}, {}}},
      {"f <- function(x) pkg::g(x)", {{"x"}, {}, {}, {forward("x", "g", {std::nullopt}, 0)}, {}}},
      {"f <- function(x) 'g'(x)", {{"x"}, {}, {}, {forward("x", "g", {std::nullopt}, 0)}, {}}},
      {"f <- function(x) obj$g(x)", {{"x"}, {}, {"x"}, {}, {}}},
      {"f <- function(x) g()(x)", {{"x"}, {}, {"x"}, {}, {}}},
      {"f <- function(x) ~ x", {{"x"}, {}, {"x"}, {}, {}}},
      {"f <- function(x) x && TRUE", {{"x"}, {}, {"x"}, {}, {}}},
      {"f <- function(x) TRUE || x", {{"x"}, {}, {"x"}, {}, {}}},
      {"f <- function(x) if (x) 1", {{"x"}, {}, {"x"}, {}, {}}},
      {"f <- function(x) for (i in x) NULL", {{"x"}, {}, {"x"}, {}, {}}},
      {"f <- function(x) function() x", {{"x"}, {}, {"x"}, {}, {}}},
      {"f <- function(x, y = x) y", {{"x", "y"}, {"y"}, {"x"}, {}, {}}},
      {"f <- function(x) x + g(x)", {{"x"}, {"x"}, {}, {forward("x", "g", {std::nullopt}, 0)}, {}}},
      {"f <- function(x) 1", {{"x"}, {}, {"x"}, {}, {"x"}}},
      {"f <- function() 1", {{}, {}, {}, {}, {}}},
      {"f <- function(x)", {{"x"}, {}, {"x"}, {}, {"x"}}},
      {"f <<- function(x) x", {{"x"}, {"x"}, {}, {}, {}}},
      // The value of `->` here is a parenthesised expression, no function.
      {"(function(x) x) -> f", {}},
      {"'f' <- function(x) x", {{"x"}, {"x"}, {}, {}, {}}},
      {"if (ok) f <- function(x) x", {{"x"}, {"x"}, {}, {}, {}}},
      {"{\n  f <- function(x) x\n}", {{"x"}, {"x"}, {}, {}, {}}},
      // Assigned into the file scope from inside another function's body.
      {"g <- function() f <<- function(x) x", {{"x"}, {"x"}, {}, {}, {}}},
      // The inner assignment of a chain defines the function.
      {"g <- f <- function(x) x", {{"x"}, {"x"}, {}, {}, {}}},
      {"f <- function(x) x\nif (ok) f <- function(y) y", {}},
      {"f <- function(x) x\nf <- function(y) y", {}},
      {"f <- function(x) x\nf <- 1", {{"x"}, {"x"}, {}, {}, {}}},
  };
  for (const auto &c : cases) {
    const PromiseSeeds seeds = seeds_of(c.text);
    // The lookup on the next line needs the key, so a missing one ends the test here with its text
    // shown.
    ASSERT_TRUE(seeds.contains("f")) << c.text;
    EXPECT_EQ(seeds.at("f"), c.expected) << c.text;
  }
}

TEST(PromiseSeedsTest, EveryNameAssignedAtTheFileLevelHasAKey) {
  // `cache` is assigned inside `outer`, but `<<-` carries it to the file level, so it gets a key
  // where `inner` does not.
  const PromiseSeeds seeds = seeds_of("n <- 3\n"
                                      "outer <- function(a) {\n"
                                      "  inner <- function(b) b\n"
                                      "  cache <<- a\n"
                                      "}\n"
                                      "for (i in 1:3) NULL\n"
                                      "twice <- function(x) x\n"
                                      "twice <- function(x) { x }\n"
                                      "chain <- link <- function(v) v\n");
  // Keys are collected in iteration order, so the comparison below checks their sorting as well as
  // their presence.
  std::vector<std::string> keys;
  for (const auto &[name, seed] : seeds) {
    keys.push_back(name);
  }
  // `inner` binds in a function scope and `i` is a loop variable: no key.
  EXPECT_EQ(keys, (std::vector<std::string>{"cache", "chain", "link", "n", "outer", "twice"}));
  // The value of `chain` is the assignment of `link`, no function.
  EXPECT_EQ(seeds.at("chain"), FunctionPromiseSeed{});
  EXPECT_EQ(seeds.at("link"), (FunctionPromiseSeed{{"v"}, {"v"}, {}, {}, {}}));
  EXPECT_EQ(seeds.at("n"), FunctionPromiseSeed{});
  EXPECT_EQ(seeds.at("cache"), FunctionPromiseSeed{});
  // Two function definitions leave one key with an empty seed, rather than the seed of the first
  // or the last.
  EXPECT_EQ(seeds.at("twice"), FunctionPromiseSeed{});
  // `a` is read only by `cache <<- a` within the braces, which makes it uncertain but not unread.
  EXPECT_EQ(seeds.at("outer"), (FunctionPromiseSeed{{"a"}, {}, {"a"}, {}, {}}));
  // Calls and plain reads assign nothing, so they give no keys.
  EXPECT_TRUE(seeds_of("print(1)\nx\n").empty());
  EXPECT_TRUE(seeds_of("").empty());
}

// The parameter is compared first, then the callee, the argument names and the position. The first
// entry therefore leads on `a` despite its later callee and its position of 9. A list that is a
// prefix of another sorts before it, so `{"a"}` precedes `{"a", none}`.
TEST(PromiseSeedsTest, ForwardsOrderFieldByFieldWithAbsentNamesFirst) {
  // Legend: a forward that sorts before the next one.
  const std::vector<PromiseForward> ascending = {
      forward("a", "z", {"y"}, 9),
      forward("b", "g", {}, 0),
      forward("b", "h", {std::nullopt}, 0),
      forward("b", "h", {"a"}, 0),
      forward("b", "h", {"a", std::nullopt}, 0),
      forward("b", "h", {"a", "b"}, 0),
      forward("b", "h", {"a", "b"}, 1),
  };
  // Neighbours are compared pairwise, so seven entries give six checks. Writing `i + 1` on the
  // left avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(ascending[i], ascending[i + 1]) << i;
  }
}

// The listed keys are a minimum and others may appear. The first row asks only that nothing is
// thrown, and the last does not say whether `h` is found.
TEST(PromiseSeedsTest, BrokenTextsGiveSeedsWithoutFailing) {
  // Legend: file text with syntax errors, the names expected among the keys.
  const struct {
    const char *text;
    std::vector<std::string> keys;
  } cases[] = {
      {"f <- function(x { x }\n", {}},
      {"f <- function(x) g(x,\n", {"f"}},
      {"g <- function(a) a\n) h <- 2\n", {"g"}},
  };
  for (const auto &c : cases) {
    // Declared outside the macro, whose statement has a scope of its own, so the keys can be
    // checked afterwards.
    PromiseSeeds seeds;
    EXPECT_NO_THROW(seeds = seeds_of(c.text)) << c.text;
    for (const std::string &key : c.keys) {
      EXPECT_TRUE(seeds.contains(key)) << c.text << ": " << key;
    }
  }
}

} // namespace
} // namespace orvex::project::promises
