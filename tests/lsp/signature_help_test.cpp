// Signature help: labels and parameter offsets in UTF-16 code units, the
// documentation, and the reading of the request's context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/lsp/protocol/signature_help.hpp"

namespace orvex::lsp::protocol {
namespace {

TEST(SignatureHelp, LabelOffsetsCountUtf16CodeUnits) {
  // Legend: the formals (name, default or none); the label; the offsets of
  // each parameter.
  const struct {
    std::vector<FormalArgument> formals;
    const char *label;
    std::vector<LabelOffsets> offsets;
  } cases[] = {
      {{{"x", std::nullopt}, {"y", "2"}}, "f(x, y = 2)", {{2, 3}, {5, 10}}},
      // π is two bytes and one code unit.
      {{{"a", "\xcf\x80"}, {"b", std::nullopt}}, "f(a = \xcf\x80, b)", {{2, 7}, {9, 10}}},
      // 😀 is four bytes and two code units: b moves by two for it.
      {{{"a", "\"\xf0\x9f\x98\x80\""}, {"b", std::nullopt}},
       "f(a = \"\xf0\x9f\x98\x80\", b)",
       {{2, 10}, {12, 13}}},
      {{{"...", std::nullopt}}, "f(...)", {{2, 5}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    SignatureSource f;
    f.name = "f";
    f.formals = c.formals;
    const auto help = build_signature_help(f);
    ASSERT_TRUE(help);
    const SignatureInformation &signature = help->signatures.at(0);
    EXPECT_EQ(signature.label, c.label);
    ASSERT_TRUE(signature.parameters);
    std::vector<LabelOffsets> got;
    for (const ParameterInformation &parameter : *signature.parameters) {
      got.push_back(std::get<LabelOffsets>(parameter.label));
    }
    EXPECT_EQ(got, c.offsets);
  }
}

TEST(SignatureHelp, WrittenFormsOfTheResult) {
  SignatureSource g;
  g.name = "g";
  g.formals = std::vector<FormalArgument>{{"a", "\xcf\x80"}, {"b", {}}};
  g.title = "Title";
  g.argument_descriptions = {{"b", "the b"}, {"B", "not b"}};
  g.active_parameter = 1;
  EXPECT_EQ(serialize_signature_help(build_signature_help(g)),
            Json::parse(R"js({"activeParameter": 1, "activeSignature": 0, "signatures": [
              {"activeParameter": 1, "documentation": {"kind": "markdown", "value": "Title"},
               "label": "g(a = \u03c0, b)",
               "parameters": [{"label": [2, 7]},
                              {"documentation": "the b", "label": [9, 10]}]}]})js"));

  // No formals: the name and "()", no parameters, no active parameter.
  SignatureSource empty;
  empty.name = "h";
  empty.formals = std::vector<FormalArgument>{};
  empty.description = "Does h.";
  EXPECT_EQ(serialize_signature_help(build_signature_help(empty)),
            Json::parse(R"js({"activeSignature": 0, "signatures": [{"label": "h()",
              "documentation": {"kind": "markdown", "value": "Does h."}}]})js"));

  // Formals unknown: the usage text as it stands, never an active parameter.
  SignatureSource usage;
  usage.name = "u";
  usage.usage = "u(x, ...)";
  usage.active_parameter = 0;
  usage.title = "T";
  usage.description = "D";
  EXPECT_EQ(serialize_signature_help(build_signature_help(usage)),
            Json::parse(R"js({"activeSignature": 0, "signatures": [{"label": "u(x, ...)",
              "documentation": {"kind": "markdown", "value": "T\n\nD"}}]})js"));

  SignatureSource nothing;
  nothing.name = "v";
  EXPECT_EQ(serialize_signature_help(build_signature_help(nothing)), Json(nullptr));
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
