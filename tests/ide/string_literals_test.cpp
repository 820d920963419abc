// The string literals of a document, which colours and document links read:
// their values and spans, and which of them could be relative paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ide/links.hpp"
#include "src/ide/string_literals.hpp"
#include "tests/ide/parsed_text.hpp"

namespace orvex::ide {
namespace {

using testing::ParsedText;

std::vector<std::string> literal_values(const std::string &text) {
  const ParsedText doc(text);
  std::vector<std::string> out;
  for (const StringLiteral &literal : string_literals(doc.root())) {
    out.push_back(std::string(literal.value) + "@" + std::to_string(literal.span.start) + "-" +
                  std::to_string(literal.span.end));
  }
  return out;
}

TEST(StringLiterals, ValuesAndSpans) {
  using Values = std::vector<std::string>;
  struct Case {
    std::string text;
    Values expected;
  };
  const std::vector<Case> cases = {
      {R"("abc")", {"abc@0-5"}}, {"'abc'", {"abc@0-5"}},
      {R"(""; '')", {}},         {R"x(r"(hello)")x", {"hello@0-10"}},
      {"R'[x]'", {"x@0-6"}},     {R"x(r"--{a}--")x", {"a@0-10"}},
      {R"x(r"()")x", {}},        {R"("a\"b")", {R"(a\"b@0-6)"}},
      {"x <- \"abc", {}},        {R"(f("a", 'b'))", {"a@2-5", "b@7-10"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(literal_values(c.text), c.expected);
  }
  // A raw string whose brackets do not match holds no literal.
  EXPECT_EQ(string_literal_value(R"x(r"(a]")x"), "");
  EXPECT_EQ(string_literal_value(R"x(r"-(a)")x"), "");
  const ParsedText doc(
      R"(c("C:/data/x.csv", "c:x", "/etc/x", "\\server\share", "data/x.csv", "1:2"))");
  std::vector<bool> relative;
  for (const LinkCandidate &candidate : link_candidates(doc.root())) {
    relative.push_back(candidate.is_relative);
  }
  EXPECT_EQ(relative, (std::vector<bool>{false, false, false, false, true, true}));
}

} // namespace
} // namespace orvex::ide
