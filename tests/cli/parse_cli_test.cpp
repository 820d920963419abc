// End-to-end runs of `orvex parse`: input choice, tree dump, diagnostics on
// standard error, `--quiet`, `--verify` and the exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Tests put an input file into a scratch directory, give the shell a command line for the built
// binary and check the exit code and the two output streams. The fixture makes the directory
// before the test body and removes it after, so files live no longer than their test. A
// `RunResult` owns copies of the streams, so a second `run` may overwrite the capture files
// without changing an earlier result.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, just like an empty file. Binary mode
// keeps `\r\n` and stray bytes as they are.
std::string read_all(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ParseCli : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart, and the test name does
    // so for tests within one process.
    dir_ = fs::temp_directory_path() /
           ("orvex_parse_cli_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string &name, const std::string &text) {
    const fs::path path = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the binary reads it. An existing file of that name is replaced.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Runs the binary through the shell with `stdin_spec` as its redirection
  // of standard input ("< file", or "< /dev/null").
  RunResult run(const std::string &arguments, const std::string &stdin_spec = "< /dev/null") {
    const std::string binary = std::string(ORVEX_BINARY_DIR) + "/orvex";
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    // The paths added here get single quotes, but `arguments` goes in as it is: callers quote
    // their own paths, and no path may contain a single quote.
    const std::string command = "'" + binary + "' " + arguments + " " + stdin_spec + " > '" +
                                out.string() + "' 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    RunResult result;
    // `std::system` returns a wait status, not the exit code itself, so it has to be decoded. -1
    // marks a command that did not exit normally.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_all(out);
    result.err = read_all(err);
    return result;
  }

  fs::path dir_;
};

TEST_F(ParseCli, PrintsTheDumpAndAnEmptyLine) {
  const fs::path file = write("a.R", "x <- 1\n");
  const RunResult result = run("parse '" + file.string() + "'");
  EXPECT_EQ(result.exit_code, 0);
  // Ranges are byte offsets with the end left out: `<-` fills bytes 2 and 3 and prints as 2..4.
  // The line feed hangs under the root, not under the assignment, and the last "\n" is the empty
  // line after the dump.
  EXPECT_EQ(result.out, "ROOT@0..7\n"
                        "  ASSIGNMENT_EXPR@0..6\n"
                        "    IDENT@0..1 \"x\"\n"
                        "    WHITESPACE@1..2 \" \"\n"
                        "    ASSIGN_LEFT@2..4 \"<-\"\n"
                        "    WHITESPACE@4..5 \" \"\n"
                        "    INT@5..6 \"1\"\n"
                        "  NEWLINE@6..7 \"\\n\"\n"
                        "\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(ParseCli, ReadsStandardInputWithoutAPathOrWithADash) {
  const fs::path file = write("a.R", "f(x)");
  for (const std::string &arguments : {std::string("parse"), std::string("parse -")}) {
    const RunResult result = run(arguments, "< '" + file.string() + "'");
    EXPECT_EQ(result.exit_code, 0) << arguments;
    EXPECT_EQ(result.out.rfind("ROOT@0..4\n  CALL_EXPR@0..4\n", 0), 0U) << arguments;
  }
}

TEST_F(ParseCli, ParseErrorsGoToStandardErrorWithExitCodeOne) {
  const fs::path file = write("bad.R", "x y\n");
  const RunResult result = run("parse '" + file.string() + "'");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "error[2..3]: expected a newline or ';' between statements\n");
  // The tree is still dumped to standard output when there are errors.
  EXPECT_FALSE(result.out.empty());
}

TEST_F(ParseCli, QuietPrintsOnlyTheDiagnostics) {
  const fs::path file = write("bad.R", "f(a b)\n(1\n");
  const RunResult result = run("parse --quiet '" + file.string() + "'");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  // Byte 4 is the `b` in `f(a b)`. The second line starts at byte 7, so 7..8 is the unclosed `(`
  // itself. Both errors come from one run, as parsing goes on after the first.
  EXPECT_EQ(result.err, "error[4..5]: expected ',' between arguments\n"
                        "error[7..8]: expected ')'\n");
}

TEST_F(ParseCli, VerifyPassesOnCleanInputAndIsSkippedOnErrors) {
  const fs::path clean = write("clean.R", "x <- function(a) {\r\n  a\r\n}\r\n");
  RunResult result = run("parse --quiet --verify '" + clean.string() + "'");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  const fs::path bad = write("bad.R", "x y");
  result = run("parse --verify --quiet '" + bad.string() + "'");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "error[2..3]: expected a newline or ';' between statements\n");
}

TEST_F(ParseCli, LongTokensAreCutInTheDump) {
  const fs::path file =
      write("long.R", "\"" + std::string(23, 'a') + "\"\n\"" + std::string(22, 'b') + "\"\n");
  const RunResult result = run("parse '" + file.string() + "'");
  EXPECT_EQ(result.exit_code, 0);
  // 25 bytes: cut to 21 bytes and " ..."; 24 bytes: printed whole.
  EXPECT_NE(result.out.find("STRING@0..25 \"\\\"" + std::string(20, 'a') + " ...\""),
            std::string::npos);
  EXPECT_NE(result.out.find("STRING@26..50 \"\\\"" + std::string(22, 'b') + "\\\"\""),
            std::string::npos);
}

TEST_F(ParseCli, UnreadableInputExitsWithTwo) {
  RunResult result = run("parse '" + (dir_ / "missing.R").string() + "'");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err.rfind("error: ", 0), 0U);
  EXPECT_EQ(result.out, "");

  const fs::path latin1 = write("latin1.R", "x <- \"caf\xE9\"\n");
  result = run("parse '" + latin1.string() + "'");
  EXPECT_EQ(result.exit_code, 2);
  // `x <- "caf` fills bytes 0 to 8, so the lone 0xE9 is at offset 9. It would need continuation
  // bytes after it to be UTF-8, but a quote follows.
  EXPECT_EQ(result.err, "error: " + latin1.string() +
                            ": stream did not contain valid UTF-8 (first invalid byte at line 1, "
                            "byte offset 9)\n");
}

TEST_F(ParseCli, ListsAHundredErrorsAndCountsTheRest) {
  // count of errors in the file, last lines of standard error
  const std::pair<int, std::string> cases[] = {
      {100, "error[198..199]: unexpected ')'\n"},
      {101, "error[198..199]: unexpected ')'\n… and 1 more error\n"},
      {150, "error[198..199]: unexpected ')'\n… and 50 more errors\n"},
  };
  for (const auto &[count, tail] : cases) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      // Each error takes two bytes, so the 100th `)` is at byte 198 in every case and is the last
      // one listed. With 150 errors, 50 are left for the closing line, which makes 101 lines in
      // all.
      text += ")\n";
    }
    const fs::path file = write("many.R", text);
    const RunResult result = run("parse --quiet '" + file.string() + "'");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.ends_with(tail)) << count;
    const auto lines = std::count(result.err.begin(), result.err.end(), '\n');
    EXPECT_EQ(lines, count > 100 ? 101 : 100) << count;
  }
}

TEST_F(ParseCli, ControlCharactersInMessagesAreEscaped) {
  const fs::path file = write("esc.R", "f(\x07)\nx \xc2\x9b y\n");
  const RunResult result = run("parse --quiet '" + file.string() + "'");
  EXPECT_EQ(result.exit_code, 1);
  // The bytes C2 9B are one character, U+009B, so its range is two bytes wide (7..9) and its
  // escape names the code point, not the bytes.
  EXPECT_EQ(result.err, "error[2..3]: unexpected '\\x07'\nerror[7..9]: unexpected '\\u{9b}'\n");
}

TEST_F(ParseCli, NoPathAtATerminalIsAUsageError) {
  // A pseudo-terminal is not available everywhere; `script` gives one when
  // it is installed.
  if (std::system("command -v script > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no `script` to run the binary at a terminal";
  }
  const std::string binary = std::string(ORVEX_BINARY_DIR) + "/orvex";
  const fs::path log = dir_ / "typescript";
  // --color never: at a terminal the report would otherwise be coloured.
  const std::string command = "script -qec \"'" + binary +
                              "' --color never parse; echo exit=\\$?\" '" + log.string() +
                              "' < /dev/null > /dev/null 2>&1";
  // This status is that of the final `echo`, so 0 only says that the session ran. The exit code of
  // the binary is read from the `exit=` text in the transcript; `\$?` keeps the outer shell from
  // expanding it too early.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string transcript = read_all(log);
  EXPECT_NE(transcript.find("error: no input path; pass a file to parse, or `-` to read from "
                            "stdin"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("Usage: orvex parse [OPTIONS] [FILE]"), std::string::npos);
  EXPECT_NE(transcript.find("exit=2"), std::string::npos) << transcript;
}

TEST_F(ParseCli, UnknownArgumentsAreUsageErrors) {
  const RunResult result = run("parse --bogus");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "error: unexpected argument '--bogus' found\n\n"
                        "Usage: orvex parse [OPTIONS] [FILE]\n\n"
                        "For more information, try '--help'.\n");
}

TEST_F(ParseCli, VersionAndHelpStillWork) {
  RunResult result = run("--version");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.rfind("orvex ", 0), 0U);
  result = run("parse --help");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("Usage: orvex parse"), std::string::npos);
  result = run("nonsense");
  EXPECT_EQ(result.exit_code, 2);
}

} // namespace
