// Signature help: the length of a text in UTF-16 code units, the unit of a
// UTF-16 client's parameter offsets, the reading of the request's context,
// and the answer a handler writes: the whole result, its label offsets in
// the negotiated encoding, and null after the call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src/lsp/protocol/signature_help.hpp"
#include "tests/lsp/document_reads.hpp"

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

namespace orvex::lsp {
namespace {

TEST_F(DocumentReadsTest, SignatureLabelOffsetsAreInTheNegotiatedEncoding) {
  const std::string text = "library(toy)\nuni(1, )\n";
  const Request at = signature(1, 7);
  const Json utf16 = run(&db_, true, open(text, true), at);
  const Json utf8 = run(&db_, false, open(text, true), at);
  ASSERT_TRUE(utf16.is_object() && utf8.is_object()) << utf16 << utf8;
  EXPECT_EQ(utf16["signatures"][0]["parameters"][0]["label"], Json::array({4, 13}));
  EXPECT_EQ(utf8["signatures"][0]["parameters"][0]["label"], Json::array({4, 16}));
  EXPECT_EQ(utf16["signatures"][0]["parameters"][1]["label"], Json::array({15, 16}));
}

TEST_F(DocumentReadsTest, SignatureHelpIsWrittenWhole) {
  // Legend: the case; the text; the position; the whole result. The documentation is
  // the help's title and description as Markdown, each parameter's the
  // help's text for its argument; an entry without formals has its usage
  // as the label, no parameters and no active parameter.
  const struct {
    const char *name;
    std::string text;
    protocol::Position at;
    const char *result;
  } cases[] = {
      {"formals and a help page",
       "median(1, )",
       {0, 10},
       R"js({"activeParameter": 1, "activeSignature": 0, "signatures": [{"activeParameter": 1,
         "documentation": {"kind": "markdown",
                           "value": "Median Value\n\nCompute the sample median."},
         "label": "median(x, na.rm = FALSE, ...)",
         "parameters": [{"documentation": "an object", "label": [7, 8]},
                        {"documentation": "remove NAs?", "label": [10, 23]},
                        {"label": [25, 28]}]}]})js"},
      {"no formals",
       "library(toy)\nempty()",
       {1, 6},
       R"js({"activeSignature": 0, "signatures": [{"label": "empty()"}]})js"},
      {"a usage without formals",
       "library(toy)\nusage_only(1)",
       {1, 12},
       R"js({"activeSignature": 0, "signatures": [{"label": "usage_only(...)",
         "documentation": {"kind": "markdown", "value": "Only a usage."}}]})js"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(run(&db_, true, open(c.text, true), signature(c.at.line, c.at.character)),
              Json::parse(c.result))
        << c.name;
  }
}

TEST_F(DocumentReadsTest, SignatureHelpAfterTheCallIsNull) {
  EXPECT_EQ(run(&db_, true, open("median(1)", true), signature(0, 9)), Json()) << "after the call";
}

} // namespace
} // namespace orvex::lsp
