// Comments at every place a control-flow or function header, an operator
// chain or an argument list can hold one: each case puts a comment and a
// line break after one token (or two tokens) of a construct, in each of the
// places the construct can stand, and the text must format, keep its
// comments in order and format to itself.
#include <algorithm>
#include <expected>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-formatter/formatter/verify.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {
namespace {

// The constructs, token by token; a comment may follow any token but the
// last.
const std::vector<std::vector<std::string>> kConstructs = {
    {"if", "(", "a", ")", "b"},
    {"if", "(", "a", ")", "b", "else", "c"},
    {"if", "(", "a", ")", "{", "b", "}", "else", "{", "c", "}"},
    {"if", "(", "a", ")", "b", "else", "if", "(", "c", ")", "d", "else", "e"},
    {"for", "(", "i", "in", "x", ")", "f(i)"},
    {"for", "(", "i", "in", "x", ")", "{", "f(i)", "}"},
    {"while", "(", "x", ")", "f()"},
    {"while", "(", "x", ")", "{", "f()", "}"},
    {"repeat", "break"},
    {"function", "(", "x", ")", "x"},
    {"function", "(", "x", ")", "{", "x", "}"},
    {"f(", "a", ",", "b", "=", "1", ")"},
};

// Operator chains, which a line break ends outside brackets.
const std::vector<std::vector<std::string>> kChains = {
    {"a", "+", "b", "+", "c"},
    {"x", "|>", "f()", "|>", "g()"},
    {"a", "&&", "b", "||", "c"},
};

// The places a construct stands in; `@` marks it.
const std::vector<std::string> kPlaces = {
    "@",
    "f <- function() {\n  y <- 1\n  @\n  y\n}",
    "f <- function() {\n  @\n}",
    "z <- @",
    "g(@)",
    "g(a = @)",
    "if (p) @",
    "if (p) q else @",
    "h <- function(x) @",
    "(@)",
};

const std::vector<std::string> kBracketedPlaces = {"(@)", "g(@)", "g(a = @)", "if (@) b"};

// The construct with " # cK" and a line break after each token K in
// `after`, and one space after every other token.
std::string with_comments(const std::vector<std::string> &tokens,
                          const std::vector<std::size_t> &after) {
  std::string out;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    out += tokens[k];
    if (std::find(after.begin(), after.end(), k) != after.end()) {
      out += " # c" + std::to_string(k) + "\n";
    } else if (k + 1 < tokens.size()) {
      out += " ";
    }
  }
  return out;
}

std::string placed(const std::string &place, const std::string &construct) {
  std::string out = place;
  out.replace(out.find('@'), 1, construct);
  return out + "\n";
}

// Every placement of the construct with comments after the tokens in
// `after` that parses cleanly must format and verify.
void expect_formats(const std::vector<std::string> &tokens, const std::vector<std::size_t> &after,
                    const std::vector<std::string> &places, std::size_t *n_checked) {
  const std::string construct = with_comments(tokens, after);
  for (const std::string &place : places) {
    const std::string input = placed(place, construct);
    if (!parser::core::parse(input, {}).ok()) {
      continue; // e.g. `else` on a new line at the top level
    }
    ++*n_checked;
    const std::expected<std::string, VerifyError> verified = format_and_verify(input, {}, {});
    EXPECT_TRUE(verified.has_value())
        << "input:\n"
        << input << "error: " << verify_error_display(verified.error());
  }
}

// Each construct with its places.
struct ConstructsIn {
  const std::vector<std::vector<std::string>> *constructs;
  const std::vector<std::string> *places;
};

const ConstructsIn kAll[] = {{&kConstructs, &kPlaces}, {&kChains, &kBracketedPlaces}};

TEST(CommentPositions, OneCommentAfterAnyTokenFormatsAndVerifies) {
  std::size_t n_checked = 0;
  for (const ConstructsIn &group : kAll) {
    for (const std::vector<std::string> &tokens : *group.constructs) {
      for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
        expect_formats(tokens, {k}, *group.places, &n_checked);
      }
    }
  }
  EXPECT_GT(n_checked, 0U);
}

TEST(CommentPositions, TwoCommentsAfterAnyTokensFormatAndVerify) {
  std::size_t n_checked = 0;
  for (const ConstructsIn &group : kAll) {
    for (const std::vector<std::string> &tokens : *group.constructs) {
      for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
        for (std::size_t j = k + 1; j + 1 < tokens.size(); ++j) {
          expect_formats(tokens, {k, j}, *group.places, &n_checked);
        }
      }
    }
  }
  EXPECT_GT(n_checked, 0U);
}

} // namespace
} // namespace orvex::formatter
