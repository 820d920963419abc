// The R packages installed on the machine, for tests that read real data:
// the library directories R itself reports, and R run on a script whose
// output a test compares with what it read. Without R these come back
// empty, and the tests skip.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::test {

/// Standard output of `command` run by the shell, or none when it could not
/// run or exited with a failure.
inline std::optional<std::string> command_output(const std::string &command) {
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    out.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return out;
}

inline bool has_r() { return std::system("command -v R > /dev/null 2>&1") == 0; }

/// The lines of `text`, without their line feeds; a last line without one
/// counts too.
inline std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

/// The output of R running `script` (written to a temporary file, so that
/// no quoting is needed), or none when R is absent or fails.
inline std::optional<std::string> r_script_output(const std::string &script) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("orvex_r_script_" + std::to_string(::getpid()) + "_" +
                                      std::to_string(std::hash<std::string>()(script)) + ".R");
  std::ofstream(file) << script;
  auto out = command_output("R --vanilla -s -f '" + file.string() + "' 2>/dev/null");
  std::filesystem::remove(file);
  return out;
}

/// R's library directories, in its search order.
inline std::vector<std::filesystem::path> r_library_paths() {
  std::vector<std::filesystem::path> libraries;
  if (const auto out =
          command_output("R --vanilla -s -e 'cat(.libPaths(), sep=\"\\n\")' 2>/dev/null")) {
    for (const std::string &line : text_lines(*out)) {
      if (!line.empty()) {
        libraries.emplace_back(line);
      }
    }
  }
  return libraries;
}

/// Every installed package directory by name, the first of a name along
/// the library paths winning as in R's search.
inline std::map<std::string, std::filesystem::path> installed_packages() {
  std::map<std::string, std::filesystem::path> packages;
  for (const std::filesystem::path &library : r_library_paths()) {
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(library, error)) {
      if (std::filesystem::is_regular_file(entry.path() / "DESCRIPTION")) {
        packages.emplace(entry.path().filename().string(), entry.path());
      }
    }
  }
  return packages;
}

} // namespace orvex::test
