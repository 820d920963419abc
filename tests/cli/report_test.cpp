// The `format --check` report: hunks with three lines of context, the diff
// lines and their colours, the quiet list and summary, the directive notes,
// the skipped-file warnings and the exit codes.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/commands/format_report.hpp"
#include "src/formatter/check/report.hpp"

namespace orvex::formatter::check {
namespace {

// "L1\n" .. "Ln\n", with the lines in `changed` written "Xk" instead.
std::string numbered_lines(int count, std::vector<int> changed = {}) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    const bool is_changed = std::find(changed.begin(), changed.end(), i) != changed.end();
    // A changed line keeps its number, so a diff shows which line it came from: `numbered_lines(3,
    // {2})` gives "L1\nX2\nL3\n".
    text += (is_changed ? "X" : "L") + std::to_string(i) + "\n";
  }
  return text;
}

TEST(ReportTest, ChangesSevenLinesApartMakeTwoHunksAndSixApartOne) {
  const std::string input = numbered_lines(20);
  EXPECT_EQ(render_file_diff(Path("p.R"), input, numbered_lines(20, {2, 10}), false),
            "Diff in p.R:1:\n"
            " L1\n-L2\n+X2\n L3\n L4\n L5\n"
            "---\n"
            "Diff in p.R:7:\n"
            " L7\n L8\n L9\n-L10\n+X10\n L11\n L12\n L13\n");
  EXPECT_EQ(render_file_diff(Path("p.R"), input, numbered_lines(20, {2, 9}), false),
            "Diff in p.R:1:\n"
            " L1\n-L2\n+X2\n L3\n L4\n L5\n L6\n L7\n L8\n-L9\n+X9\n L10\n L11\n L12\n");
  EXPECT_EQ(group_hunks(text::diff_lines(input, numbered_lines(20, {2, 10}))).size(), 2U);
  EXPECT_EQ(group_hunks(text::diff_lines(input, numbered_lines(20, {2, 9}))).size(), 1U);
  EXPECT_TRUE(group_hunks(text::diff_lines(input, input)).empty());
}

TEST(ReportTest, DiffLinesKeepTheirTerminators) {
  // name, text as read, formatted text, the diff
  struct Case {
    std::string name;
    std::string input;
    std::string formatted;
    std::string diff;
  };
  // The texts with a NUL byte are built with an explicit length, 32 and 36 bytes, because a plain
  // literal would end at the NUL; the four extra bytes are the spaces put round the two arrows. A
  // length must be changed along with its text. Where a source line ends in a lone `\r`, the
  // printed line gets a "\n" of its own and no marker.
  const Case cases[] = {
      {"inserted and deleted lines", "a\nb\nc\n", "a\nc\nd\n", "Diff in f.R:1:\n a\n-b\n c\n+d\n"},
      {"a last line without a line feed is followed by the marker", "a\nb", "a\nc\n",
       "Diff in f.R:1:\n a\n-b\n\\ No newline at end of file\n+c\n"},
      {"a change in the last line without a line feed", "a\nb", "a\nc",
       "Diff in f.R:1:\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of "
       "file\n"},
      {"a carriage return stays part of the line", "x\r\ny\r\n", "x\r\nz\r\n",
       "Diff in f.R:1:\n x\r\n-y\r\n+z\r\n"},
      {"a line ended by a lone carriage return still ends its printed line", "a\rb\r", "a\rc\r",
       "Diff in f.R:1:\n a\r\n-b\r\n+c\r\n"},
      {"a change in the first line", "bad\nok\n", "good\nok\n",
       "Diff in f.R:1:\n-bad\n+good\n ok\n"},
      {"context before a late change", numbered_lines(8), numbered_lines(8, {8}),
       "Diff in f.R:5:\n L5\n L6\n L7\n-L8\n+X8\n"},
      {"control characters of the source are escaped, in changed and context lines",
       std::string("# \x1b]0;owned\x07\nx<-'\x1b[2J'\ny<-\"\0\xc2\x9b\"\n", 32),
       std::string("# \x1b]0;owned\x07\nx <- '\x1b[2J'\ny <- \"\0\xc2\x9b\"\n", 36),
       "Diff in f.R:1:\n # \\x1b]0;owned\\x07\n-x<-'\\x1b[2J'\n-y<-\"\\0\\u{9b}\"\n"
       "+x <- '\\x1b[2J'\n+y <- \"\\0\\u{9b}\"\n"},
      {"a bidirectional override is escaped", "s<-\"\xe2\x80\xae\"\n", "s <- \"\xe2\x80\xae\"\n",
       "Diff in f.R:1:\n-s<-\"\\u{202e}\"\n+s <- \"\\u{202e}\"\n"},
  };
  for (const Case &test_case : cases) {
    EXPECT_EQ(render_file_diff(Path("f.R"), test_case.input, test_case.formatted, false),
              test_case.diff)
        << test_case.name;
  }
}

TEST(ReportTest, ColouredLinesWrapTheTextBeforeTheLineFeed) {
  // The reset code comes after the `\r` but before the line feed, so no colour runs on into the
  // next line. Headers, context lines and the "No newline" marker stay uncoloured.
  EXPECT_EQ(render_file_diff(Path("f.R"), "a\nb\r\n", "a\nB\r\n", true),
            "Diff in f.R:1:\n a\n\x1b[31m-b\r\x1b[0m\n\x1b[32m+B\r\x1b[0m\n");
  EXPECT_EQ(render_file_diff(Path("f.R"), "b", "c\n", true),
            "Diff in f.R:1:\n\x1b[31m-b\x1b[0m\n\\ No newline at end of file\n"
            "\x1b[32m+c\x1b[0m\n");
}

struct Printed {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The captured console collects both streams in memory, and `facts` stands in for the
// surroundings: a terminal, a wish for no colour or a standard output that fails. No real terminal
// is needed. The streams are read after the report has been printed.
Printed print(const CheckReport &report, cli::GlobalFlags flags, cli::ConsoleFacts facts = {}) {
  cli::Console console = cli::Console::captured(facts);
  Printed printed;
  printed.exit_code = commands::print_check_report(report, flags, console);
  printed.out = console.captured_out();
  printed.err = console.captured_err();
  return printed;
}

CheckReport report_with(std::vector<ChangedFile> changed,
                        std::vector<OutdatedDirective> directives = {},
                        std::vector<CheckFailure> failures = {},
                        std::vector<SkippedFile> skipped = {}) {
  CheckReport report;
  report.changed = std::move(changed);
  report.outdated_directives = std::move(directives);
  report.failures = std::move(failures);
  report.skipped = std::move(skipped);
  // The count is fixed and does not follow the lists passed in. Expected texts depend on it: two
  // changed files give "2 of 3", while a failed file is counted on top of the examined ones and
  // gives "1 of 4".
  report.examined = 3;
  return report;
}

CheckReport unreadable_directory_report() {
  CheckReport report = report_with({});
  report.unreadable_directories = {"could not read directory pkg/R/private: Permission denied"};
  return report;
}

// Control characters sit in each place where outside text reaches the report: an escape in a
// changed path, a line feed in a failed path, and an escape and a bell in a message. Printed raw,
// the line feed would break the error line in two.
CheckReport escaped_report() {
  return report_with(
      {ChangedFile{Path("a\x1b[2J.R"), "x=1\n", "x = 1\n"}}, {},
      {CheckFailure{Path("b\n.R"), "failed to format: unexpected '\x1b]0;title\a'", 1, 1}});
}

const ChangedFile kChangedA{Path("a.R"), "x=1\n", "x = 1\n"};
const ChangedFile kChangedB{Path("pkg/b.R"), "f(a,b)\n", "f(a, b)\n"};
const OutdatedDirective kDirective{Path("c.R"), 2, 3};
const CheckFailure kFailure{Path("d.R"), "failed to format: unexpected ')'", 2, 5};
constexpr std::string_view kDiffA = "Diff in a.R:1:\n-x=1\n+x = 1\n";
constexpr std::string_view kDiffB = "Diff in pkg/b.R:1:\n-f(a,b)\n+f(a, b)\n";
constexpr std::string_view kDirectiveNote =
    "c.R:2:3: outdated format directive\n"
    "  = help: the formatter produces the same output without this directive\n";
const SkippedFile kSkipped{Path("e.R"), "stream did not contain valid UTF-8 (first invalid byte "
                                        "at line 1, byte offset 3)"};
constexpr std::string_view kSkippedWarning =
    "warning: skipped e.R: stream did not contain valid "
    "UTF-8 (first invalid byte at line 1, byte offset 3)\n";

TEST(ReportTest, PrintsWhatTheCheckFoundAndPicksTheExitCode) {
  const cli::GlobalFlags plain{};
  const cli::GlobalFlags quiet{.quiet = true};
  const cli::GlobalFlags verbose{.verbose = true};
  const cli::GlobalFlags quiet_verbose{.quiet = true, .verbose = true};
  // name, report, flags, standard output, standard error, exit code
  struct Case {
    std::string name;
    CheckReport report;
    cli::GlobalFlags flags;
    std::string out;
    std::string err;
    int exit_code;
  };
  // The empty line stands between two files and not after the last one, so a directive note
  // follows a diff directly.
  const std::string two_diffs = std::string(kDiffA) + "\n" + std::string(kDiffB);
  // A failure gives 2 even beside changes. Without one, a changed file, an outdated directive or
  // an unreadable directory gives 1, and a skipped file alone leaves 0. Quiet turns diffs into a
  // list and drops the skipped-file warning, but directive notes stay. The "already formatted"
  // line goes to standard error, and an outdated directive suppresses it even with verbose set.
  const Case cases[] = {
      {"one changed file", report_with({kChangedA}), plain, std::string(kDiffA), "", 1},
      {"an empty line between files", report_with({kChangedA, kChangedB}), plain, two_diffs, "", 1},
      {"quiet lists the files and sums up", report_with({kChangedA, kChangedB}), quiet,
       "would reformat a.R\nwould reformat pkg/b.R\n2 of 3 file(s) would be reformatted\n", "", 1},
      {"all formatted", report_with({}), plain, "", "", 0},
      {"all formatted, verbose", report_with({}), verbose, "", "3 file(s) already formatted\n", 0},
      {"all formatted, quiet and verbose", report_with({}), quiet_verbose, "",
       "3 file(s) already formatted\n", 0},
      {"an outdated directive alone", report_with({}, {kDirective}), plain,
       std::string(kDirectiveNote), "", 1},
      {"an outdated directive, quiet and verbose", report_with({}, {kDirective}), quiet_verbose,
       std::string(kDirectiveNote), "", 1},
      {"a diff and a directive", report_with({kChangedA}, {kDirective}), plain,
       std::string(kDiffA) + std::string(kDirectiveNote), "", 1},
      {"a failure wins over changes", report_with({kChangedA}, {}, {kFailure}), plain,
       std::string(kDiffA),
       "error: d.R:2:5: failed to format: unexpected ')'\n"
       "error: 1 of 4 file(s) could not be formatted\n",
       2},
      {"a skipped file is a warning", report_with({}, {}, {}, {kSkipped}), plain, "",
       std::string(kSkippedWarning), 0},
      {"quiet drops the warning", report_with({}, {}, {}, {kSkipped}), quiet, "", "", 0},
      {"an unreadable directory is a warning and no success", unreadable_directory_report(), plain,
       "", "warning: could not read directory pkg/R/private: Permission denied\n", 1},
      {"control characters in paths and messages are escaped", escaped_report(), plain,
       "Diff in a\\x1b[2J.R:1:\n-x=1\n+x = 1\n",
       "error: b\\n.R:1:1: failed to format: unexpected '\\x1b]0;title\\x07'\n"
       "error: 1 of 4 file(s) could not be formatted\n",
       2},
  };
  for (const Case &test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const Printed printed = print(test_case.report, test_case.flags);
    EXPECT_EQ(printed.out, test_case.out);
    EXPECT_EQ(printed.err, test_case.err);
    EXPECT_EQ(printed.exit_code, test_case.exit_code);
  }
}

TEST(ReportTest, TheDiffIsColouredAsColorAndNoColorSay) {
  const CheckReport report = report_with({kChangedA});
  const std::string coloured = "Diff in a.R:1:\n\x1b[31m-x=1\x1b[0m\n\x1b[32m+x = 1\x1b[0m\n";
  // colour choice, console facts, coloured or not
  struct Case {
    cli::ColorChoice choice;
    cli::ConsoleFacts facts;
    bool coloured;
  };
  const cli::ConsoleFacts file{};
  const cli::ConsoleFacts terminal{.stdout_is_terminal = true};
  const cli::ConsoleFacts terminal_no_color{.stdout_is_terminal = true, .no_color = true};
  // `Always` wins over both a plain file and the no-colour wish. `Auto` needs a terminal and no
  // such wish, and `Never` stays plain even at a terminal.
  const Case cases[] = {
      {cli::ColorChoice::Always, file, true},   {cli::ColorChoice::Always, terminal_no_color, true},
      {cli::ColorChoice::Auto, terminal, true}, {cli::ColorChoice::Auto, terminal_no_color, false},
      {cli::ColorChoice::Auto, file, false},    {cli::ColorChoice::Never, terminal, false},
  };
  for (const Case &test_case : cases) {
    const Printed printed = print(report, {.color = test_case.choice}, test_case.facts);
    EXPECT_EQ(printed.out, test_case.coloured ? coloured : std::string(kDiffA))
        << static_cast<int>(test_case.choice) << " " << test_case.facts.stdout_is_terminal << " "
        << test_case.facts.no_color;
  }
}

TEST(ReportTest, AFailedWriteToStandardOutputEndsTheReport) {
  const cli::ConsoleFacts broken{.stdout_fails = true};
  // The report holds two diffs and a directive, yet one error line is expected: the first failed
  // write stops the rest, and the exit code becomes 2 instead of the 1 that changes give.
  const Printed diff = print(report_with({kChangedA, kChangedB}, {kDirective}), {}, broken);
  EXPECT_EQ(diff.exit_code, 2);
  EXPECT_EQ(diff.err, "error: failed to write formatting diff\n");
  // With no changed file, the directive note is the first thing written, so the message names that
  // instead of the diff.
  const Printed note = print(report_with({}, {kDirective}), {}, broken);
  EXPECT_EQ(note.exit_code, 2);
  EXPECT_EQ(note.err, "error: failed to write format directive diagnostic\n");
}

} // namespace
} // namespace orvex::formatter::check
