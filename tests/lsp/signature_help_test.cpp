// Signature help: the length of a text in UTF-16 code units, the unit of a
// UTF-16 client's parameter offsets, and the reading of the request's
// context.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src/lsp/protocol/signature_help.hpp"

namespace orvex::lsp::protocol {
namespace {

TEST(SignatureHelp, Utf16LengthCountsCodeUnits) {
  // Legend: a UTF-8 text; its length in UTF-16 code units.
  const struct {
    const char *text;
    std::uint32_t units;
  } cases[] = {
      {"", 0},
      {"f(x, y = 2)", 11},
      // π is two bytes and one code unit.
      {"f(a = \xcf\x80, b)", 11},
      // 😀 is four bytes and two code units.
      {"f(a = \"\xf0\x9f\x98\x80\", b)", 14},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf16_length(c.text), c.units);
  }
}

TEST(SignatureHelp, ContextIsReadAndValidated) {
  const std::string position =
      R"("textDocument": {"uri": "file:///a.R"}, "position": {"line": 0, "character": 2})";
  const auto with = [&](const std::string &context) {
    return decode<SignatureHelpParams>(
               Json::parse("{" + position + R"(, "context": )" + context + "}"))
        .has_value();
  };
  const std::string active = R"js({"triggerKind": 3, "isRetrigger": true, "activeSignatureHelp":
      {"signatures": [{"label": "f(x, y)", "parameters": [{"label": )js";
  const struct {
    std::string context;
    bool reads;
  } cases[] = {
      {"null", true},
      {R"({"triggerKind": 1, "isRetrigger": false})", true},
      {R"([2, "(", false, null])", true},
      {R"({"triggerKind": 1})", false},
      {R"({"triggerKind": 1.0, "isRetrigger": false})", false},
      {active + "[4, 9]}]}]}}", true},
      {active + R"("x"}]}]}})", true},
      {active + "[4]}]}]}}", false},
      {active + "[4, 9, 12]}]}]}}", false},
      {active + "[-1, 3]}]}]}}", false},
      {active + "[1.0, 2.0]}]}]}}", false},
      {active + "null}]}]}}", false},
      {R"({"triggerKind": 1, "isRetrigger": false, "activeSignatureHelp": {"signatures": null}})",
       false},
      {R"({"triggerKind": 1, "isRetrigger": false, "activeSignatureHelp":
          {"signatures": [{"documentation": "no label"}]}})",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.context);
    EXPECT_EQ(with(c.context), c.reads);
  }
  EXPECT_TRUE(decode<SignatureHelpParams>(Json::parse("{" + position + "}")));
  EXPECT_TRUE(
      decode<SignatureHelpParams>(Json::parse("{" + position + R"(, "partialResultToken": [1]})")));
}

} // namespace
} // namespace orvex::lsp::protocol
