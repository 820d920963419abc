// Helpers for in-process runs of the command line: a run with captured
// streams, and scratch directories removed at the end of a test.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "src/cli/console.hpp"
#include "src/cli/run.hpp"

namespace orvex::cli::testing {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

/// Runs `orvex ARGS...` in-process on a captured console.
inline RunResult run_cli(const std::vector<std::string> &args, ConsoleFacts facts = {},
                         const CommandHandlers &handlers = {}) {
  std::vector<const char *> argv = {"orvex"};
  for (const std::string &arg : args) {
    argv.push_back(arg.c_str());
  }
  Console console = Console::captured(facts);
  RunResult result;
  result.exit_code = run(static_cast<int>(argv.size()), argv.data(), console, handlers);
  result.out = console.captured_out();
  result.err = console.captured_err();
  return result;
}

/// A fresh directory under the system's temporary directory, named after
/// the running test, removed when the object goes.
class ScratchDirectory {
public:
  ScratchDirectory() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("orvex_") + info->test_suite_name() + "_" + info->name() + "_" +
                       std::to_string(::getpid());
    for (char &c : name) {
      if (c == '/') {
        c = '_';
      }
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;
  ~ScratchDirectory() {
    std::error_code error;
    // Directories made read-only by a test must be writable to be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
  }

  [[nodiscard]] const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
};

} // namespace orvex::cli::testing
