// The process runner: arguments reach the program untouched, standard
// input is closed, output is captured apart from standard error, and a
// program that outlives its time limit is stopped with what it started.
#include "src/rindex/process.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

using orvex::testing::TempDir;
using namespace std::chrono_literals;

// A shell script made executable; the test suite runs on Linux, where
// /bin/sh is always there.
Path write_script(const TempDir &directory, std::string_view name, std::string_view body) {
  // The first line lets the kernel start the file directly through /bin/sh, and the mode set below
  // is needed for that: without an execute bit the start fails with "Permission denied", as a
  // later test shows.
  const std::string path = directory.write(name, "#!/bin/sh\n" + std::string(body));
  ::chmod(path.c_str(), 0755);
  return Path(path);
}

TEST(RunProcess, CapturesOutputExitStatusAndStandardErrorApart) {
  struct Case {
    const char *name;
    std::string_view body;
    std::optional<int> exit_status;
    std::string_view output;
    std::string_view error;
  };
  // The doubled backslash reaches printf as \n, so the first output has a newline in the middle
  // and none at the end. $$ is the shell's own process id, so that script dies by signal and has
  // no exit status. In the last case cat must meet the end of its input at once; with an inherited
  // terminal it would wait.
  const Case cases[] = {
      {"success", "printf 'a\\nb'\n", 0, "a\nb", ""},
      {"failure", "echo out; echo err >&2; exit 3\n", 3, "out\n", "err\n"},
      {"killed by a signal", "kill -9 $$\n", std::nullopt, "", ""},
      {"standard input is closed", "cat; echo done\n", 0, "done\n", ""},
  };
  TempDir directory;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProcessRequest request;
    request.program = write_script(directory, "script", c.body);
    const Result<ProcessOutput> output = run_process(request);
    ASSERT_TRUE(output.has_value()) << output.error().to_string();
    EXPECT_EQ(output->exit_status, c.exit_status);
    // An empty optional never equals 0, so a program killed by a signal does not count as
    // succeeded.
    EXPECT_EQ(output->succeeded(), c.exit_status == 0);
    EXPECT_EQ(output->standard_output, c.output);
    EXPECT_EQ(output->standard_error, c.error);
  }
}

TEST(RunProcess, ArgumentsAreNeverReadByAShell) {
  TempDir directory;
  ProcessRequest request;
  request.program =
      write_script(directory, "echo-args", "for a in \"$@\"; do echo \"[$a]\"; done\n");
  // Each value would change if a shell parsed it: a command substitution, a space, quotes, an
  // empty string and a semicolon. The script prints one bracketed line for each argument, so a
  // split, joined or dropped one shows in the output.
  request.arguments = {"$(touch pwned)", "a b", "'q'", "", "x;y"};
  request.working_directory = Path(directory.path());
  const Result<ProcessOutput> output = run_process(request);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->standard_output, "[$(touch pwned)]\n[a b]\n['q']\n[]\n[x;y]\n");
  // The working directory is the temporary one, so this is where the touch would have left its
  // file had the substitution run.
  EXPECT_FALSE(std::filesystem::exists(directory / "pwned"));
}

TEST(RunProcess, EnvironmentChangesAndWorkingDirectory) {
  TempDir directory;
  directory.make_directory("work");
  ::setenv("ORVEX_TEST_INHERITED", "kept", 1);
  ::setenv("ORVEX_TEST_REMOVED", "present", 1);
  ProcessRequest request;
  request.program = write_script(
      directory, "env-script",
      "echo \"$ORVEX_TEST_INHERITED ${ORVEX_TEST_REMOVED-unset} $ORVEX_TEST_SET\"; pwd\n");
  // A name without a value is removed from the program's environment and a name with one is set;
  // others are inherited. The script's ${ORVEX_TEST_REMOVED-unset} prints "unset" only for a
  // variable that does not exist, so one merely emptied would be noticed.
  request.environment = {{"ORVEX_TEST_REMOVED", std::nullopt}, {"ORVEX_TEST_SET", "new value"}};
  request.working_directory = Path(directory / "work");
  const Result<ProcessOutput> output = run_process(request);
  ::unsetenv("ORVEX_TEST_INHERITED");
  ::unsetenv("ORVEX_TEST_REMOVED");
  // Checked only after both variables are gone from the test process, so a failure here does not
  // leave them to later tests.
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->standard_output, "kept unset new value\n" + (directory / "work") + "\n");
}

TEST(RunProcess, AProgramThatCannotStartIsAnError) {
  TempDir directory;
  ProcessRequest request;
  request.program = Path(directory / "R");
  const Result<ProcessOutput> missing = run_process(request);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "R: cannot start: No such file or directory");

  // Same path as before, but now the file exists without an execute bit, so the system's reason
  // changes from a missing file to a denied one. The message begins with the file name, not the
  // whole path.
  directory.write("R", "#!/bin/sh\necho never\n"); // not executable
  const Result<ProcessOutput> refused = run_process(request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "R: cannot start: Permission denied");
}

TEST(RunProcess, AProgramPastItsTimeLimitIsStoppedWithItsChildren) {
  TempDir directory;
  const std::string marker = directory / "child-survived";
  ProcessRequest request;
  // The child sleeps in the background, holding the output pipe; when the
  // group is killed it never gets to write the marker.
  request.program =
      write_script(directory, "R", "(sleep 1; touch '" + marker + "') &\necho started\nsleep 30\n");
  // Well before the child's 1 s sleep ends, so a child that is killed with the group cannot have
  // written the marker yet.
  request.timeout = 300ms;
  const Result<ProcessOutput> output = run_process(request);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().to_string(), "R: no answer within 300 ms; stopped");
  request.program =
      write_script(directory, "wait-for-marker", "sleep 2; test -e '" + marker + "'\n");
  // The request is used again, and the earlier 300 ms would stop this script during its 2 s sleep.
  // That sleep outlasts the child's, so a surviving child would have made the marker by then; test
  // -e exits with 1 when it is absent.
  request.timeout = 10s;
  const Result<ProcessOutput> check = run_process(request);
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->exit_status, 1) << "a child outlived the timeout";
}

TEST(RunProcess, OutputBeyondTheLimitFails) {
  TempDir directory;
  ProcessRequest request;
  request.program = write_script(directory, "R", "yes\n");
  request.max_output_bytes = 1000;
  const Result<ProcessOutput> output = run_process(request);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().to_string(), "R: printed more than 1000 bytes; stopped");
}

TEST(FindProgram, SearchesTheListInOrderForExecutableFiles) {
  TempDir directory;
  directory.make_directory("empty");
  directory.make_directory("first/R"); // a directory, not a program
  directory.write("plain/R", "not executable");
  write_script(directory, "second/R", "");
  write_script(directory, "third/R", "");
  // The entries before second each fail in their own way: no R at all, an R that is a directory,
  // an empty entry, and a file without the execute bit. third would match too, so finding it would
  // mean the order was not kept.
  const std::string list = (directory / "empty") + ":" + (directory / "first") +
                           "::" + (directory / "plain") + ":" + (directory / "second") + ":" +
                           (directory / "third");
  EXPECT_EQ(find_program("R", list), Path(directory / "second/R"));
  EXPECT_FALSE(find_program("R", (directory / "empty") + ":").has_value());
  EXPECT_FALSE(find_program("R", "").has_value());
  // The file second/R does exist under this directory; it is the slash in the name that rules it
  // out, since only plain names are looked up in the list.
  EXPECT_FALSE(find_program("second/R", directory.path()).has_value());
}

TEST(FindProgram, AnEmptyEntryDoesNotMeanTheWorkingDirectory) {
  TempDir directory;
  write_script(directory, "R", "");
  const Path before = std::filesystem::current_path();
  // The shell convention reads an empty PATH entry as the current directory, so the test moves to
  // where an executable R lies; a search that followed it would find that file. The list ":"
  // consists of two empty entries.
  std::filesystem::current_path(directory.path());
  const std::optional<Path> found = find_program("R", ":");
  // Restored before the check, since the working directory belongs to the whole process and later
  // tests would otherwise run in a directory that is about to be removed.
  std::filesystem::current_path(before.fs());
  EXPECT_FALSE(found.has_value());
}

} // namespace
} // namespace orvex::rindex
