// Killing `orvex format` while it rewrites files never leaves a truncated or
// partly written file: every file holds either its old text or its whole
// formatted text, because each rewrite goes to a temporary file that is then
// renamed over the original. SIGTERM, SIGINT and SIGHUP also remove the
// temporary files of the rewrites under way, and a signal that lands just
// after the new file is swapped in never removes an edit that the check of
// the old file is about to put back.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/temporary_files.hpp"
#include "tests/cli/binary_support.hpp"
#include "tests/cli/cli_test_support.hpp"

namespace orvex::cli {
namespace {

namespace fs = std::filesystem;
using testing::BinaryOptions;
using testing::read_whole;
using testing::ScratchDirectory;
using testing::write_whole;

constexpr int kFiles = 24;

// About 20 KB of R that the formatter changes on every line.
std::string unformatted_source() {
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text += "value_" + std::to_string(i) + "<-compute(alpha=" + std::to_string(i) + ",beta=2)\n";
  }
  return text;
}

void reset_tree(const fs::path &directory, const std::string &text) {
  fs::remove_all(directory);
  for (int i = 0; i < kFiles; ++i) {
    write_whole(directory / ("file_" + std::to_string(i) + ".R"), text);
  }
}

TEST(FormatKillTest, AKilledRunLeavesEveryFileWholeOldOrWholeNew) {
  ScratchDirectory scratch;
  fs::create_directories(scratch.path() / ".git");
  const std::string original = unformatted_source();
  BinaryOptions options;
  options.working_directory = scratch.path();
  options.stdin_text = original;
  const testing::BinaryRun formatted_run = testing::run_orvex({"format", "-"}, options);
  ASSERT_EQ(formatted_run.exit_code, 0) << formatted_run.err;
  const std::string formatted = formatted_run.out;
  ASSERT_NE(formatted, original);
  options.stdin_text.reset();

  // How long a whole run takes, so that the kills land inside one.
  const fs::path tree = scratch.path() / "tree";
  reset_tree(tree, original);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(testing::run_orvex({"format", "tree"}, options).exit_code, 0);
  const auto whole_run = std::chrono::steady_clock::now() - started;

  const fs::path out_file = scratch.path() / "out.txt";
  const fs::path err_file = scratch.path() / "err.txt";
  for (int tenth = 2; tenth <= 8; tenth += 2) {
    reset_tree(tree, original);
    const pid_t pid = testing::start_orvex({"format", "tree"}, options, out_file, err_file);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(whole_run * tenth / 10);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    int rewritten = 0;
    for (int i = 0; i < kFiles; ++i) {
      const fs::path file = tree / ("file_" + std::to_string(i) + ".R");
      const std::string text = read_whole(file);
      EXPECT_TRUE(text == original || text == formatted)
          << file << " holds " << text.size() << " bytes after a kill at " << tenth << "/10";
      rewritten += text == formatted ? 1 : 0;
    }
    // Whatever else a kill leaves behind is a hidden temporary file, which
    // no later run takes for an R file.
    for (const auto &entry : fs::directory_iterator(tree)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.starts_with("file_") || name.starts_with(".file_")) << name;
    }
    RecordProperty("rewritten_at_" + std::to_string(tenth), rewritten);
  }
}

TEST(FormatKillTest, TerminationSignalsRemoveTheTemporaryFilesOfRewrites) {
  ScratchDirectory scratch;
  fs::create_directories(scratch.path() / ".git");
  const std::string original = unformatted_source();
  BinaryOptions options;
  options.working_directory = scratch.path();
  const fs::path tree = scratch.path() / "tree";
  const fs::path out_file = scratch.path() / "out.txt";
  const fs::path err_file = scratch.path() / "err.txt";
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    reset_tree(tree, original);
    const int watch_fd = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch_fd, 0);
    ASSERT_GE(::inotify_add_watch(watch_fd, tree.c_str(), IN_CREATE), 0);
    const pid_t pid = testing::start_orvex({"format", "tree"}, options, out_file, err_file);
    ASSERT_GT(pid, 0);
    // The signal goes as soon as the first temporary file exists, so it
    // lands while rewrites are under way; the minute only guards a run
    // that never writes.
    bool created = false;
    alignas(inotify_event) char buffer[4096];
    while (!created) {
      pollfd ready{watch_fd, POLLIN, 0};
      if (::poll(&ready, 1, 60'000) <= 0) {
        break;
      }
      const ssize_t n = ::read(watch_fd, buffer, sizeof buffer);
      for (ssize_t offset = 0; offset < n && !created;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
        created = event->len > 0 && is_temporary_file_name(event->name);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    ::kill(pid, signal_number);
    ::close(watch_fd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(created) << "no rewrite began";
    // It dies of the signal, as a program without a handler would.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    for (const auto &entry : fs::directory_iterator(tree)) {
      EXPECT_FALSE(is_temporary_file_name(entry.path().filename().string()))
          << entry.path() << " left after signal " << signal_number;
    }
  }
}

// The copy of the program with the rewrite-step hook sends the signal to
// itself once the names are exchanged and before the old file is checked;
// with an edit appended after the last check, that old file holds the edit
// that must go back under the file's name.
TEST(FormatKillTest, ASignalBetweenTheExchangeAndItsCheckLosesNoEdit) {
  ScratchDirectory scratch;
  fs::create_directories(scratch.path() / ".git");
  BinaryOptions options;
  options.working_directory = scratch.path();
  options.program = testing::step_hooked_binary();
  const std::string edit = "# saved by an editor meanwhile\n";
  // Legend: the command, the file's text, its text once rewritten.
  const struct {
    std::vector<std::string> args;
    std::string text;
    std::string rewritten;
  } commands[] = {
      {{"format", "a.R"}, "x<-1\n", "x <- 1\n"},
      {{"lint", "--fix", "a.R"}, "while (TRUE) break\n", "repeat break\n"},
  };
  for (const auto &command : commands) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      for (const bool edited : {true, false}) {
        SCOPED_TRACE(command.args[0] + " signal " + std::to_string(signal_number) +
                     (edited ? " after an edit" : ""));
        write_whole(scratch.path() / "a.R", command.text);
        options.environment = {{"ORVEX_TEST_SIGNAL_AFTER_EXCHANGE", std::to_string(signal_number)}};
        if (edited) {
          options.environment.emplace("ORVEX_TEST_EDIT_BEFORE_EXCHANGE", edit);
        }
        const testing::BinaryRun run = testing::run_orvex(command.args, options);
        // It still dies of the signal, once the check is done.
        EXPECT_EQ(run.signal, signal_number) << run.exit_code << " " << run.err;
        EXPECT_EQ(read_whole(scratch.path() / "a.R"),
                  edited ? command.text + edit : command.rewritten);
        for (const auto &entry : fs::directory_iterator(scratch.path())) {
          EXPECT_FALSE(is_temporary_file_name(entry.path().filename().string()))
              << entry.path() << " left behind";
        }
      }
    }
  }
}

} // namespace
} // namespace orvex::cli
