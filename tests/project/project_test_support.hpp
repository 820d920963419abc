// What the project tests share: where the fixture projects are, and writing
// a file of a scratch project.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace orvex::project::testing {

/// The fixture projects, `tests/fixtures/projects/<name>/`.
inline const std::filesystem::path kFixtures =
    std::filesystem::path(ORVEX_SOURCE_DIR) / "tests" / "fixtures" / "projects";

/// Writes `text` to `path`, creating its directories.
inline void write(const std::filesystem::path &path, const std::string &text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

} // namespace orvex::project::testing
