// Temporary directory trees, environment isolation and small file helpers
// for the configuration and discovery tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/config/config_error.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::config {

// Failures show the display text rather than bytes.
inline void PrintTo(const ConfigError &error, std::ostream *out) {
  *out << display_config_error(error);
}

} // namespace orvex::config

namespace orvex::config::testing {

using orvex::testing::TempDir;

/// Sets or unsets environment variables and restores them at the end of
/// the scope.
class ScopedEnvironment {
public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
  ~ScopedEnvironment() {
    for (const auto &[name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void set(const std::string &name, const std::string &value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string &name) {
    save(name);
    ::unsetenv(name.c_str());
  }

private:
  void save(const std::string &name) {
    if (saved_.contains(name)) {
      return;
    }
    const char *value = std::getenv(name.c_str());
    saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

/// Changes the working directory for the scope.
class ScopedWorkingDirectory {
public:
  explicit ScopedWorkingDirectory(const std::string &directory)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory &) = delete;
  ScopedWorkingDirectory &operator=(const ScopedWorkingDirectory &) = delete;
  ~ScopedWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }

private:
  std::filesystem::path saved_;
};

/// A test with its own temporary tree and a home of its own: HOME and
/// XDG_CONFIG_HOME point into the tree, and the variables the code under
/// test reads are unset. Everything is restored afterwards.
class IsolatedTest : public ::testing::Test {
protected:
  IsolatedTest() {
    home_ = tree_.make_directory("home");
    environment_.set("HOME", home_);
    environment_.set("XDG_CONFIG_HOME", home_ + "/.config");
    for (const char *name : {"ORVEX_CONFIG", "ORVEX_CACHE_DIR", "XDG_CACHE_HOME", "LOCALAPPDATA",
                             "GIT_DIR", "GIT_WORK_TREE"}) {
      environment_.unset(name);
    }
  }

  TempDir tree_;
  std::string home_;
  ScopedEnvironment environment_;
};

} // namespace orvex::config::testing
