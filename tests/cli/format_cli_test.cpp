// `orvex format` end to end, running the built binary on temporary trees:
// in-place rewrites, exit codes and messages, `--check` diffs and summaries,
// `--verify`, standard input, the already-formatted cache, and the order of
// messages when files are formatted in parallel.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "src/cli/command_tree.hpp"
#include "src/formatter/check/cache.hpp"
#include "tests/cli/binary_support.hpp"
#include "tests/cli/cli_test_support.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::cli {
namespace {

namespace fs = std::filesystem;
using testing::BinaryOptions;
using testing::BinaryRun;
using testing::read_whole;
using testing::write_whole;

// Five bytes that format to the seven bytes of `kFormatted`. Tests use the second text both as the
// expected output and as an input that is already formatted.
constexpr std::string_view kUnformatted = "x<-1\n";
constexpr std::string_view kFormatted = "x <- 1\n";
// The runs of spaces after `Title:` and between the two words each shrink to one space. The
// `Package:` line is already in its final form, so the title alone makes the file change.
constexpr std::string_view kDescriptionUnformatted = "Package: foo\nTitle:   A  thing\n";
constexpr std::string_view kDescriptionFormatted = "Package: foo\nTitle: A thing\n";

// Yields 0 when `stat` fails, so a missing file compares as a different inode instead of stopping
// the test. The test that uses it also reads the rewritten file's text.
ino_t inode_of(const fs::path &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

using FormatCliTest = testing::WorkTreeTest;

TEST_F(FormatCliTest, RewritesChangedFilesInPlaceAndLeavesFormattedOnesUntouched) {
  write("pkg/DESCRIPTION", kDescriptionUnformatted);
  write("pkg/R/a.R", kUnformatted);
  write("pkg/R/b.R", kFormatted);
  const ino_t a_before = inode_of(root_ / "pkg/R/a.R");
  const ino_t b_before = inode_of(root_ / "pkg/R/b.R");
  // `--verbose` is what brings out the `Formatted` lines and the summary. b.R gets no line of its
  // own but still counts, hence 2 of 3.
  const BinaryRun result = run({"--verbose", "format", "pkg"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Formatted pkg/DESCRIPTION\nFormatted pkg/R/a.R\n2 of 3 file(s) reformatted\n");
  EXPECT_EQ(read("pkg/R/a.R"), kFormatted);
  EXPECT_EQ(read("pkg/DESCRIPTION"), kDescriptionFormatted);
  // A rewrite replaces the file (a new inode); an unchanged file is not
  // written at all.
  EXPECT_NE(inode_of(root_ / "pkg/R/a.R"), a_before);
  EXPECT_EQ(inode_of(root_ / "pkg/R/b.R"), b_before);
  // Nothing is left behind beside the files.
  std::size_t entries = 0;
  for (const auto &entry : fs::directory_iterator(root_ / "pkg/R")) {
    (void)entry;
    ++entries;
  }
  // The two entries are a.R and b.R. A temporary file left over from the replacement would make it
  // three.
  EXPECT_EQ(entries, 2u);
  // Every file is in its final form by now and `--verbose` is absent, so a second run has nothing
  // to say.
  EXPECT_EQ(run({"format", "pkg"}).err, "");
}

// All the cases share one tree that is written once, so they can run in any order only as long as
// none of them changes a file. a.R stays unformatted on purpose: a case that wrote it by mistake
// would show in the reads at the end.
TEST_F(FormatCliTest, ExitCodesAndMessages) {
  write("a.R", kUnformatted);
  // The error is placed at the parenthesis left open, not at the end of input: `f` is column 1 and
  // `(` is column 2, which gives `1:2`.
  write("bad.R", "f(\n");
  // A NUL escape is a parse error: the file is refused, its spacing kept.
  constexpr const char *kNulEscape = "x <-   \"a\\0\"\n";
  // The three spaces after `<-` would shrink if the file were formatted. The backslash of the
  // escape is the tenth character of the line, so the error is expected at `1:10`.
  write("nul.R", kNulEscape);
  write("notes.txt", "text\n");
  // The byte 0xE9 alone is not valid UTF-8. Nine bytes, `x <- "caf`, come before it, and the
  // message counts offsets from zero, so it reports byte offset 9.
  write("latin1.R", "x <- \"caf\xe9\"\n");
  // The directory has to exist, or the case would get the error for a missing path instead of the
  // one for finding no formattable file.
  fs::create_directories(root_ / "empty");
  // The hex escape ends at `P` because that is not a hex digit. A text starting with a letter from
  // A to F would be swallowed by the escape and need a split literal.
  write("bom/DESCRIPTION", "\xEF\xBB\xBFPackage: p\n");
  // Legend: arguments, exit code, standard error exactly (null: not
  // compared), a text standard error must hold (null: none).
  const struct {
    std::vector<std::string> args;
    int code;
    // An empty string is compared like any other and so demands silence; a null pointer alone
    // turns the comparison off.
    const char *err;
    const char *err_holds;
  } cases[] = {
      {{"format", "--line-width", "0", "a.R"},
       2,
       "error: invalid `line-width`: must be between 1 and 1000, got 0\n",
       nullptr},
      {{"format", "--indent-width", "1001", "a.R"},
       2,
       "error: invalid `indent-width`: must be between 1 and 1000, got 1001\n",
       nullptr},
      {{"format", "--check", "--verify", "a.R"},
       2,
       "error: --verify cannot be combined with --check\n",
       nullptr},
      {{"format", "a.R", "-"},
       2,
       nullptr,
       "`-` reads from stdin and cannot be combined with other paths"},
      {{"format", "--check", "-"},
       2,
       nullptr,
       "`--check` reports on files and cannot read from stdin"},
      {{"format", "--check"},
       2,
       "error: --check requires at least one input path (file or directory)\n",
       nullptr},
      {{"format", "missing"},
       2,
       "error: failed while scanning missing: path does not exist\n",
       nullptr},
      {{"format", "notes.txt"},
       2,
       "error: input file notes.txt is not formattable; format supports .R files and "
       "DESCRIPTION\n",
       nullptr},
      {{"format", "--check", "notes.txt"},
       2,
       "error: input file notes.txt is not formattable; --check supports .R files and "
       "DESCRIPTION\n",
       nullptr},
      {{"format", "empty"},
       2,
       "error: no .R files or DESCRIPTION files found under the provided input paths\n",
       nullptr},
      {{"format", "--force-exclude", "--exclude", "a.R", "a.R"}, 0, "", nullptr},
      {{"format", "--check", "--force-exclude", "--exclude", "a.R", "a.R"}, 0, "", nullptr},
      {{"format", "bad.R"},
       1,
       "error: failed to format bad.R:1:2: expected ')' to close function call\nerror: 1 of 1 "
       "file(s) could not be formatted\n",
       nullptr},
      {{"format", "nul.R"},
       1,
       "error: failed to format nul.R:1:10: nul character not allowed\n"
       "error: 1 of 1 file(s) could not be formatted\n",
       nullptr},
      {{"format", "latin1.R"},
       0,
       "warning: skipped latin1.R: stream did not contain valid UTF-8 (first invalid byte at "
       "line 1, byte offset 9)\n",
       nullptr},
      {{"--quiet", "format", "latin1.R"}, 0, "", nullptr},
      {{"format", "--check", "latin1.R"},
       0,
       "warning: skipped latin1.R: stream did not contain valid UTF-8 (first invalid byte at "
       "line 1, byte offset 9)\n",
       nullptr},
      {{"--verbose", "format", "bom/DESCRIPTION"},
       0,
       "Skipped bom/DESCRIPTION: the file starts with a byte order mark\n0 of 1 file(s) "
       "reformatted\n",
       nullptr},
      {{"--verbose", "format", "--check", "bom/DESCRIPTION"},
       0,
       "1 file(s) already formatted\n",
       nullptr},
      {{"format", "--check", "bad.R"},
       2,
       "error: bad.R:1:2: failed to format: expected ')' to close function call\nerror: 1 of 1 "
       "file(s) could not be formatted\n",
       nullptr},
  };
  for (const auto &c : cases) {
    const BinaryRun result = run(c.args);
    // The joined arguments label each failure, since the table entries have no names and every
    // case goes through the same expectations.
    std::string label;
    for (const std::string &arg : c.args) {
      label += arg + " ";
    }
    EXPECT_EQ(result.exit_code, c.code) << label << "\n" << result.err;
    // The check for null has to come first: comparing a `std::string` with a null `const char *`
    // is undefined behaviour.
    if (c.err != nullptr) {
      EXPECT_EQ(result.err, c.err) << label;
    }
    if (c.err_holds != nullptr) {
      EXPECT_NE(result.err.find(c.err_holds), std::string::npos) << label << "\n" << result.err;
    }
  }
  // None of these runs wrote anything.
  EXPECT_EQ(read("a.R"), kUnformatted);
  EXPECT_EQ(read("nul.R"), kNulEscape);
}

TEST_F(FormatCliTest, AConfigurationFileSetsTheOptionsAndDescriptionSwitch) {
  // 1001 is one past the upper limit of 1000. Both widths share the range 1 to 1000, and the
  // command line cases in the test above probe it too.
  write("orvex.toml", "[format]\nline-width = 1001\n");
  write("pkg/DESCRIPTION", kDescriptionUnformatted);
  write("pkg/R/a.R", kUnformatted);
  BinaryRun result = run({"format", "pkg"});
  EXPECT_EQ(result.exit_code, 2);
  // A bad value from the file is reported with the full path of the configuration, while the same
  // error from a command line flag has no path in front.
  EXPECT_EQ(result.err, "error: " + (root_ / "orvex.toml").string() +
                            ": invalid `line-width`: must be between 1 and 1000, got 1001\n");
  write("orvex.toml", "[format]\ndescription = false\nindent-width = 4\n");
  // The file now holds a valid indent width of 4, yet the 0 of the flag is refused, so the flag's
  // value is checked even when the configuration supplies a good one.
  result = run({"format", "--indent-width", "0", "pkg"});
  EXPECT_EQ(result.err, "error: invalid `indent-width`: must be between 1 and 1000, got 0\n");
  result = run({"format", "pkg"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // `x <- 1` has no indented line, so the indent width of 4 leaves the result equal to
  // `kFormatted`.
  EXPECT_EQ(read("pkg/R/a.R"), kFormatted);
  // With the switch off, a DESCRIPTION met while walking a directory is passed over in silence and
  // the run succeeds. Naming the same file as an argument is a usage error with exit code 2, as
  // the next run shows.
  EXPECT_EQ(read("pkg/DESCRIPTION"), kDescriptionUnformatted);
  result = run({"format", "pkg/DESCRIPTION"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "error: input file pkg/DESCRIPTION is not formattable; format supports .R files and "
            "DESCRIPTION (DESCRIPTION formatting is off: `[format] description = false`)\n");
}

TEST_F(FormatCliTest, CheckPrintsADiffPerChangedFileAndWritesNothing) {
  write("a.R", "y <- 2\nx<-1\n");
  write("b.R", kFormatted);
  write("c.R", "x<-1");
  // A last line without a line feed is still ended in the report, with a
  // marker line after it, so that the - and + lines never run together.
  const std::string c_formatted = run({"format", "-"}, "x<-1").out;
  // This run gives the formatter's own answer for a text without a final line feed. The assertion
  // stops the test if that answer is not the expected assignment, as the report built from it
  // below would then mean nothing.
  ASSERT_TRUE(c_formatted.starts_with("x <- 1")) << c_formatted;
  // The end of the expected report follows what the formatter printed: a plain `+` line if it
  // ended the text with a line feed, or the `+` line and its marker if it did not. The test holds
  // under both behaviours.
  const std::string c_added =
      c_formatted.ends_with('\n') ? "+x <- 1\n" : "+x <- 1\n\\ No newline at end of file\n";
  // Exit code 1 means that files would change. A file that cannot be parsed makes `--check` exit
  // with 2 instead, as the table of exit codes shows. b.R is formatted, so no diff names it.
  BinaryRun result = run({"format", "--check", "."});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.out, "Diff in a.R:1:\n"
                        " y <- 2\n"
                        "-x<-1\n"
                        "+x <- 1\n"
                        "\n"
                        "Diff in c.R:1:\n"
                        "-x<-1\n"
                        "\\ No newline at end of file\n" +
                            c_added);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read("a.R"), "y <- 2\nx<-1\n");
  EXPECT_EQ(read("c.R"), "x<-1");

  // `--quiet` replaces the diffs by one line per file and a summary, still on standard output. The
  // exit code stays 1, so scripts can rely on it in either mode.
  result = run({"--quiet", "format", "--check", "."});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "would reformat a.R\nwould reformat c.R\n2 of 3 file(s) would be "
                        "reformatted\n");

  // The escapes wrap just the removed line (red) and the added line (green), each reset before its
  // line feed. The header and the context line stay plain.
  result = run({"--color", "always", "format", "--check", "a.R"});
  EXPECT_EQ(result.out, "Diff in a.R:1:\n y <- 2\n\x1b[31m-x<-1\x1b[0m\n\x1b[32m+x <- 1\x1b[0m\n");

  // With both flags given, the summary that `--verbose` asks for still appears, and it goes to
  // standard error while standard output stays empty.
  result = run({"--quiet", "format", "--verbose", "--check", "b.R"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "1 file(s) already formatted\n");
}

TEST_F(FormatCliTest, VerifyChecksEachFileAndNeverWrites) {
  write("a.R", kUnformatted);
  write("pkg/DESCRIPTION", kDescriptionUnformatted);
  write("pkg/R/b.R", kFormatted);
  // a.R and the DESCRIPTION are unformatted, but that is no failure here: `--verify` exits with 0
  // and prints nothing, even with `--verbose`, where `--check` would exit with 1.
  BinaryRun result = run({"--verbose", "format", "--verify", "."});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read("a.R"), kUnformatted);
  EXPECT_EQ(read("pkg/DESCRIPTION"), kDescriptionUnformatted);
  // The open parenthesis is the sixth character of the line, which gives the position `1:6`
  // expected below.
  write("bad.R", "x <- (\n");
  // The broken file comes first so that the count in the last message, 1 of 2, shows that a.R was
  // still processed after the failure.
  result = run({"format", "--verify", "bad.R", "a.R"});
  EXPECT_EQ(result.exit_code, 1);
  // Position 0 requires standard error to begin with this line. What comes between it and the
  // closing count is left open.
  EXPECT_EQ(result.err.find("error: failed to format bad.R:1:6: expected expression after '('\n"),
            0u)
      << result.err;
  EXPECT_NE(result.err.find("error: 1 of 2 file(s) could not be formatted\n"), std::string::npos);
}

TEST_F(FormatCliTest, StandardInputIsFormattedToStandardOutput) {
  std::string deeply_nested_ifs = "z <- ";
  // The input has 300 nested `if`s and no brace at all, so it is the layout, not the source, that
  // brings in the depth this case is about.
  for (int i = 0; i < 300; ++i) {
    deeply_nested_ifs += "if (a) ";
  }
  deeply_nested_ifs += "1\n";
  // Legend: arguments, standard input, exit code, standard output, standard
  // error (null: not compared).
  const struct {
    std::vector<std::string> args;
    std::string in;
    int code;
    std::string out;
    const char *err;
  } cases[] = {
      {{"format", "-"}, std::string(kUnformatted), 0, std::string(kFormatted), ""},
      {{"format"}, std::string(kUnformatted), 0, std::string(kFormatted), ""},
      {{"format", "--verify", "-"}, std::string(kUnformatted), 0, std::string(kFormatted), ""},
      {{"format", "--stdin-filename", "pkg/DESCRIPTION", "-"},
       std::string(kDescriptionUnformatted),
       0,
       std::string(kDescriptionFormatted),
       ""},
      {{"format", "--verify", "--stdin-filename", "DESCRIPTION"},
       std::string(kDescriptionUnformatted),
       0,
       std::string(kDescriptionFormatted),
       ""},
      {{"format", "--stdin-filename", "DESCRIPTION", "-"},
       "\xEF\xBB\xBFPackage: foo\n",
       0,
       "\xEF\xBB\xBFPackage: foo\n",
       "warning: left unformatted: the file starts with a byte order mark\n"},
      {{"format", "--stdin-filename", "DESCRIPTION", "-"},
       "Package: foo\n  bad continuation\nnot a field\n",
       1,
       "",
       nullptr},
      {{"format", "--stdin-filename", "DESCRIPTION.txt", "-"},
       "Package: foo bar\n",
       1,
       "",
       nullptr},
      {{"format", "-"}, "f(\n", 1, "", "error: stdin:1:2: expected ')' to close function call\n"},
      {{"format", "-"},
       "x <- \"caf\xe9\"\n",
       2,
       "",
       "error: stream did not contain valid UTF-8 (first invalid byte at line 1, byte offset 9)\n"},
      // The braces the layout adds would nest past the parser's limit: the
      // output would not parse, so nothing is printed.
      {{"format", "-"}, deeply_nested_ifs, 1, "", nullptr},
  };
  for (const auto &c : cases) {
    // The text reaches the binary through standard input for every case, including the one with no
    // path argument: input that is not a terminal is formatted as if `-` had been given.
    const BinaryRun result = run(c.args, c.in);
    EXPECT_EQ(result.exit_code, c.code) << c.in << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.in;
    // Standard output is compared in every case, also where the error text is not, so a failing
    // run that printed part of a result would be caught.
    if (c.err != nullptr) {
      EXPECT_EQ(result.err, c.err) << c.in;
    }
  }
  // On standard input a DESCRIPTION whose formatting is off comes back unchanged with exit code 0,
  // so a caller that replaces its text by the output loses nothing. The same file named as a path
  // is refused with exit code 2.
  write("orvex.toml", "[format]\ndescription = false\n");
  const BinaryRun echoed =
      run({"format", "--stdin-filename", "DESCRIPTION", "-"}, std::string(kDescriptionUnformatted));
  EXPECT_EQ(echoed.exit_code, 0);
  EXPECT_EQ(echoed.out, kDescriptionUnformatted);
}

TEST_F(FormatCliTest, NoPathsAtATerminalIsAUsageError) {
  BinaryOptions options;
  options.working_directory = root_;
  // Needed because the absence of paths means standard input otherwise, as the bare `format` case
  // above shows. At a terminal the command has to refuse instead of waiting for typed text.
  options.stdin_terminal = true;
  const BinaryRun result = testing::run_orvex({"--color", "never", "format"}, options);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("no input paths; pass files or directories to format, or `-` to read "
                            "from stdin"),
            std::string::npos)
      << result.err;
  // With `--color never` the message must hold no escape byte even at a terminal. The run after
  // it, with `always`, shows that the same message does carry them when asked to.
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
  const BinaryRun coloured = testing::run_orvex({"--color", "always", "format"}, options);
  EXPECT_NE(coloured.err.find('\x1b'), std::string::npos) << coloured.err;
}

TEST_F(FormatCliTest, MessagesFollowTheSortedFileListWhateverFinishesFirst) {
  std::string expected;
  // Spreads the files over four directories, so the order of creation differs from the sorted
  // order: d0/f100.R is followed by d1/f101.R here but by d0/f104.R once sorted. Every third file
  // is broken, which makes 14 failures among the 40.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(100 + i) + ".R";
    write(name, i % 3 == 0 ? "f(\n" : std::string(kUnformatted));
  }
  std::vector<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(root_)) {
    if (entry.path().extension() == ".R") {
      // Paths are made relative to the tree because the run is started on `.` and names files that
      // way in its messages.
      names.push_back(fs::relative(entry.path(), root_).string());
    }
  }
  // Sorts whole relative paths as byte strings. The numbers start at 100 so that all of them have
  // three digits and sort by value within a directory.
  std::sort(names.begin(), names.end());
  std::size_t failed = 0;
  for (const std::string &name : names) {
    if (read(name) == "f(\n") {
      expected += "error: failed to format " + name + ":1:2: expected ')' to close function call\n";
      ++failed;
    } else {
      expected += "Formatted " + name + "\n";
    }
  }
  // With 14 broken files the summaries read 26 of 40 and 14 of 40. Both come after all the lines
  // about single files, the count of successes first.
  expected += std::to_string(names.size() - failed) + " of 40 file(s) reformatted\n";
  expected += "error: " + std::to_string(failed) + " of 40 file(s) could not be formatted\n";
  // Without `--verbose` just the failures would be printed, and the order between successes and
  // failures would go untested.
  const BinaryRun result = run({"--verbose", "format", "."});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, expected);
}

TEST_F(FormatCliTest, TheSamplePackageOfTheQuickStartIsFormatted) {
  const fs::path sample = fs::path(ORVEX_SOURCE_DIR) / "tests/fixtures/sample_package";
  BinaryOptions options;
  options.working_directory = scratch_.path();
  // `--no-config` and `--no-cache` make the result depend on the formatter's defaults alone and
  // force it to run. `--check` matters as well: the path lies in the source tree, which a plain
  // `format` could rewrite.
  const BinaryRun result = testing::run_orvex(
      {"--no-config", "--verbose", "format", "--check", "--no-cache", sample.string()}, options);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  // The count is that of the sample's formattable files, so adding or removing one there means
  // changing it here.
  EXPECT_EQ(result.err, "4 file(s) already formatted\n");
}

// Adds the location of the file that holds the keys of formatted inputs. It asks the cache code
// itself for the path under default options, so runs with other options are not looked up here.
class FormatCacheCliTest : public FormatCliTest {
protected:
  [[nodiscard]] fs::path cache_file() const {
    return formatter::check::FormatCache::file_path(Path(cache_), formatter::FormatOptions{}).fs();
  }
};

TEST_F(FormatCacheCliTest, ASecondCheckAnswersFormattedFilesFromTheCache) {
  write("a.R", kFormatted);
  write("pkg/DESCRIPTION", kDescriptionFormatted);
  fs::create_directories(root_ / "pkg/R");
  BinaryRun result = run({"format", "--check", "."});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  ASSERT_TRUE(fs::exists(cache_file()));
  const std::string bytes = read_whole(cache_file());
  // Stops the test before the two bytes below are indexed, as a shorter file would put those reads
  // out of range.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], '\x02');
  EXPECT_EQ(bytes[1], '\x02'); // two keys: a.R and the DESCRIPTION
  const auto written = fs::last_write_time(cache_file());

  // Nothing new: the cache file is not written again.
  result = run({"format", "--check", "."});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(fs::last_write_time(cache_file()), written);

  // Other options use another file and leave this one alone.
  result = run({"format", "--check", "--line-width", "100", "."});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(fs::last_write_time(cache_file()), written);
  // The bytes are compared besides the timestamp, so a rewrite that happened to keep the time but
  // changed the contents would also fail.
  EXPECT_EQ(read_whole(cache_file()), bytes);
}

TEST_F(FormatCacheCliTest, ACachedInputIsNotFormattedAgain) {
  // The key of an unformatted text, planted in the cache: a check that
  // consults the cache before formatting takes the file as formatted, which
  // proves that a cache hit skips the formatter. `--no-cache` sees the truth.
  write("a.R", kUnformatted);
  // The last field is the roxygen-markdown flag. It is false because a.R lies outside any package
  // here; the key has to be built from the same three values as the run's, or the lookup would
  // miss.
  const std::uint64_t key = formatter::check::format_cache_key(
      {formatter::check::InputKind::RSource, kUnformatted, false});
  write_whole(cache_file(), formatter::check::encode_cache_file({key}));
  BinaryRun result = run({"format", "--check", "a.R"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(result.out, "");
  result = run({"format", "--check", "--no-cache", "a.R"});
  EXPECT_EQ(result.exit_code, 1);
  // The same text under another roxygen-markdown flag has another key.
  write("pkg/DESCRIPTION", "Package: p\nRoxygen: list(markdown = TRUE)\n");
  // The text equals the one whose key was planted, but the DESCRIPTION above it turns markdown on.
  // The key differs, the lookup misses, and the formatter finds the change.
  write("pkg/R/a.R", kUnformatted);
  result = run({"format", "--check", "pkg/R/a.R"});
  EXPECT_EQ(result.exit_code, 1);
  // A configuration with `cache = false` does not consult it either.
  write("orvex.toml", "cache = false\n");
  result = run({"format", "--check", "a.R"});
  EXPECT_EQ(result.exit_code, 1);
}

// A tree with files that would change: an R file with a directive that
// changes nothing, a DESCRIPTION, and a formatted file.
class WouldChangeCacheCliTest : public FormatCacheCliTest {
protected:
  // Of the four files b.R alone is already formatted. The tests below count on this: three stored
  // changes, and four files answered from the cache. The directive in R/a.R surrounds `z <- 1`,
  // which formatting leaves alone anyway.
  void write_tree() const {
    write("R/a.R", "f<-function( x ){x}\n# orvex-format off\nz <- 1\n# orvex-format on\n");
    write("R/b.R", kFormatted);
    write("R/c.R", "y<-c( 1,2 )\n");
    write("DESCRIPTION", kDescriptionUnformatted);
  }
  // Outputs of files that would change are kept in a file apart from the keys of formatted ones,
  // so a test can plant or damage one without touching the other.
  [[nodiscard]] fs::path changes_file() const {
    return formatter::check::FormatCache::changes_file_path(Path(cache_),
                                                            formatter::FormatOptions{})
        .fs();
  }
  // Reads the file into `stored_` rather than a local, so an entry that points into those bytes
  // would stay valid until the next call replaces them. A file that does not decode gives an empty
  // list, which the size checks in the tests then report.
  [[nodiscard]] std::vector<formatter::check::ChangeEntry> stored_changes() const {
    stored_ = read_whole(changes_file());
    auto decoded = formatter::check::decode_changes_file(stored_);
    return decoded ? std::move(decoded->entries) : std::vector<formatter::check::ChangeEntry>{};
  }
  // Compares the exit code and both streams, since a cached answer must not be distinguishable
  // from a fresh one. `what` tells which comparison failed, as the failure location is always this
  // function.
  static void expect_same_run(const BinaryRun &got, const BinaryRun &want, std::string_view what) {
    EXPECT_EQ(got.exit_code, want.exit_code) << what;
    EXPECT_EQ(got.out, want.out) << what;
    EXPECT_EQ(got.err, want.err) << what;
  }
  // Mutable because `stored_changes` is const yet refills it on each call.
  mutable std::string stored_;
};

TEST_F(WouldChangeCacheCliTest, ASecondCheckOfUnformattedFilesIsAnsweredFromTheCache) {
  write_tree();
  const std::map<std::string, std::string> debug = {{"ORVEX_LOG", "orvex::formatter::check=debug"}};
  // The three modes print the same result as diffs, as a short list and in colour, so the cached
  // output must serve each form and not just replay the text of an earlier run.
  for (const std::vector<std::string> &mode :
       {std::vector<std::string>{"format", "--check", "."},
        std::vector<std::string>{"--quiet", "format", "--check", "."},
        std::vector<std::string>{"--color", "always", "format", "--check", "."}}) {
    // Each mode starts with no cache. Otherwise its first run would be answered from the entries
    // the previous mode stored, and the path that fills the cache would be tested once only.
    fs::remove_all(cache_);
    std::vector<std::string> uncached = mode;
    // Puts the flag before the last argument, the path `.`, so that each mode is otherwise run
    // with the same arguments in the same order.
    uncached.insert(uncached.end() - 1, "--no-cache");
    const BinaryRun expected = run(uncached);
    EXPECT_EQ(expected.exit_code, 1) << expected.err;
    const BinaryRun first = run(mode);
    expect_same_run(first, expected, "first run");
    ASSERT_TRUE(fs::exists(changes_file()));
    EXPECT_EQ(stored_changes().size(), 3U); // a.R, c.R and the DESCRIPTION
    const auto written = fs::last_write_time(changes_file());
    const BinaryRun second = run(mode);
    expect_same_run(second, expected, "second run");
    // Nothing new: nothing is written again.
    EXPECT_EQ(fs::last_write_time(changes_file()), written);
    // The logged run is separate from the second one because its debug lines go to standard error,
    // where they would break the exact comparison.
    const BinaryRun logged = run(mode, std::nullopt, debug);
    // Four answers from two sources: three from the stored changes and one, b.R, from the keys of
    // formatted files.
    EXPECT_NE(logged.err.find("4 of 4 file(s) answered from the format cache"), std::string::npos)
        << logged.err;
  }
  // The directive that changes nothing in a changed file is reported from
  // the cache too.
  EXPECT_NE(run({"format", "--check", "."}).out.find("R/a.R:2:1: outdated format directive"),
            std::string::npos);
}

TEST_F(WouldChangeCacheCliTest, ACheckAnswersFromTheStoredOutputWithoutFormatting) {
  // An entry planted for c.R's text with another output: the check that
  // trusts the entry prints its diff, which proves that the formatter did not
  // run. Writing and verifying never read the cache.
  const std::string text = "y<-c( 1,2 )\n";
  write("R/c.R", text);
  formatter::check::ChangeEntry entry;
  entry.key =
      formatter::check::format_cache_key({formatter::check::InputKind::RSource, text, false});
  // Length and check hash are taken from the same text as the key, so the planted entry agrees
  // with c.R in all it says about the input. Its output alone is made up.
  entry.input_length = text.size();
  entry.input_check = formatter::check::input_check_hash(text);
  entry.formatted_text = "planted <- TRUE\n";
  write_whole(changes_file(), formatter::check::encode_changes_file(1, {&entry, 1}));
  BinaryRun result = run({"format", "--check", "R/c.R"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("+planted <- TRUE"), std::string::npos) << result.out;
  result = run({"format", "--verify", "R/c.R"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  result = run({"format", "R/c.R"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The formatter's real output, not the planted line, ends up in the file. Had writing taken the
  // stored entry, the file would now hold `planted <- TRUE`.
  EXPECT_EQ(read("R/c.R"), "y <- c(1, 2)\n");
}

TEST_F(WouldChangeCacheCliTest, ChangedFilesAndSettingsMissAndStaleEntriesGo) {
  write_tree();
  ASSERT_EQ(run({"format", "--check", "."}).exit_code, 1);
  ASSERT_EQ(stored_changes().size(), 3U);

  // Another width: another file, the same output as without a cache.
  const BinaryRun wide = run({"format", "--check", "--line-width", "100", "."});
  // The reference is computed with the same width but no cache, so an answer taken from the
  // entries of the default width would show as a difference.
  const BinaryRun wide_uncached =
      run({"format", "--check", "--no-cache", "--line-width", "100", "."});
  expect_same_run(wide, wide_uncached, "other width");
  // The path depends on the options, so this value must describe the same settings as the run,
  // with 100 for the `--line-width` given above. If a default changes, this has to follow, or the
  // check looks for another file.
  EXPECT_TRUE(fs::exists(formatter::check::FormatCache::changes_file_path(
                             Path(cache_), formatter::FormatOptions{100, 2, {}, true})
                             .fs()));

  // c.R edited: its new text is formatted, and the entry of its old text
  // goes.
  write("R/c.R", "y<-c( 1,2,3 )\n");
  const BinaryRun edited = run({"format", "--check", "."});
  expect_same_run(edited, run({"format", "--check", "--no-cache", "."}), "edited file");
  EXPECT_NE(edited.out.find("+y <- c(1, 2, 3)"), std::string::npos) << edited.out;
  std::vector<formatter::check::ChangeEntry> entries = stored_changes();
  // Still three: the entry for the new text of c.R takes the place of the old one. The size alone
  // would not tell which of the two was kept, so the loop below looks for the old key.
  EXPECT_EQ(entries.size(), 3U);
  const std::uint64_t old_key = formatter::check::format_cache_key(
      {formatter::check::InputKind::RSource, "y<-c( 1,2 )\n", false});
  for (const auto &entry : entries) {
    EXPECT_NE(entry.key, old_key);
  }
  // Formatted at last: the file's entry goes, and its key is remembered as
  // formatted.
  write("R/c.R", "y <- c(1, 2, 3)\n");
  // The exit code is not looked at because R/a.R and the DESCRIPTION would still change. Their two
  // entries are the ones left in the count below.
  run({"format", "--check", "."});
  EXPECT_EQ(stored_changes().size(), 2U);

  // Under another roxygen-markdown flag the same text is another input.
  write("DESCRIPTION", "Package: foo\nRoxygen: list(markdown = TRUE)\n");
  const BinaryRun markdown = run({"format", "--check", "R/a.R"});
  expect_same_run(markdown, run({"format", "--check", "--no-cache", "R/a.R"}), "markdown flag");
}

TEST_F(WouldChangeCacheCliTest, ADamagedEntryIsFormattedAgain) {
  write_tree();
  // Taken before anything is damaged and without the cache, this is the result that each later run
  // has to reproduce.
  const BinaryRun expected = run({"format", "--check", "--no-cache", "."});
  ASSERT_EQ(run({"format", "--check", "."}).exit_code, 1);
  const std::string bytes = read_whole(changes_file());
  // A byte of a stored output changed: that entry is dropped, the file is
  // formatted and the entry stored again.
  std::string damaged = bytes;
  // Stored outputs appear in the file as plain text, so the output for c.R can be found by
  // searching. The assertion guards the index below, as `npos` would be far out of range.
  const std::size_t at = damaged.find("y <- c(1, 2)");
  ASSERT_NE(at, std::string::npos);
  // Swapping one letter for another keeps every length in the file unchanged, so the damage cannot
  // be noticed from sizes alone.
  damaged[at] = 'Y';
  write_whole(changes_file(), damaged);
  expect_same_run(run({"format", "--check", "."}), expected, "damaged entry");
  // Three entries again means that the dropped one was stored anew; two would mean that it was
  // formatted but not saved.
  EXPECT_EQ(stored_changes().size(), 3U);
  // Cut short, or not a cache at all: the same output.
  for (const std::string &broken :
       {bytes.substr(0, bytes.size() / 2), bytes.substr(0, 5), std::string("garbage")}) {
    // Every round overwrites what the run before it stored, so each broken form meets the check on
    // its own.
    write_whole(changes_file(), broken);
    expect_same_run(run({"format", "--check", "."}), expected, "broken file");
  }
  EXPECT_EQ(stored_changes().size(), 3U);
}

TEST_F(FormatCacheCliTest, SavingRemovesOnlyOtherVersionDirectories) {
  const fs::path format_directory = cache_ / "format";
  // Must name a version other than `kVersion`: if the two were equal, the checks below would want
  // the same directory both gone and present.
  fs::create_directories(format_directory / "0.24.0");
  write_whole(format_directory / "0.24.0" / "old.leb128", "x");
  // `backup` is a directory without a version for a name and notes.txt is no directory at all.
  // Both must survive, so the clean-up may not simply empty the folder.
  fs::create_directories(format_directory / "backup");
  write_whole(format_directory / "notes.txt", "keep");
  // A formatted file gives the run a key to save, and the clean-up happens as part of saving.
  write("a.R", kFormatted);
  const BinaryRun result = run({"format", "--check", "a.R"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(fs::exists(format_directory / "0.24.0"));
  EXPECT_TRUE(fs::exists(format_directory / "backup"));
  EXPECT_TRUE(fs::exists(format_directory / "notes.txt"));
  EXPECT_TRUE(fs::exists(format_directory / std::string(kVersion)));
}

TEST_F(FormatCacheCliTest, AFileWithAnOutdatedDirectiveIsReportedOnEveryRun) {
  write("a.R", "# orvex-format skip-file\nx <- 1\n");
  // The second run is the one that matters: a key stored by the first would answer the file as
  // formatted and lose the report.
  for (int run_number = 0; run_number < 2; ++run_number) {
    const BinaryRun result = run({"format", "--check", "a.R"});
    // The text itself would not change, yet the exit code is 1, so an outdated directive alone
    // fails a check.
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.out, "a.R:1:1: outdated format directive\n"
                          "  = help: the formatter produces the same output without this "
                          "directive\n");
  }
  // The text is in its final form but its key is not stored, which keeps the report coming back.
  EXPECT_FALSE(fs::exists(cache_file()));
}

// Runs the R script `script` and returns its exit status with its output.
std::pair<int, std::string> run_r_script(const fs::path &script) {
  // `--vanilla` keeps the user's R profile and saved workspace out of the run, and `2>&1` brings
  // R's error messages into the output that a failed check prints.
  const std::string command = "Rscript --vanilla '" + script.string() + "' 2>&1";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return {-1, "popen failed"};
  }
  std::string output;
  char buffer[4096];
  // `fread` returns 0 at the end of the output, which ends the loop. The count goes to `append`
  // because the buffer has no terminating null and the last read is usually short.
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    output.append(buffer, n);
  }
  // `pclose` waits for the script and gives its wait status, not the plain exit code: on Linux an
  // exit with 1 comes back as 256. Compare it with 0 only, as the callers do.
  return {::pclose(pipe), output};
}

// The script's checks read the trees R keeps of quoted code, formulas and
// the captured argument of a function of the file (`e[[4]]` of a quoted
// loop is its body, `body()` of a function made from quoted code its
// braces): they hold before formatting and, since the formatter keeps those
// trees, after it too, while the code around them is reformatted.
TEST_F(FormatCliTest, QuotedCodeKeepsTheTreeRReadsFromIt) {
  if (std::system("command -v Rscript > /dev/null 2>&1") != 0) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  const fs::path fixture = fs::path(ORVEX_SOURCE_DIR) / "tests/fixtures/quoted_code/checks.R";
  const std::string original = read_whole(fixture);
  // The checks run on a copy, so formatting in place leaves the fixture in the source tree as it
  // is.
  write("checks.R", original);
  const auto before = run_r_script(root_ / "checks.R");
  // If the script failed before formatting, the run after it would say nothing about the
  // formatter, so the test ends here.
  ASSERT_EQ(before.first, 0) << before.second;

  // Verification comes before the rewrite, while the file still holds the original layout and
  // there is something to reformat.
  const BinaryRun verified = run({"format", "--verify", "checks.R"});
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  const BinaryRun formatted = run({"format", "checks.R"});
  ASSERT_EQ(formatted.exit_code, 0) << formatted.err;
  const std::string output = read("checks.R");
  // Guards against an empty proof: if nothing had been reformatted, the script would pass
  // afterwards without testing anything.
  EXPECT_NE(output, original);
  // The quoted loop must keep its bare body. Braces around `NULL` would make `e[[4]]` a call to
  // `{` and change what the script reads.
  EXPECT_NE(output.find("e1 <- quote(for (x in y) NULL)\n"), std::string::npos) << output;
  EXPECT_NE(output.find("g <- function() 1\n"), std::string::npos) << output;

  const auto after = run_r_script(root_ / "checks.R");
  EXPECT_EQ(after.first, 0) << after.second << output;
}

} // namespace
} // namespace orvex::cli
