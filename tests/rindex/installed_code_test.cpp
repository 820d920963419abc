// The code databases of every package installed on the machine, base
// packages included: every variable's record, read by the lazy-load reader,
// decodes with the code-database reader. For the base packages stats,
// utils and tools the formals of every function are the ones R itself
// reports: the argument names, and the type of each default.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "marlet/lazy_load.hpp"
#include "src/rindex/rds.hpp"
#include "tests/quillon/installed_packages.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::rindex {
namespace {

namespace fs = std::filesystem;

// The code database of a package directory, when it has one.
std::optional<marlet::LazyLoadDb> open_code_database(const fs::path &package,
                                                     std::vector<std::string> &failures) {
  const std::string name = package.filename().string();
  const fs::path index = package / "R" / (name + ".rdx");
  if (!fs::is_regular_file(index)) {
    return std::nullopt;
  }
  auto database = marlet::open_lazy_load_db(Path(index.string()),
                                            Path((package / "R" / (name + ".rdb")).string()));
  if (!database) {
    failures.push_back(fmt::format("{}: {}", name, database.error().message()));
    return std::nullopt;
  }
  return std::move(*database);
}

// Every variable of a code database, decoded; a failure names the package,
// the variable and the error.
std::map<std::string, RObject> read_variables(const marlet::LazyLoadDb &database,
                                              std::string_view package,
                                              std::vector<std::string> &failures) {
  std::map<std::string, RObject> objects;
  for (const marlet::LazyLoadEntry &entry : database.index.variables) {
    const std::string variable = entry.name;
    auto record = marlet::read_lazy_load_record(database, variable);
    if (!record) {
      failures.push_back(fmt::format("{}::{}: {}", package, variable, record.error().message()));
      continue;
    }
    auto object = read_rds(record->decompressed);
    if (!object) {
      failures.push_back(fmt::format("{}::{}: {}", package, variable, object.error().to_string()));
      continue;
    }
    objects.insert_or_assign(variable, std::move(*object));
  }
  return objects;
}

TEST(InstalledCodeTest, EveryCodeDatabaseDecodes) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const auto packages = test::installed_packages();
  ASSERT_FALSE(packages.empty());
  std::vector<std::string> failures;
  std::size_t databases = 0;
  for (const auto &[name, directory] : packages) {
    if (auto database = open_code_database(directory, failures)) {
      ++databases;
      read_variables(*database, name, failures);
    }
  }
  EXPECT_GT(databases, 0U);
  EXPECT_TRUE(failures.empty()) << fmt::format("{}", fmt::join(failures, "\n"));
}

// R's type of a default as the reader's kind says it: "missing" for an
// argument without default, "language" for a call.
std::string default_type(const RObject &value) {
  switch (value.kind()) {
  case RObjectKind::MissingArg:
    return "missing";
  case RObjectKind::Null:
    return "NULL";
  case RObjectKind::Logical:
    return "logical";
  case RObjectKind::Integer:
    return "integer";
  case RObjectKind::Real:
    return "double";
  case RObjectKind::Str:
    return "character";
  case RObjectKind::Symbol:
    return "symbol";
  case RObjectKind::PairList:
    return "language";
  case RObjectKind::List:
    return "list";
  case RObjectKind::Closure:
    return "closure";
  case RObjectKind::Environment:
    return "environment";
  case RObjectKind::Builtin:
    return "builtin";
  case RObjectKind::Other:
    return "other";
  }
  return "?";
}

// "x=missing,n=double", as the R script below prints a function's formals.
std::string describe_formals(const RClosure &closure) {
  std::vector<std::string> formals;
  if (const RPairItems *items = closure.formals().items()) {
    for (const RPairItem &item : *items) {
      formals.push_back(
          fmt::format("{}={}", item.tag ? item.tag->view() : "", default_type(item.value)));
    }
  }
  return fmt::format("{}", fmt::join(formals, ","));
}

TEST(InstalledCodeTest, FormalsAreTheOnesRReports) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const auto reported = test::r_script_output(R"(
for (pkg in c("stats", "utils", "tools")) {
  ns <- asNamespace(pkg)
  for (name in ls(ns, all.names = TRUE)) {
    f <- get(name, envir = ns)
    if (typeof(f) != "closure") next
    fs <- formals(f)
    types <- vapply(seq_along(fs), function(i) {
      if (identical(fs[[i]], quote(expr = ))) "missing" else typeof(fs[[i]])
    }, "")
    cat(pkg, name, paste(names(fs), types, sep = "=", collapse = ","), sep = "\t")
    cat("\n")
  }
}
)");
  ASSERT_TRUE(reported) << "R failed on the formals script";
  // Package and function to the formals R reports.
  std::map<std::pair<std::string, std::string>, std::string> expected;
  for (const std::string &line : test::text_lines(*reported)) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    ASSERT_NE(second, std::string::npos) << line;
    expected[{line.substr(0, first), line.substr(first + 1, second - first - 1)}] =
        line.substr(second + 1);
  }

  const auto packages = test::installed_packages();
  std::vector<std::string> failures;
  std::size_t compared = 0;
  for (const std::string package : {"stats", "utils", "tools"}) {
    SCOPED_TRACE(package);
    ASSERT_TRUE(packages.contains(package));
    auto database = open_code_database(packages.at(package), failures);
    ASSERT_TRUE(database);
    for (const auto &[name, object] : read_variables(*database, package, failures)) {
      const RClosure *closure = object.closure_parts();
      const auto found = expected.find({package, name});
      if (closure == nullptr || found == expected.end()) {
        continue;
      }
      ++compared;
      EXPECT_EQ(describe_formals(*closure), found->second) << package << "::" << name;
    }
  }
  EXPECT_TRUE(failures.empty()) << fmt::format("{}", fmt::join(failures, "\n"));
  // Nearly every function R reports is a closure in the database.
  EXPECT_GT(compared, expected.size() * 9 / 10);
}

} // namespace
} // namespace orvex::rindex
