// The code actions of an R text: quick fixes from lint findings and the
// roxygen documentation action.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/lsp/actions/roxygen_action.hpp"
#include "src/text/buffer.hpp"

namespace orvex::lsp::roxygen_action {
namespace {

using protocol::Position;
using protocol::Range;

// The result of `create` is dereferenced without a check, so a text passed here must be one that
// `create` accepts.
text::TextBuffer buffer_of(std::string text) { return *text::TextBuffer::create(std::move(text)); }

// An empty range, which is how a plain cursor without a selection is expressed.
Range at(std::uint32_t line, std::uint32_t character) {
  return Range{Position{line, character}, Position{line, character}};
}

// The one edit of an action, as (range, text).
const protocol::TextEdit &only_edit(const protocol::CodeAction &action, std::string_view uri) {
  // These are EXPECT checks because the ASSERT forms return without a value and so cannot be used
  // in a function that returns one. The returned reference points into `action`, which must
  // outlive it.
  EXPECT_TRUE(action.edit.has_value());
  EXPECT_EQ(action.edit->changes.size(), 1U);
  const std::vector<protocol::TextEdit> &edits = action.edit->changes.at(std::string(uri));
  EXPECT_EQ(edits.size(), 1U);
  return edits.front();
}

constexpr std::string_view kUri = "file:///p/R/f.R";

struct DocumentationCase {
  const char *name;
  const char *text;
  // Lines and characters count from zero, with characters in UTF-16 units, as the loop below
  // passes that encoding.
  Range range;
  // None: no documentation action.
  std::optional<std::string> title;
  // Both ends of the expected edit range; it and `inserted` are not looked at when `title` is
  // empty.
  Position insert_at;
  std::string inserted;
};

// A new block goes in at column 0 of the assignment's line, repeats its indentation and ends every
// line with a line break. An update goes in after the last text of the existing block, so it
// starts with the line break instead: "#' @param x the x" is 17 characters long, hence position
// 1:17. For "#' Title  " the position is 0:8, ahead of the two trailing spaces. Both forms use the
// line ending of the text.
TEST(RoxygenAction, AddsOrCompletesTheBlockOfTheAssignedFunction) {
  const DocumentationCase cases[] = {
      {"a new block at the left margin", "f <- function(x, y) x + y\n", at(0, 0),
       "Add roxygen documentation", Position{0, 0},
       "#' Title\n#'\n#' @param x\n#' @param y\n#'\n#' @export\n"},
      {"no parameters", "f <- function() 1\n", at(0, 2), "Add roxygen documentation",
       Position{0, 0}, "#' Title\n#'\n#' @export\n"},
      {"cursor in the body", "f <- function(x) {\n  x\n}\n", at(1, 2), "Add roxygen documentation",
       Position{0, 0}, "#' Title\n#'\n#' @param x\n#'\n#' @export\n"},
      {"a missing parameter", "#' Title\n#' @param x the x\nf <- function(x, y) x\n", at(2, 0),
       "Update roxygen documentation", Position{1, 17}, "\n#' @param y"},
      {"a block of a title alone", "#' Title  \nf <- function(x) x\n", at(1, 0),
       "Update roxygen documentation", Position{0, 8}, "\n#' @param x"},
      {"a blank line detaches the block", "#' Title\n#' @param x\n\nf <- function(x, y) x\n",
       at(3, 0), "Add roxygen documentation", Position{3, 0},
       "#' Title\n#'\n#' @param x\n#' @param y\n#'\n#' @export\n"},
      {"every parameter documented", "#' T\n#' @param x,y both\nf <- function(x, y) x\n", at(2, 0),
       std::nullopt, Position{}, ""},
      {"an indented assignment", "if (TRUE) {\n    f <- function(a) a\n}\n", at(1, 4),
       "Add roxygen documentation", Position{1, 0},
       "    #' Title\n    #'\n    #' @param a\n    #'\n    #' @export\n"},
      {"an anonymous function inside",
       "#' T\n#' @param x\nf <- function(x) lapply(x, function(v) v)\n", at(2, 38), std::nullopt,
       Position{}, ""},
      {"a top-level call", "print(1)\n", at(0, 2), std::nullopt, Position{}, ""},
      {"a plain comment", "# note\nf <- function(x) x\n", at(0, 3), std::nullopt, Position{}, ""},
      {"CRLF lines", "x <- 1\r\nf <- function(a) a\r\n", at(1, 0), "Add roxygen documentation",
       Position{1, 0}, "#' Title\r\n#'\r\n#' @param a\r\n#'\r\n#' @export\r\n"},
      {"CRLF update", "#' T\r\n#' @param a\r\nf <- function(a, b) a\r\n", at(2, 0),
       "Update roxygen documentation", Position{1, 11}, "\r\n#' @param b"},
  };
  for (const DocumentationCase &c : cases) {
    SCOPED_TRACE(c.name);
    const text::TextBuffer buffer = buffer_of(c.text);
    // No findings are passed, so whatever comes back is the documentation action.
    const std::vector<protocol::CodeAction> actions =
        code_actions({}, buffer, kUri, c.range, text::PositionEncoding::Utf16);
    if (!c.title) {
      EXPECT_TRUE(actions.empty());
      continue;
    }
    ASSERT_EQ(actions.size(), 1U);
    EXPECT_EQ(actions[0].title, *c.title);
    EXPECT_EQ(actions[0].kind, "refactor");
    EXPECT_FALSE(actions[0].diagnostics.has_value());
    const protocol::TextEdit &edit = only_edit(actions[0], kUri);
    // The range is empty, so the edit inserts text and replaces nothing.
    EXPECT_EQ(edit.range, (Range{c.insert_at, c.insert_at}));
    EXPECT_EQ(edit.new_text, c.inserted);
  }
}

// The span of the finding and the span its fix edits are separate byte ranges, which lets a case
// pair a short finding with a fix that reaches elsewhere.
linter::LintDiagnostic finding(std::uint32_t start, std::uint32_t end,
                               std::optional<linter::Fix> fix) {
  return linter::make_diagnostic("some-rule", cst::TextSpan{start, end}, "a finding", std::nullopt,
                                 std::move(fix));
}

TEST(QuickFixes, OfferEveryFittingFixThatTouchesTheRange) {
  // "x = 1\ny = 2\nprint(\"é\")\n"
  const text::TextBuffer buffer = buffer_of("x = 1\ny = 2\nprint(\"\xc3\xa9\")\n");
  const linter::Diagnostics findings = {
      finding(2, 3, linter::Fix::safe(2, 3, "<-", "Use `<-`")),
      finding(8, 9, linter::Fix::unsafe_edit(8, 9, "<-", "Use `<-` here")),
      finding(0, 1, std::nullopt),
      // Past the end of the text, and cutting the two-byte character.
      finding(0, 1, linter::Fix::safe(0, 400, "", "Too long")),
      finding(19, 20, linter::Fix::safe(19, 20, "", "Half a character")),
  };
  // The range covers bytes 3 to 8. The first finding ends at 3 and the second starts at 8, so both
  // are touched only at their edges, and that is enough.
  const std::vector<protocol::CodeAction> actions = code_actions(
      findings, buffer, kUri, Range{Position{0, 3}, Position{1, 2}}, text::PositionEncoding::Utf16);
  // This has to be an ASSERT, because the lines below index into the result.
  ASSERT_EQ(actions.size(), 2U);
  EXPECT_EQ(actions[0].title, "Use `<-`");
  EXPECT_EQ(actions[0].kind, "quickfix");
  ASSERT_TRUE(actions[0].diagnostics.has_value());
  ASSERT_EQ(actions[0].diagnostics->size(), 1U);
  EXPECT_EQ(actions[0].diagnostics->front().at("code"), "some-rule");
  EXPECT_EQ(only_edit(actions[0], kUri).range, (Range{Position{0, 2}, Position{0, 3}}));
  EXPECT_EQ(only_edit(actions[0], kUri).new_text, "<-");
  // An unsafe fix is still offered, with the suffix added to its description so that the user can
  // tell it apart.
  EXPECT_EQ(actions[1].title, "Use `<-` here (unsafe)");
  EXPECT_EQ(only_edit(actions[1], kUri).range, (Range{Position{1, 2}, Position{1, 3}}));

  // A range that ends where the first finding starts still touches it; one
  // past its end does not.
  EXPECT_EQ(code_actions(findings, buffer, kUri, Range{Position{0, 0}, Position{0, 2}},
                         text::PositionEncoding::Utf16)
                .size(),
            1U);
  // Byte 4 lies after the first `=`, which ends at 3, and before the second, which starts at 8.
  EXPECT_TRUE(
      code_actions(findings, buffer, kUri, at(0, 4), text::PositionEncoding::Utf16).empty());
}

TEST(QuickFixes, ComeBeforeTheDocumentationAction) {
  const text::TextBuffer buffer = buffer_of("f = function(x) x\n");
  // The cursor at byte 2 touches the `=` finding and also lies in the function assignment, so both
  // kinds of action apply and their order can be checked.
  const linter::Diagnostics findings = {finding(2, 3, linter::Fix::safe(2, 3, "<-", "Use `<-`"))};
  const std::vector<protocol::CodeAction> actions =
      code_actions(findings, buffer, kUri, at(0, 2), text::PositionEncoding::Utf16);
  ASSERT_EQ(actions.size(), 2U);
  EXPECT_EQ(actions[0].kind, "quickfix");
  EXPECT_EQ(actions[1].title, "Add roxygen documentation");
}

// No findings are handed in here: this entry point lints the buffer itself, with a default
// configuration. The cursor at column 5 is on `T`, and since `y` is not assigned a function, the
// quick fix stands alone. The edit is filed under the given URI, which need not name a file.
TEST(QuickFixes, FreshLintOfATextOfNoFile) {
  const text::TextBuffer buffer = buffer_of("y <- T\nprint(y)\n");
  const std::vector<protocol::CodeAction> actions =
      code_actions_for_text(buffer, Path("untitled.R"), config::LintConfig{}, LintReach::Nothing,
                            "untitled:Untitled-1", at(0, 5), text::PositionEncoding::Utf16);
  ASSERT_EQ(actions.size(), 1U);
  EXPECT_EQ(actions[0].kind, "quickfix");
  EXPECT_EQ(only_edit(actions[0], "untitled:Untitled-1").new_text, "TRUE");
}

} // namespace
} // namespace orvex::lsp::roxygen_action
