// Folding ranges and selection ranges of one document's text: the blocks,
// brackets and comment runs that fold, and the chains of spans a selection
// grows through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ide/structure.hpp"
#include "tests/ide/parsed_text.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::ide {
namespace {

using testing::ParsedText;

TEST(FoldingRanges, BlocksBracketsAndCommentRuns) {
  using Folds = std::vector<Fold>;
  constexpr FoldKind kBrackets = FoldKind::Brackets;
  constexpr FoldKind kComment = FoldKind::Comment;
  struct Case {
    const char *name;
    std::string text;
    Folds expected;
  };
  const std::vector<Case> cases = {
      {"a function's block", "f <- function(a) {\n  a\n}\n", {{0, 2, kBrackets}}},
      {"a call over lines 3 to 6", "x\ny\nz\nf(\n1,\n2\n)\n", {{3, 6, kBrackets}}},
      {"a call on one line", "f(1, 2)\n", {}},
      {"a subset", "x[\n1\n]\n", {{0, 2, kBrackets}}},
      {"a double subset", "x[[\n1\n]]\n", {{0, 2, kBrackets}}},
      {"two comment runs", "# a\n# b\n# c\n\n# d\n# e\n", {{0, 2, kComment}, {4, 5, kComment}}},
      {"a comment after code starts no run", "x <- 1 # c\n# a\n# b\n", {{1, 2, kComment}}},
      {"indented comments", "  # a\n\t# b\n", {{0, 1, kComment}}},
      {"a roxygen block",
       "#' a\n#' b\n#' @param x\n#' @export\nf <- function(x) x\n",
       {{0, 3, kComment}}},
      {"a comment above a roxygen block",
       "# c\n#' a\n#' @export\nf <- function(x) x\n",
       {{0, 2, kComment}}},
      {"blocks before comments",
       "# a\n# b\nf <- function() {\n1\n}\n",
       {{2, 4, kBrackets}, {0, 1, kComment}}},
      {"an unclosed call", "f(\n1\n", {}},
      {"equal folds are kept", "f(function() {\n1\n})\n", {{0, 2, kBrackets}, {0, 2, kBrackets}}},
      {"a single comment line", "# a\nx\n# b\n", {}},
      {"an empty text", "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedText doc(c.text);
    EXPECT_EQ(folding_ranges(doc.root(), doc.index), c.expected);
  }
}

// The chain of one offset as "start-end" texts, innermost first.
std::vector<std::string> chain(const std::string &text, std::uint32_t offset) {
  const ParsedText doc(text);
  const std::vector<std::uint32_t> offsets{offset};
  const auto chains = selection_ranges(doc.root(), offsets);
  std::vector<std::string> out;
  for (const cst::TextSpan span : chains.at(0)) {
    out.push_back(std::to_string(span.start) + "-" + std::to_string(span.end));
  }
  return out;
}

TEST(SelectionRanges, GrowFromTheTokenToTheWholeDocument) {
  using Chain = std::vector<std::string>;
  // `a` of `f(a + b)`: the name, the sum (which is also the argument), the
  // call, and the document with its line break.
  EXPECT_EQ(chain("f(a + b)\n", 2), (Chain{"2-3", "2-7", "0-8", "0-9"}));
  // At the end of `a`, before a blank: the name still.
  EXPECT_EQ(chain("a + b", 1).front(), "0-1");
  // Inside a blank: no span of its own.
  EXPECT_EQ(chain("a  + b", 2).front(), "0-6");
  // An empty document: its one empty span.
  EXPECT_EQ(chain("", 0), (Chain{"0-0"}));
  // Past the end of the text: the last token.
  EXPECT_EQ(chain("x", 5).front(), "0-1");
  // Each chain nests: every span holds the one before it. Offset 23 is the
  // `x` of `g(x[[1]])`, at the start of the second line's fifth column.
  const Chain nested = chain("f <- function(x) {\n  g(x[[1]])\n}\n", 23);
  EXPECT_EQ(nested.front(), "23-24");
  EXPECT_EQ(nested.back(), "0-33");
}

TEST(SelectionRanges, LongChainsGiveOneSpanPerLink) {
  std::string sum = "a";
  for (int i = 0; i < 20000; ++i) {
    sum += " + a";
  }
  const ParsedText doc(sum);
  const std::vector<std::uint32_t> offsets{0};
  std::vector<std::vector<cst::TextSpan>> chains;
  test::run_with_small_stack([&] { chains = selection_ranges(doc.root(), offsets); });
  ASSERT_EQ(chains.size(), 1U);
  EXPECT_LE(chains[0].size(), 20002U);
  EXPECT_EQ(chains[0].back(), (cst::TextSpan{0, 80001}));
}

} // namespace
} // namespace orvex::ide
