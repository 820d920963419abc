// The help of real names of the base packages base, stats and utils,
// harvested from their installed help, against what R itself reads from
// the same pages: the topic title and the names of the documented
// arguments. Every alias of those packages harvests without failing, and a
// topic with a title in the topic table always yields that title.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "marlet/help_db.hpp"
#include "marlet/topics.hpp"
#include "src/rindex/help_harvest.hpp"
#include "tests/quillon/installed_packages.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::rindex {
namespace {

namespace fs = std::filesystem;

struct HarvestCase {
  const char *package;
  const char *alias;
};

constexpr HarvestCase kCases[] = {
    {"base", "paste"},   {"base", "lapply"},    {"base", "sum"},       {"base", "grepl"},
    {"stats", "median"}, {"stats", "lm"},       {"stats", "quantile"}, {"stats", "t.test"},
    {"utils", "head"},   {"utils", "read.csv"}, {"utils", "str"},
};

// What R reads: the topic table's title of the alias, and the argument
// names of its page with "..." left out (the harvest renders `\dots` as
// nothing). One line per case: package, alias, title, then the names, all
// separated by tabs.
constexpr std::string_view kScript = R"R(
for (pkg in c("base", "stats", "utils")) {
  meta <- readRDS(file.path(find.package(pkg), "Meta", "Rd.rds"))
  db <- tools::Rd_db(pkg)
  for (alias in ALIASES[[pkg]]) {
    row <- which(vapply(meta$Aliases, function(a) alias %in% a, logical(1)))[1]
    rd <- db[[paste0(meta$File[row])]]
    args <- tools:::.Rd_get_argument_names(rd)
    args <- args[args != "..." & nzchar(args)]
    cat(pkg, alias, meta$Title[row], args, sep = "\t")
    cat("\n")
  }
}
)R";

std::string r_script() {
  std::map<std::string, std::vector<std::string>> by_package;
  for (const HarvestCase &test : kCases) {
    by_package[test.package].push_back(fmt::format("\"{}\"", test.alias));
  }
  std::string aliases = "ALIASES <- list(";
  for (const auto &[package, names] : by_package) {
    if (aliases.back() != '(') {
      aliases += ", ";
    }
    aliases += fmt::format("{} = c({})", package, fmt::join(names, ", "));
  }
  aliases += ")\n";
  return aliases + std::string(kScript);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// The argument names a harvested name stands for, as R lists them: the
// code backticks dropped, split at commas, trimmed.
std::vector<std::string> argument_names(const HelpDoc &doc) {
  std::vector<std::string> names;
  for (const HelpArg &argument : doc.arguments) {
    std::string name;
    for (const char c : argument.name) {
      if (c != '`') {
        name += c;
      }
    }
    for (std::string piece : split(name, ',')) {
      const std::size_t first = piece.find_first_not_of(' ');
      if (first == std::string::npos) {
        continue;
      }
      piece = piece.substr(first, piece.find_last_not_of(' ') - first + 1);
      if (piece != "...") {
        names.push_back(piece);
      }
    }
  }
  return names;
}

HelpSource help_source(const fs::path &package) {
  const std::string name = package.filename().string();
  HelpSource source;
  source.data_file = (package / "help" / (name + ".rdb")).string();
  auto topics = marlet::read_rd_meta(Path((package / "Meta" / "Rd.rds").string()));
  EXPECT_TRUE(topics.has_value()) << name << ": " << topics.error().message();
  if (topics) {
    source.topics = std::move(*topics);
  }
  auto help = marlet::open_help_database(Path((package / "help" / (name + ".rdx")).string()),
                                         Path(source.data_file));
  EXPECT_TRUE(help.has_value()) << name << ": " << help.error().message();
  if (help) {
    source.help_database = std::move(*help);
  }
  return source;
}

TEST(InstalledHelpHarvest, TitlesAndArgumentNamesMatchWhatRReads) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const std::map<std::string, fs::path> packages = test::installed_packages();
  const std::optional<std::string> out = test::r_script_output(r_script());
  ASSERT_TRUE(out.has_value()) << "R failed on the reference script";
  std::map<std::string, HelpSource> sources;
  std::size_t lines = 0;
  for (const std::string &line : test::text_lines(*out)) {
    const std::vector<std::string> fields = split(line, '\t');
    ASSERT_GE(fields.size(), 3u) << line;
    ++lines;
    const std::string &package = fields[0];
    const std::string &alias = fields[1];
    if (!sources.contains(package)) {
      ASSERT_TRUE(packages.contains(package)) << package;
      sources.emplace(package, help_source(packages.at(package)));
    }
    const std::optional<HelpDoc> doc = harvest_help_topic(sources.at(package), alias);
    ASSERT_TRUE(doc.has_value()) << package << "::" << alias;
    EXPECT_EQ(doc->title, fields[2]) << package << "::" << alias;
    EXPECT_TRUE(doc->description.has_value()) << package << "::" << alias;
    ASSERT_TRUE(doc->usage.has_value()) << package << "::" << alias;
    EXPECT_NE(doc->usage->find(alias), std::string::npos) << package << "::" << alias;
    const std::vector<std::string> expected(fields.begin() + 3, fields.end());
    EXPECT_EQ(argument_names(*doc), expected) << package << "::" << alias;
  }
  EXPECT_EQ(lines, std::size(kCases)) << "R answered for every case";
}

TEST(InstalledHelpHarvest, EveryAliasOfTheBasePackagesHarvestsWithItsTableTitle) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const std::map<std::string, fs::path> packages = test::installed_packages();
  for (const char *package : {"base", "stats", "utils"}) {
    ASSERT_TRUE(packages.contains(package)) << package;
    const HelpSource source = help_source(packages.at(package));
    ASSERT_TRUE(source.topics.has_value());
    for (const auto &[alias, row] : source.topics->alias_rows) {
      const std::optional<HelpDoc> doc = harvest_help_topic(source, alias);
      const std::optional<std::string_view> title = source.topics->rows[row].title.as_text();
      if (title) {
        ASSERT_TRUE(doc.has_value()) << package << "::" << alias;
        EXPECT_EQ(doc->title, std::string(*title)) << package << "::" << alias;
      }
    }
  }
}

} // namespace
} // namespace orvex::rindex
