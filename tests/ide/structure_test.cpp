// The structure and identifiers of one document's text: folds, selection
// chains, identifier classes and highlights, in lines and byte offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/ide/semantic_tokens.hpp"
#include "src/ide/structure.hpp"
#include "src/semantic/builder.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::ide {
namespace {

// Parses one text and keeps what the tests ask about it: the tree, the model built from its root,
// and the line index over the same text. Each test keeps its Doc in a local while it works with
// the nodes that root() hands out.
struct Doc {
  explicit Doc(const std::string &text)
      : parse(parser::core::parse(SharedText(text), parser::core::ParseOptions{})),
        model(semantic::build_semantic_model(parse.root())),
        index(text::LineIndex::create(text).value()) {}
  // This must stay declared before the model: members are initialised in declaration order, and
  // the model is built from parse.root(). With the two swapped, the model would read a parse that
  // does not exist yet.
  cst::ParseResult parse;
  semantic::SemanticModel model;
  text::LineIndex index;
  [[nodiscard]] cst::CstNode root() const { return parse.root(); }
};

TEST(FoldingRanges, BlocksBracketsAndCommentRuns) {
  using Folds = std::vector<Fold>;
  constexpr FoldKind kBrackets = FoldKind::Brackets;
  constexpr FoldKind kComment = FoldKind::Comment;
  struct Case {
    const char *name;
    std::string text;
    Folds expected;
  };
  // Folds that would start and end on one line are left out, and so is a call that lacks its
  // closing bracket. Bracket folds come ahead of comment folds even when the comments stand higher
  // in the text, as {2, 4} before {0, 1} shows.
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
    const Doc doc(c.text);
    EXPECT_EQ(folding_ranges(doc.root(), doc.index), c.expected);
  }
}

// The chain of one offset as "start-end" texts, innermost first.
std::vector<std::string> chain(const std::string &text, std::uint32_t offset) {
  const Doc doc(text);
  const std::vector<std::uint32_t> offsets{offset};
  // One chain comes back per offset asked for, so the single offset here is answered at index 0.
  // Holding the result in a local keeps the spans alive for the loop below.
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
  // The first line takes 19 bytes with its line break, the second 12 and the last 2, so the
  // document ends at 33.
  EXPECT_EQ(nested.back(), "0-33");
}

// The sum groups to the left, so the first `a` lies under 20000 nested sums. This makes the chain
// from offset 0 as long as the text allows.
TEST(SelectionRanges, LongChainsGiveOneSpanPerLink) {
  std::string sum = "a";
  for (int i = 0; i < 20000; ++i) {
    sum += " + a";
  }
  const Doc doc(sum);
  const std::vector<std::uint32_t> offsets{0};
  std::vector<std::vector<cst::TextSpan>> chains;
  // A walk that recursed once per sum would need a stack as deep as the nesting. The result goes
  // to a vector declared outside the lambda, so it can be checked after the run.
  test::run_with_small_stack([&] { chains = selection_ranges(doc.root(), offsets); });
  ASSERT_EQ(chains.size(), 1U);
  // The bound is one span for `a`, 20000 for the sums and one for the document. The last sum and
  // the document cover the same bytes, so a chain that merges equal spans is one shorter, which
  // the upper bound allows.
  EXPECT_LE(chains[0].size(), 20002U);
  // The text is one byte for the first `a` and four for each " + a": 1 + 4 * 20000 = 80001.
  EXPECT_EQ(chains[0].back(), (cst::TextSpan{0, 80001}));
}

const char *type_name(SemanticTokenType type) {
  switch (type) {
  case SemanticTokenType::Function:
    return "function";
  case SemanticTokenType::Variable:
    return "variable";
  case SemanticTokenType::Parameter:
    return "parameter";
  case SemanticTokenType::Property:
    return "property";
  case SemanticTokenType::Namespace:
    return "namespace";
  }
  // Reached for a value outside the cases above. It shows up as "?" in the compared text, so the
  // test fails with a readable difference.
  return "?";
}

// "name:type", with "*" for a definition, space-separated in text order.
std::string classified(const std::string &text) {
  const Doc doc(text);
  std::string out;
  for (const ClassifiedToken &token : classify_identifiers(doc.root(), doc.model)) {
    if (!out.empty()) {
      out += ' ';
    }
    // Token spans are byte offsets into the same text the Doc was parsed from, so the name can be
    // cut straight out of it. For `x <- 1` this gives "x:variable*".
    out += std::string(text.substr(token.span.start, token.span.length())) + ":" +
           type_name(token.type) + (token.definition ? "*" : "");
  }
  return out;
}

TEST(SemanticTokens, ClassifyEachIdentifier) {
  struct Case {
    std::string text;
    const char *expected;
  };
  // What surrounds a name decides its class: `pkg::fun(1)` makes fun a function, while `pkg::data`
  // without a call makes data a variable. In `g <- h <- function() 1` the nearer target h is the
  // function and g stays a variable. Reserved constants, `...` and `..2` give no token, but T and
  // F do, being ordinary names.
  const std::vector<Case> cases = {
      {"f <- function(a) a + b", "f:function* a:parameter* a:parameter b:variable"},
      {"x <- 1\n1 -> y", "x:variable* y:variable*"},
      {"g <- h <- function() 1", "g:variable* h:function*"},
      {"for (i in xs) print(i)", "i:variable* xs:variable print:function i:variable"},
      {"foo(x = 1, y)", "foo:function x:parameter y:variable"},
      {"df$col\nobj@slot", "df:variable col:property obj:variable slot:property"},
      {"pkg::fun(1)\npkg::data\npkg:::g(1)",
       "pkg:namespace fun:function pkg:namespace data:variable pkg:namespace g:function"},
      {"library(dplyr)", "library:function dplyr:namespace"},
      {"TRUE; NA; NULL; Inf; function(...) ..2; T; F", "T:variable F:variable"},
      {"`a b` <- 1", "`a b`:variable*"},
      {"'s'; 1; x + 2 # y", "x:variable"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(classified(c.text), c.expected);
  }
}

TEST(SemanticTokens, IsCallAtRange) {
  const Doc doc("pkg::f(x)");
  const cst::CstNode call = doc.root().first_child_node();
  // Bytes 5 to 6 are the `f` after `pkg::`. The range to match is that of the name alone, so 0 to
  // 6, the whole `pkg::f`, is refused, and so is an empty node.
  EXPECT_TRUE(is_call_at_range(call, 5, 6));
  EXPECT_FALSE(is_call_at_range(call, 0, 6));
  EXPECT_FALSE(is_call_at_range(cst::CstNode(), 5, 6));
}

// Highlights as "W l:c-l:c" / "R l:c-l:c"; "null" for none.
std::string highlights(const std::string &text, std::uint32_t offset) {
  const Doc doc(text);
  const auto spans = highlights_at(doc.root(), doc.model, offset);
  // No result is kept apart from a list, so a name that is bound nowhere reads "null" in the
  // table.
  if (!spans) {
    return "null";
  }
  std::string out;
  for (const HighlightSpan &span : *spans) {
    // Lines and columns count from 0, and with the Utf8 encoding columns are in bytes. The number
    // after "+" is the span's length, so "W 0:14+1" is a one-byte write at column 14 of the first
    // line.
    const auto start = doc.index.offset_to_position(span.span.start, text::PositionEncoding::Utf8);
    if (!out.empty()) {
      out += ", ";
    }
    out += (span.kind == HighlightKind::Write ? "W " : "R ") + std::to_string(start.line) + ":" +
           std::to_string(start.column) + "+" + std::to_string(span.span.length());
  }
  return out;
}

TEST(Highlights, WritesBeforeReadsInTextOrder) {
  struct Case {
    const char *name;
    std::string text;
    std::uint32_t offset;
    const char *expected;
  };
  // The cursor may touch either end of a name: offset 38 in the enclosing-function case is just
  // past the `y` at 37. With the cursor on the first assignment to x, the second one is
  // highlighted as well, since both write the same variable. The `x` inside quotes at offset 6
  // gives none, although a variable x exists.
  const std::vector<Case> cases = {
      {"a parameter and its uses", "f <- function(a) {\n  a + a\n}", 14,
       "W 0:14+1, R 1:2+1, R 1:6+1"},
      {"a variable assigned twice", "f <- function() {\n  x <- 1\n  x <- x + 1\n}", 20,
       "W 1:2+1, W 2:2+1, R 2:7+1"},
      {"a read bound in the enclosing function", "g <- function(y) {\n  h <- function() y\n}", 38,
       "W 0:14+1, R 1:18+1"},
      {"the end of an identifier", "x <- 1; x", 1, "W 0:0+1, R 0:8+1"},
      {"a name bound nowhere", "print(zzz)", 7, "null"},
      {"a reserved constant", "TRUE", 1, "null"},
      {"a string", "x <- 'x'", 6, "null"},
      {"an offset past the end", "x <- 1; x", 99, "W 0:0+1, R 0:8+1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(highlights(c.text, c.offset), c.expected);
  }
}

} // namespace
} // namespace orvex::ide
