// Commands, documentation values, code actions and hovers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/lsp/protocol/markup.hpp"

namespace orvex::lsp::protocol {
namespace {

TEST(Commands, ReadAndWrittenBack) {
  // Legend: the JSON of a `command`; whether it reads; for one that reads,
  // what is written back.
  const struct {
    const char *json;
    bool reads;
    const char *written;
  } cases[] = {
      {R"({"title": "T", "command": "c", "arguments": null})", true,
       R"({"command":"c","title":"T"})"},
      {R"(["T", "c"])", false, ""},
      {R"(["T", "c", null])", true, R"({"command":"c","title":"T"})"},
      {R"({"title": "T", "command": "c", "arguments": [[1], {"a": 2}, 3]})", true,
       R"({"arguments":[[1],{"a":2},3],"command":"c","title":"T"})"},
      {R"({"title": "T", "command": "c", "arguments": {}})", false, ""},
      {R"({"title": "T"})", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    Json value = Json::parse(c.json);
    const auto got = deserialize_command(value);
    ASSERT_EQ(got.has_value(), c.reads);
    if (got) {
      ASSERT_TRUE(*got);
      EXPECT_EQ(serialize_command(**got).dump(), c.written);
    }
  }
  Json null_value = nullptr;
  const auto none = deserialize_command(null_value);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(Documentation, StringOrMarkupContent) {
  // Legend: the JSON; the value written back after reading, or "" when it
  // fails.
  const struct {
    const char *json;
    const char *written;
  } cases[] = {
      {R"("plain")", R"("plain")"},
      {R"({"kind": "markdown", "value": "**b**"})", R"({"kind":"markdown","value":"**b**"})"},
      {R"(["plaintext", "t"])", R"({"kind":"plaintext","value":"t"})"},
      {R"({"kind": {"markdown": null}, "value": "v"})", R"({"kind":"markdown","value":"v"})"},
      {R"({"kind": "html", "value": "v"})", ""},
      {R"({"kind": {"markdown": 1}, "value": "v"})", ""},
      {R"({"kind": "markdown"})", ""},
      {R"(["plaintext"])", ""},
      {"3", ""},
      {"true", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    Json value = Json::parse(c.json);
    const auto got = deserialize_documentation(value);
    if (std::string(c.written).empty()) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got && *got) << got.error().to_string();
    EXPECT_EQ(serialize_documentation(**got).dump(), c.written);
  }
}

TEST(CodeActions, QuickFixesThenTheRoxygenAction) {
  const Range fix_range{{1, 4}, {1, 9}};
  const Json diagnostic = {{"message", "always false"}, {"range", encode(fix_range)}};
  const auto one_edit = [](Range range, std::string text) {
    return WorkspaceEdit{{{"file:///a.R", {TextEdit{range, std::move(text)}}}}};
  };
  const std::vector<CodeAction> actions{
      {"Replace the always-false `if` with `NULL`", std::string(kQuickFix),
       std::vector<Json>{diagnostic}, one_edit(fix_range, "NULL")},
      {"Add roxygen documentation", std::string(kRefactor), std::nullopt,
       one_edit({{0, 0}, {0, 0}}, "#' f\n")},
  };
  const SuccessReply reply = serialize_code_actions(3, actions);
  const Json &result = std::get<Json>(reply.result);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0]["kind"], "quickfix");
  EXPECT_EQ(result[0]["diagnostics"], Json::array({diagnostic}));
  EXPECT_EQ(result[0]["edit"]["changes"]["file:///a.R"][0]["newText"], "NULL");
  EXPECT_EQ(result[1]["kind"], "refactor");
  EXPECT_FALSE(result[1].contains("diagnostics"));
  EXPECT_FALSE(result[1].contains("command"));
  EXPECT_EQ(reply_text(serialize_code_actions(3, {})), R"({"id":3,"jsonrpc":"2.0","result":[]})");
}

TEST(Hovers, MarkdownWithRangeOrNull) {
  EXPECT_EQ(serialize_hover(Hover{{MarkupKind::Markdown, "`base::c`"}, Range{{0, 0}, {0, 1}}}),
            Json::parse(R"({"contents": {"kind": "markdown", "value": "`base::c`"},
                            "range": {"start": {"line": 0, "character": 0},
                                      "end": {"line": 0, "character": 1}}})"));
  EXPECT_EQ(serialize_hover(std::nullopt), Json(nullptr));
}

} // namespace
} // namespace orvex::lsp::protocol
