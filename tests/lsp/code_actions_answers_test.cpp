// The answer of a code action request: each action written with the
// members it holds, with its finding and its one edit of the requesting
// document, in the client's encoding, and the client's range placed in
// bytes so that a finding touches it exactly when its positions do.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/protocol/markup.hpp"
#include "src/text/buffer.hpp"
#include "tests/support/handler_run.hpp"

namespace orvex::lsp {
namespace {

using Json = nlohmann::json;
using protocol::Position;
using protocol::Range;

constexpr std::string_view kUri = "file:///p/R/f.R";

// The answer for `range` of the document `text` whose current findings
// are `findings`.
Json action_answer(std::string text, const linter::Diagnostics &findings, Range range, bool utf16) {
  handlers::CodeActionInput input;
  input.range = range;
  input.findings = std::make_shared<const linter::Diagnostics>(findings);
  text::SharedTextBuffer buffer(*text::TextBuffer::create(std::move(text)));
  // The server's database holds every open document's text.
  incremental::IncrementalDatabase db;
  (void)db.upsert_source_file(Path("/p/R/f.R"), buffer->text());
  return testing::run_handler(
      &db, utf16,
      handlers::Document{std::string(kUri), Path("/p/R/f.R"), handlers::DocumentKind::R, 1,
                         std::move(buffer), nullptr},
      protocol::RequestMethod::CodeAction, &handlers::code_actions, std::move(input));
}

Range cursor_range(std::uint32_t line, std::uint32_t character) {
  return Range{Position{line, character}, Position{line, character}};
}

Json line_range_json(std::uint32_t line, std::uint32_t start, std::uint32_t end) {
  return Json{{"start", {{"line", line}, {"character", start}}},
              {"end", {{"line", line}, {"character", end}}}};
}

std::vector<std::string> titles_of(const Json &actions) {
  std::vector<std::string> titles;
  for (const Json &action : actions) {
    titles.push_back(action.at("title").get<std::string>());
  }
  return titles;
}

linter::LintDiagnostic fixable_finding(std::uint32_t start, std::uint32_t end, std::string content,
                                       std::string_view description) {
  return linter::make_diagnostic("some-rule", cst::TextSpan{start, end}, "a finding", std::nullopt,
                                 linter::Fix::safe(start, end, std::move(content), description));
}

TEST(CodeActionAnswer, WritesTheFindingAndTheOneEditOfTheDocumentInTheClientsUnits) {
  // "é" is two bytes and one UTF-16 unit; the `=` is at byte 13.
  const std::string text = "s <- \"\xc3\xa9\"; f = function(x) x\n";
  const linter::Diagnostics findings = {fixable_finding(13, 14, "<-", "Use `<-`")};
  for (const bool utf16 : {true, false}) {
    SCOPED_TRACE(utf16 ? "utf-16" : "utf-8");
    const std::uint32_t column = utf16 ? 12 : 13;
    const Json actions = action_answer(text, findings, cursor_range(0, column), utf16);
    ASSERT_EQ(actions.size(), 2U);
    const Json &fix = actions[0];
    EXPECT_EQ(fix.at("title"), "Use `<-`");
    EXPECT_EQ(fix.at("kind"), "quickfix");
    ASSERT_EQ(fix.at("diagnostics").size(), 1U);
    EXPECT_EQ(fix.at("diagnostics")[0].at("code"), "some-rule");
    EXPECT_EQ(fix.at("diagnostics")[0].at("range"), line_range_json(0, column, column + 1));
    EXPECT_EQ(
        fix.at("edit"),
        (Json{{"changes",
               {{std::string(kUri), Json::array({{{"range", line_range_json(0, column, column + 1)},
                                                  {"newText", "<-"}}})}}}}));
    const Json &documentation = actions[1];
    EXPECT_EQ(documentation.at("title"), "Add roxygen documentation");
    EXPECT_EQ(documentation.at("kind"), "refactor");
    EXPECT_FALSE(documentation.contains("diagnostics"));
    EXPECT_EQ(
        documentation.at("edit"),
        (Json{{"changes",
               {{std::string(kUri),
                 Json::array({{{"range", line_range_json(0, 0, 0)},
                               {"newText", "#' Title\n#'\n#' @param x\n#'\n#' @export\n"}}})}}}}));
  }
}

TEST(CodeActionAnswer, APositionThatNamesNoByteTouchesWhatItsPositionTouches) {
  // Past the end of a line: the finding that ends there lies before the
  // range, while the documentation action still looks at the line's end.
  const std::string function = "f = function(x) x\n";
  const linter::Diagnostics body = {fixable_finding(16, 17, "y", "Rename")};
  EXPECT_EQ(titles_of(action_answer(function, body, cursor_range(0, 17), true)),
            (std::vector<std::string>{"Rename", "Add roxygen documentation"}));
  EXPECT_EQ(titles_of(action_answer(function, body, cursor_range(0, 30), true)),
            (std::vector<std::string>{"Add roxygen documentation"}));

  // Between the two UTF-16 units of a four-byte character: the character
  // is touched, the quotes beside it are not.
  const std::string emoji = "x <- \"\xf0\x9f\x98\x80\"\n";
  const linter::Diagnostics quoted = {fixable_finding(5, 6, "'", "Open"),
                                      fixable_finding(6, 10, "", "Character"),
                                      fixable_finding(10, 11, "'", "Close")};
  EXPECT_EQ(titles_of(action_answer(emoji, quoted, cursor_range(0, 7), true)),
            (std::vector<std::string>{"Character"}));
}

TEST(CodeActions, WrittenWithTheMembersTheyHold) {
  const protocol::Range fix_range{{1, 4}, {1, 9}};
  const Json diagnostic = {{"message", "always false"}, {"range", protocol::encode(fix_range)}};
  const auto one_edit = [](protocol::Range range, std::string text) {
    return protocol::WorkspaceEdit{{{"file:///a.R", {protocol::TextEdit{range, std::move(text)}}}}};
  };
  const Json quick_fix =
      protocol::serialize_code_action({"Replace the always-false `if` with `NULL`", "quickfix",
                                       std::vector<Json>{diagnostic}, one_edit(fix_range, "NULL")});
  EXPECT_EQ(quick_fix["kind"], "quickfix");
  EXPECT_EQ(quick_fix["diagnostics"], Json::array({diagnostic}));
  EXPECT_EQ(quick_fix["edit"]["changes"]["file:///a.R"][0]["newText"], "NULL");
  const Json roxygen =
      protocol::serialize_code_action({"Add roxygen documentation", "refactor", std::nullopt,
                                       one_edit({{0, 0}, {0, 0}}, "#' f\n")});
  EXPECT_EQ(roxygen["kind"], "refactor");
  EXPECT_FALSE(roxygen.contains("diagnostics"));
  EXPECT_FALSE(roxygen.contains("command"));
}

} // namespace
} // namespace orvex::lsp
