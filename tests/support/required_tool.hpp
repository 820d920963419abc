// Tests that need a program `make deps` installs (R, bash, zsh, fish,
// elvish). Outside CI a missing program skips the test, so a developer
// machine without it still runs the rest; in CI (the environment variable
// CI is set to anything but "" or "false") it fails, so a broken install can
// never pass as a green run with the test silently skipped.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>

namespace orvex::test {

/// True when this run is a CI run.
inline bool is_ci_run() {
  const char *value = std::getenv("CI");
  return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "false";
}

/// The first executable `name` in a folder of PATH.
inline std::optional<std::filesystem::path> find_on_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const auto candidate = std::filesystem::path(directory.empty() ? "." : directory) / name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

} // namespace orvex::test

/// Ends the current test because a required program is missing: a skip with
/// the message outside CI, a failure in CI. Use it where `GTEST_SKIP()`
/// would stand (it returns from the test function).
#define ORVEX_SKIP_MISSING_TOOL(message)                                                           \
  do {                                                                                             \
    if (::orvex::test::is_ci_run()) {                                                              \
      GTEST_FAIL() << (message) << " (CI runs must have every tool `make deps` installs)";         \
    }                                                                                              \
    GTEST_SKIP() << (message);                                                                     \
  } while (false)
