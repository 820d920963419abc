// A fresh directory under the system's temporary directory for tests that
// need files on disk, removed with everything below it at the end of the
// scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

#include "orvex-base/path.hpp"

namespace orvex::testing {

// The whole content of the file at `path`; empty where it cannot be read.
inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/// `path()` is canonical (links resolved), so paths built from it compare
/// equal to what the code under test canonicalises.
class TempDir {
public:
  TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orvex-test-XXXXXX";
    char *made = ::mkdtemp(pattern.data());
    if (made == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = std::filesystem::canonical(made).string();
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::string &path() const { return path_; }
  [[nodiscard]] std::string operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
  }

  /// Writes `text` to `relative`, creating its directories.
  std::string write(std::string_view relative, std::string_view text) const {
    const std::string file = *this / relative;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    return file;
  }

  std::string make_directory(std::string_view relative) const {
    const std::string directory = *this / relative;
    std::filesystem::create_directories(directory);
    return directory;
  }

  /// A package root: its DESCRIPTION and an R directory.
  std::string make_package(std::string_view relative, std::string_view description) const {
    write(std::string(relative) + "/DESCRIPTION", description);
    return make_directory(std::string(relative) + "/R");
  }

private:
  std::string path_;
};

/// The same directory for code that takes `Path`s.
class PathTempDir {
public:
  [[nodiscard]] Path path() const { return Path(dir_.path()); }
  Path write(const std::string &relative, const std::string &text) const {
    return Path(dir_.write(relative, text));
  }
  Path make_directory(const std::string &relative) const {
    return Path(dir_.make_directory(relative));
  }

private:
  TempDir dir_;
};

} // namespace orvex::testing
