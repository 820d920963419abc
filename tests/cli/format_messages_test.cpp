// What `orvex format` says, end to end: paths that are neither files nor
// directories, the place of a parse error, output that fails the check a
// rewrite makes (under `--check` too), control characters from file names
// and texts, unreadable subdirectories, and files named twice.
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/binary_support.hpp"
#include "tests/cli/cli_test_support.hpp"

namespace orvex::cli {
namespace {

namespace fs = std::filesystem;
using testing::BinaryRun;
using testing::read_whole;

using FormatMessagesTest = testing::WorkTreeTest;

TEST_F(FormatMessagesTest, APathThatIsNeitherAFileNorADirectorySaysWhatItIs) {
  fs::create_symlink("loop-b.R", root_ / "loop-a.R");
  fs::create_symlink("loop-a.R", root_ / "loop-b.R");
  // path as named, what the message says it is (FIFOs: format_safety_test)
  const std::pair<std::string, std::string> cases[] = {
      {"loop-a.R", "is a symbolic link loop"},
      {"/dev/null", "is a character device"},
  };
  for (const auto &[path, what] : cases) {
    for (const bool check : {false, true}) {
      const BinaryRun result = check ? run({"format", "--check", path}) : run({"format", path});
      SCOPED_TRACE(path + (check ? " --check" : ""));
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.err,
                "error: input path " + path + " " + what + ", not a file or directory\n");
    }
  }
  EXPECT_EQ(run({"format", "missing.R"}).err,
            "error: failed while scanning missing.R: path does not exist\n");
}

TEST_F(FormatMessagesTest, AParseErrorIsNamedByItsPlaceAndTheErrorsAfterItAreCounted) {
  write("one.R", "x <- 1\ny <- f(a,, )\n)\n");
  write("many.R", "x <- 1\n  )\n)\n)\n");
  const BinaryRun one = run({"format", "one.R"});
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_EQ(one.err, "error: failed to format one.R:3:1: unexpected ')'\n"
                     "error: 1 of 1 file(s) could not be formatted\n");
  const BinaryRun many = run({"format", "--check", "many.R"});
  EXPECT_EQ(many.exit_code, 2);
  EXPECT_EQ(many.err, "error: many.R:2:3: failed to format: unexpected ')' (and 2 more errors)\n"
                      "error: 1 of 1 file(s) could not be formatted\n");
  EXPECT_EQ(read_whole(root_ / "one.R"), "x <- 1\ny <- f(a,, )\n)\n");
}

TEST_F(FormatMessagesTest, CheckRefusesOutputThatARewriteWouldRefuse) {
  // The braces the layout adds would nest past the parser's limit, so the
  // formatted output does not parse: no diff, a failure naming the output.
  std::string deeply_nested_ifs = "z <- ";
  for (int i = 0; i < 300; ++i) {
    deeply_nested_ifs += "if (a) ";
  }
  deeply_nested_ifs += "1\n";
  write("deep.R", deeply_nested_ifs);
  const BinaryRun check = run({"format", "--check", "deep.R"});
  EXPECT_EQ(check.exit_code, 2);
  EXPECT_EQ(check.out, "");
  const std::string refusal = "failed to format: formatted output failed verification: the output "
                              "does not parse at line ";
  EXPECT_EQ(check.err.find("error: deep.R: " + refusal), 0u) << check.err;
  EXPECT_TRUE(check.err.ends_with("\nerror: 1 of 1 file(s) could not be formatted\n")) << check.err;
  EXPECT_EQ(check.err.find("would reformat"), std::string::npos);

  const BinaryRun rewrite = run({"format", "deep.R"});
  EXPECT_EQ(rewrite.exit_code, 1);
  EXPECT_EQ(rewrite.err.find("error: failed to format deep.R: formatted output failed "
                             "verification: the output does not parse at line "),
            0u)
      << rewrite.err;
  EXPECT_EQ(read_whole(root_ / "deep.R"), deeply_nested_ifs);
}

TEST_F(FormatMessagesTest, ControlCharactersFromTheInputAreEscaped) {
  const std::string name = "e\x1b[2J.R";
  write(name, "f(\x1b]0;owned\x07)\n");
  write("fine.R", "x<-1\n");
  const std::string shown = "e\\x1b[2J.R";
  const BinaryRun rewrite = run({"format", name});
  EXPECT_EQ(rewrite.exit_code, 1);
  EXPECT_EQ(rewrite.err, "error: failed to format " + shown +
                             ":1:3: unexpected '\\x1b' (and 5 more errors)\n"
                             "error: 1 of 1 file(s) could not be formatted\n");
  const BinaryRun check = run({"format", "--check", name});
  EXPECT_EQ(check.err, "error: " + shown +
                           ":1:3: failed to format: unexpected '\\x1b' (and 5 more errors)\n"
                           "error: 1 of 1 file(s) could not be formatted\n");

  // A path in a diff header is escaped; the lines of the diff are the
  // file's own text.
  const std::string changed = "c\x9b"
                              "1m.R";
  write(changed, "x<-1\n");
  const BinaryRun diff = run({"format", "--check", changed});
  EXPECT_EQ(diff.exit_code, 1);
  EXPECT_EQ(diff.out, "Diff in c\\x9b1m.R:1:\n-x<-1\n+x <- 1\n");
}

// A directory whose path is longer than the system accepts cannot be
// listed, for any user.
TEST_F(FormatMessagesTest, AnUnreadableSubdirectoryIsAWarningAndTheRunFails) {
  write("pkg/a.R", "x<-1\n");
  const std::string name(200, 'd');
  constexpr int kLevels = 24; // 24 * 201 bytes: past the 4096-byte path limit
  std::vector<int> descriptors{::open((root_ / "pkg").c_str(), O_RDONLY | O_DIRECTORY)};
  for (int level = 0; level < kLevels; ++level) {
    ASSERT_EQ(::mkdirat(descriptors.back(), name.c_str(), 0755), 0);
    descriptors.push_back(::openat(descriptors.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(descriptors.back(), 0);
  }
  const BinaryRun check = run({"format", "--check", "pkg"});
  const BinaryRun rewrite = run({"format", "pkg"});
  const std::string formatted = read_whole(root_ / "pkg/a.R");
  // Remove the chain from the bottom up: paths this long cannot be removed
  // by name.
  ::close(descriptors.back());
  descriptors.pop_back();
  while (!descriptors.empty()) {
    ::unlinkat(descriptors.back(), name.c_str(), AT_REMOVEDIR);
    ::close(descriptors.back());
    descriptors.pop_back();
  }
  for (const BinaryRun *result : {&check, &rewrite}) {
    EXPECT_EQ(result->exit_code, 1);
    EXPECT_EQ(result->err.find("warning: could not read directory pkg/" + name + "/"), 0u)
        << result->err;
    EXPECT_TRUE(result->err.ends_with(": File name too long\n")) << result->err;
  }
  EXPECT_EQ(check.out, "Diff in pkg/a.R:1:\n-x<-1\n+x <- 1\n");
  EXPECT_EQ(formatted, "x <- 1\n");
}

TEST_F(FormatMessagesTest, AFileNamedTwiceIsFormattedOnceUnderItsFirstName) {
  write("pkg/R/a.R", "x<-1\n");
  fs::create_directory_symlink("pkg", root_ / "linked");
  // arguments, standard error
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--verbose", "format", "linked", "pkg"},
       "Formatted linked/R/a.R\n1 of 1 file(s) reformatted\n"},
      {{"--verbose", "format", "./pkg/R/a.R", "pkg/R/../R/a.R", "pkg"},
       "Formatted pkg/R/a.R\n1 of 1 file(s) reformatted\n"},
      {{"--verbose", "format", "pkg/R/../R/a.R", "linked/R/a.R"},
       "Formatted pkg/R/../R/a.R\n1 of 1 file(s) reformatted\n"},
  };
  for (const auto &[args, err] : cases) {
    write("pkg/R/a.R", "x<-1\n");
    const BinaryRun result = run(args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, err);
  }
  write("pkg/R/a.R", "x<-1\n");
  const BinaryRun check = run({"format", "--check", "pkg", "linked"});
  EXPECT_EQ(check.out, "Diff in pkg/R/a.R:1:\n-x<-1\n+x <- 1\n");
}

} // namespace
} // namespace orvex::cli
