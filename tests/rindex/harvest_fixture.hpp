// Installed packages made on disk for the harvest's tests: a library
// directory with package directories holding a DESCRIPTION, optionally a
// NAMESPACE, a code database and a data database, written as R writes them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tests/support/rds_writer.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::rindex::test_fixture {

namespace rds = orvex::test::rds;

/// One package to write.
struct FakePackage {
  std::string name;
  std::string version = "1.0";
  /// The whole DESCRIPTION; by default one naming `name` and `version`.
  std::optional<std::string> description = std::nullopt;
  std::optional<std::string> namespace_file = std::nullopt;
  /// Objects of the code database `R/<name>.rdx`; none writes no database.
  std::optional<std::vector<std::pair<std::string, rds::Node>>> code = std::nullopt;
  /// Objects of `data/Rdata.rdx`.
  std::optional<std::vector<std::pair<std::string, rds::Node>>> data = std::nullopt;
};

inline void write_database(const std::filesystem::path &stem,
                           const std::vector<std::pair<std::string, rds::Node>> &objects) {
  std::filesystem::create_directories(stem.parent_path());
  std::vector<std::pair<std::string, std::string>> serialized;
  for (const auto &[name, node] : objects) {
    serialized.emplace_back(name, rds::serialize(node));
  }
  rds::write_lazy_load_db(stem, serialized);
}

/// Writes `package` into `library` (a directory under `dir`) and returns
/// the package directory.
inline std::string write_package(const testing::TempDir &dir, std::string_view library,
                                 const FakePackage &package) {
  const std::string relative = fmt::format("{}/{}", library, package.name);
  dir.write(relative + "/DESCRIPTION",
            package.description.value_or(fmt::format(
                "Package: {}\nVersion: {}\nTitle: The {} package\nBuilt: R 4.2.2; ; 2023-01-01; "
                "unix\n",
                package.name, package.version, package.name)));
  if (package.namespace_file) {
    dir.write(relative + "/NAMESPACE", *package.namespace_file);
  }
  const std::filesystem::path root = dir / relative;
  if (package.code) {
    write_database(root / "R" / package.name, *package.code);
  }
  if (package.data) {
    write_database(root / "data" / "Rdata", *package.data);
  }
  return root.string();
}

/// A closure over the global environment with the given formals and body.
inline rds::Node closure(std::vector<std::pair<std::string, rds::Node>> formals,
                         rds::Node body = rds::Node::null()) {
  return rds::Node::closure(rds::Node::global_env(),
                            formals.empty() ? rds::Node::null()
                                            : rds::Node::pairlist(std::move(formals)),
                            std::move(body));
}

inline rds::Node missing_arg() { return rds::Node::special(rds::code::kMissingArg); }

} // namespace orvex::rindex::test_fixture
