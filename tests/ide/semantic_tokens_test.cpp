// Semantic tokens: the class of each identifier of a document, and whether
// a call sits at a range.
#include <gtest/gtest.h>

#include <string>

#include "src/ide/semantic_tokens.hpp"
#include "tests/ide/parsed_text.hpp"

namespace orvex::ide {
namespace {

using testing::ParsedText;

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
  // Reached only when the value matches no case, so a mismatch prints as "name:?" in the failing
  // comparison.
  return "?";
}

// "name:type", with "*" for a definition, space-separated in text order.
std::string classified(const std::string &text) {
  const ParsedText doc(text);
  std::string out;
  // The tokens are joined exactly in the order the classifier returns them, so the expected
  // strings pin the order as well as the classes.
  for (const ClassifiedToken &token : classify_identifiers(doc.root(), doc.model)) {
    if (!out.empty()) {
      out += ' ';
    }
    // The name is cut from the source by the token's span, which is why a backquoted name keeps
    // its backquotes in the expected text.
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
  // Each string is the complete result, so an extra or missing token fails too: TRUE, NA, NULL,
  // Inf and ..2 must yield nothing, while T and F are variables. In the chained assignment only h,
  // bound directly to the function, is a function; g stays a variable.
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
  const ParsedText doc("pkg::f(x)");
  // Byte offsets in the text: pkg is 0 to 3, f is 5 to 6. The range must cover the bare function
  // name, so 0 to 6, which takes in the qualifier, is rejected.
  const cst::CstNode call = doc.root().first_child_node();
  EXPECT_TRUE(is_call_at_range(call, 5, 6));
  EXPECT_FALSE(is_call_at_range(call, 0, 6));
  // A default-constructed node must give false.
  EXPECT_FALSE(is_call_at_range(cst::CstNode(), 5, 6));
}

} // namespace
} // namespace orvex::ide
