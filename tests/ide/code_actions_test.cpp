// The code actions of an R text: quick fixes from lint findings and the
// roxygen documentation action.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/ide/code_actions.hpp"

namespace orvex::ide {
namespace {

// A line and a column of an ASCII text, to write the cases as an editor
// shows them.
struct LineColumn {
  // Both counts start at zero, so {1, 17} is the place after seventeen characters of the second
  // line.
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// The byte offset of `at` in `text`, whose lines end in "\n" or "\r\n".
std::uint32_t byte_at(std::string_view text, LineColumn at) {
  // The first `at.line` line ends are skipped by their "\n" alone. A "\r" before it therefore
  // counts as the last column of its own line and never shifts the start of the next.
  std::size_t start = 0;
  for (std::uint32_t line = 0; line < at.line; ++line) {
    // `text` must have at least `at.line` line ends: a failed search gives npos, and npos + 1
    // wraps to 0, so the count would start over at the top.
    start = text.find('\n', start) + 1;
  }
  // For {1, 17} in "#' Title\n#' @param x the x\n" the first "\n" is byte 8, so the line starts at
  // 9 and the result is 26, right at the second "\n".
  return static_cast<std::uint32_t>(start + at.column);
}

// An empty range: start and end are the same offset, as an editor sends it when nothing is
// selected.
ActionPlace cursor_at(std::uint32_t offset) { return ActionPlace{offset, offset, offset}; }

struct DocumentationCase {
  const char *name;
  const char *text;
  // Where the cursor stands, which may be in the body or in a comment and not just on the
  // function's name.
  LineColumn at;
  // None: no documentation action.
  std::optional<std::string> title;
  // Where the new text goes, which differs from `at` when the cursor is inside the body or the
  // block lies above it. Not read when `title` is none.
  LineColumn insert_at;
  std::string inserted;
};

TEST(RoxygenAction, AddsOrCompletesTheBlockOfTheAssignedFunction) {
  // A new block goes in at the start of the assignment's line, so its text carries that line's
  // indent and ends with a line end. An update goes in after the last text of the existing block,
  // so it begins with a line end and leaves the old one to close it. In the case of a title alone,
  // byte 8 lies before the two trailing spaces, which thus end up behind the new `@param x`.
  const DocumentationCase cases[] = {
      {"a new block at the left margin",
       "f <- function(x, y) x + y\n",
       {0, 0},
       "Add roxygen documentation",
       {0, 0},
       "#' Title\n#'\n#' @param x\n#' @param y\n#'\n#' @export\n"},
      {"no parameters",
       "f <- function() 1\n",
       {0, 2},
       "Add roxygen documentation",
       {0, 0},
       "#' Title\n#'\n#' @export\n"},
      {"cursor in the body",
       "f <- function(x) {\n  x\n}\n",
       {1, 2},
       "Add roxygen documentation",
       {0, 0},
       "#' Title\n#'\n#' @param x\n#'\n#' @export\n"},
      {"a missing parameter",
       "#' Title\n#' @param x the x\nf <- function(x, y) x\n",
       {2, 0},
       "Update roxygen documentation",
       {1, 17},
       "\n#' @param y"},
      {"a block of a title alone",
       "#' Title  \nf <- function(x) x\n",
       {1, 0},
       "Update roxygen documentation",
       {0, 8},
       "\n#' @param x"},
      {"a blank line detaches the block",
       "#' Title\n#' @param x\n\nf <- function(x, y) x\n",
       {3, 0},
       "Add roxygen documentation",
       {3, 0},
       "#' Title\n#'\n#' @param x\n#' @param y\n#'\n#' @export\n"},
      {"every parameter documented",
       "#' T\n#' @param x,y both\nf <- function(x, y) x\n",
       {2, 0},
       std::nullopt,
       {},
       ""},
      {"an indented assignment",
       "if (TRUE) {\n    f <- function(a) a\n}\n",
       {1, 4},
       "Add roxygen documentation",
       {1, 0},
       "    #' Title\n    #'\n    #' @param a\n    #'\n    #' @export\n"},
      {"an anonymous function inside",
       "#' T\n#' @param x\nf <- function(x) lapply(x, function(v) v)\n",
       {2, 38},
       std::nullopt,
       {},
       ""},
      {"a top-level call", "print(1)\n", {0, 2}, std::nullopt, {}, ""},
      {"a plain comment", "# note\nf <- function(x) x\n", {0, 3}, std::nullopt, {}, ""},
      {"CRLF lines",
       "x <- 1\r\nf <- function(a) a\r\n",
       {1, 0},
       "Add roxygen documentation",
       {1, 0},
       "#' Title\r\n#'\r\n#' @param a\r\n#'\r\n#' @export\r\n"},
      {"CRLF update",
       "#' T\r\n#' @param a\r\nf <- function(a, b) a\r\n",
       {2, 0},
       "Update roxygen documentation",
       {1, 11},
       "\r\n#' @param b"},
  };
  for (const DocumentationCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CodeAction> actions =
        code_actions({}, c.text, cursor_at(byte_at(c.text, c.at)));
    // No findings are passed in, so quick fixes cannot appear and an empty list means that the
    // documentation action was held back.
    if (!c.title) {
      EXPECT_TRUE(actions.empty());
      continue;
    }
    ASSERT_EQ(actions.size(), 1U);
    EXPECT_EQ(actions[0].title, *c.title);
    EXPECT_EQ(actions[0].kind, ActionKind::Refactor);
    EXPECT_FALSE(actions[0].fixes.has_value());
    // Start and end must both be this offset: the edit is a pure insertion and replaces no byte of
    // the user's text.
    const std::uint32_t insert_at = byte_at(c.text, c.insert_at);
    EXPECT_EQ(actions[0].edit.start, insert_at);
    EXPECT_EQ(actions[0].edit.end, insert_at);
    EXPECT_EQ(actions[0].edit.new_text, c.inserted);
  }
}

// The finding's span and the span inside `fix` are given separately, so a test can make them
// disagree, as the fix reaching to byte 400 does.
linter::LintDiagnostic finding(std::uint32_t start, std::uint32_t end,
                               std::optional<linter::Fix> fix) {
  return linter::make_diagnostic("some-rule", cst::TextSpan{start, end}, "a finding", std::nullopt,
                                 std::move(fix));
}

TEST(QuickFixes, OfferEveryFittingFixThatTouchesTheRange) {
  // "x = 1\ny = 2\nprint(\"é\")\n"
  const std::string_view text = "x = 1\ny = 2\nprint(\"\xc3\xa9\")\n";
  // The two `=` signs are bytes 2 and 8, since the second line starts at 6. The findings at byte 0
  // touch the range 0 to 2 used further down, so the single action expected there also shows that
  // a missing fix and one beyond the text are passed over.
  const linter::Diagnostics findings = {
      finding(2, 3, linter::Fix::safe(2, 3, "<-", "Use `<-`")),
      finding(8, 9, linter::Fix::unsafe_edit(8, 9, "<-", "Use `<-` here")),
      finding(0, 1, std::nullopt),
      // Past the end of the text, and cutting the two-byte character.
      finding(0, 1, linter::Fix::safe(0, 400, "", "Too long")),
      finding(19, 20, linter::Fix::safe(19, 20, "", "Half a character")),
  };
  // From line 0, column 3 to line 1, column 2.
  const std::vector<CodeAction> actions = code_actions(findings, text, ActionPlace{3, 8, 3});
  // Both ends of the range 3 to 8 count as touching: the first finding ends at 3 and the second
  // starts at 8.
  ASSERT_EQ(actions.size(), 2U);
  EXPECT_EQ(actions[0].title, "Use `<-`");
  EXPECT_EQ(actions[0].kind, ActionKind::QuickFix);
  ASSERT_TRUE(actions[0].fixes.has_value());
  EXPECT_EQ(actions[0].fixes->rule, "some-rule");
  EXPECT_EQ(actions[0].edit.start, 2U);
  EXPECT_EQ(actions[0].edit.end, 3U);
  EXPECT_EQ(actions[0].edit.new_text, "<-");
  // The mark " (unsafe)" is added to the fix's own title, so the user sees the difference before
  // choosing.
  EXPECT_EQ(actions[1].title, "Use `<-` here (unsafe)");
  EXPECT_EQ(actions[1].edit.start, 8U);
  EXPECT_EQ(actions[1].edit.end, 9U);

  // A range that ends where the first finding starts still touches it; one
  // past its end does not.
  EXPECT_EQ(code_actions(findings, text, ActionPlace{0, 2, 0}).size(), 1U);
  // Offset 4 lies strictly between the first finding's end at 3 and the second's start at 8.
  EXPECT_TRUE(code_actions(findings, text, cursor_at(4)).empty());
}

TEST(QuickFixes, ARangeOverManyFindingsOffersTheFirstUpToTheCap) {
  // Three findings a line, every one with a fix, and a range over all.
  std::string text;
  linter::Diagnostics findings;
  // One line for each action the cap allows gives three times as many fixes as may be offered,
  // whatever the cap is.
  for (std::size_t line = 0; line < kMaxQuickFixes; ++line) {
    const auto start = static_cast<std::uint32_t>(text.size());
    text += "c(T, T, T)\n";
    // The three `T`s of "c(T, T, T)" stand at these columns, so the findings are built in text
    // order and the last one kept has index `kMaxQuickFixes - 1`.
    for (const std::uint32_t column : {2U, 5U, 8U}) {
      findings.push_back(
          finding(start + column, start + column + 1,
                  linter::Fix::safe(start + column, start + column + 1, "TRUE", "Use `TRUE`")));
    }
  }
  const auto end = static_cast<std::uint32_t>(text.size());
  const std::vector<CodeAction> actions = code_actions(findings, text, ActionPlace{0, end, 0});
  ASSERT_EQ(actions.size(), kMaxQuickFixes);
  EXPECT_EQ(actions.front().edit.start, 2U);
  EXPECT_EQ(actions.back().edit.start, findings[kMaxQuickFixes - 1].fix->start);
  // A range further on offers the fixes there.
  const std::vector<CodeAction> last_line =
      code_actions(findings, text, ActionPlace{end - 11, end - 1, end - 11});
  // Each line is 11 bytes, so the range runs from the last line's start to its "\n". The finding
  // before it ends at `end - 13` and stays out. These three are last in the list, so the cap must
  // count only findings that touch the range.
  ASSERT_EQ(last_line.size(), 3U);
  EXPECT_EQ(last_line.back().edit.start, findings.back().fix->start);
}

TEST(QuickFixes, ComeBeforeTheDocumentationAction) {
  // Byte 2 is the `=`, which touches the finding and also belongs to the assignment of `f`, so one
  // cursor brings up both kinds of action.
  const linter::Diagnostics findings = {finding(2, 3, linter::Fix::safe(2, 3, "<-", "Use `<-`"))};
  const std::vector<CodeAction> actions =
      code_actions(findings, "f = function(x) x\n", cursor_at(2));
  ASSERT_EQ(actions.size(), 2U);
  EXPECT_EQ(actions[0].kind, ActionKind::QuickFix);
  EXPECT_EQ(actions[1].title, "Add roxygen documentation");
}

TEST(QuickFixes, FreshLintOfATextOfNoFile) {
  const std::vector<CodeAction> actions =
      code_actions_for_text("y <- T\nprint(y)\n", Path("untitled.R"), config::LintConfig{},
                            LintReach::Nothing, cursor_at(5));
  // No findings are handed in here: the call lints the text itself. The cursor at byte 5 is on the
  // `T`, and `y` holds no function, so the fix stands alone.
  ASSERT_EQ(actions.size(), 1U);
  EXPECT_EQ(actions[0].kind, ActionKind::QuickFix);
  EXPECT_EQ(actions[0].edit.new_text, "TRUE");
}

} // namespace
} // namespace orvex::ide
