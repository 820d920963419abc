// Real DESCRIPTION files: those of the R packages installed on this machine
// (skipped when R or its library is not found), and copies of a few tricky
// ones under tests/description/data/installed/ so that the check also runs
// without R. Each must format without error, format to itself, keep every
// field and value, keep its comment lines, and come out as one record
// without a blank line; one that declares another encoding than UTF-8 is
// left unformatted for that reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <stdio.h>

#include "tests/description/description_test_support.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::formatter::description {
namespace {

namespace fs = std::filesystem;
using testing::check_description;
using testing::read_bytes;

TEST(DescriptionInstalled, CopiesOfInstalledFilesKeepTheirContents) {
  const fs::path dir = fs::path(ORVEX_SOURCE_DIR) / "tests/description/data/installed";
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".DESCRIPTION") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const fs::path &file : files) {
    SCOPED_TRACE(file.string());
    check_description(read_bytes(file));
  }
}

// The library folders R reports, or none when R cannot be run.
std::vector<fs::path> r_library_paths() {
  if (std::system("command -v Rscript > /dev/null 2>&1") != 0) {
    return {};
  }
  FILE *pipe = ::popen("Rscript --vanilla -e 'cat(.libPaths(), sep = \"\\n\")' 2>/dev/null", "r");
  if (pipe == nullptr) {
    return {};
  }
  std::string output;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), n);
  }
  if (::pclose(pipe) != 0) {
    return {};
  }
  std::vector<fs::path> paths;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) {
      paths.emplace_back(line);
    }
  }
  return paths;
}

TEST(DescriptionInstalled, EveryInstalledDescriptionKeepsItsContents) {
  std::vector<fs::path> files;
  for (const fs::path &library : r_library_paths()) {
    std::error_code ignored;
    for (const auto &package : fs::directory_iterator(library, ignored)) {
      const fs::path description = package.path() / "DESCRIPTION";
      if (fs::is_regular_file(description, ignored)) {
        files.push_back(description);
      }
    }
  }
  if (files.empty()) {
    ORVEX_SKIP_MISSING_TOOL("no installed R library was found");
  }
  std::sort(files.begin(), files.end());
  for (const fs::path &file : files) {
    SCOPED_TRACE(file.string());
    const std::string text = read_bytes(file);
    // A file that declares another encoding than UTF-8 (`Encoding: latin1`)
    // is left as it is, by design, and says so.
    const auto formatted = format_description(text, FormatOptions{});
    if (!formatted) {
      const auto *left =
          std::get_if<DescriptionFormatError::LeftUnformatted>(&formatted.error().value);
      if (left != nullptr &&
          std::holds_alternative<dcf::UnformattedReason::NonUtf8Encoding>(left->reason.reason)) {
        continue;
      }
    }
    check_description(text);
  }
}

} // namespace
} // namespace orvex::formatter::description
