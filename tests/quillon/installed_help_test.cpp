// The help of every package installed on the machine, base packages
// included: every page of each help database converts to an Rd tree, and
// the whole tree can be walked with the child iterator. For the base
// packages stats, utils and tools the stored `\CRANpkg` and `\sspace`
// macros the iterator folds are the ones R's own reader of the help
// database finds. (A `\doi` expands to a `\Sexpr`, which R runs when it
// installs a package and replaces with its result; a stored `\doi` marker
// is followed by that result, not by its expansion, and reads as plain
// nodes.)
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "marlet/help_db.hpp"
#include "quillon/rds/structured.hpp"
#include "quillon/view/rd_children.hpp"
#include "tests/quillon/installed_packages.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::quillon {
namespace {

namespace fs = std::filesystem;

std::optional<marlet::HelpDatabase> open_help(const fs::path &package,
                                              std::vector<std::string> &failures) {
  const std::string name = package.filename().string();
  const fs::path index = package / "help" / (name + ".rdx");
  if (!fs::is_regular_file(index)) {
    return std::nullopt;
  }
  auto help = marlet::open_help_database(Path(index.string()),
                                         Path((package / "help" / (name + ".rdb")).string()));
  if (!help) {
    failures.push_back(fmt::format("{}: {}", name, help.error().message()));
    return std::nullopt;
  }
  return std::move(*help);
}

// Every page of a help database as a document, by its key.
std::map<std::string, RdDocument> read_pages(const marlet::HelpDatabase &help,
                                             std::string_view package,
                                             std::vector<std::string> &failures) {
  std::map<std::string, RdDocument> pages;
  for (const marlet::LazyLoadEntry &entry : help.database.index.variables) {
    auto value = marlet::read_help_topic(help, entry.name);
    if (!value) {
      failures.push_back(fmt::format("{}/{}: {}", package, entry.name, value.error().message()));
      continue;
    }
    auto document = rd_document_from_rds(*value);
    if (!document) {
      failures.push_back(fmt::format("{}/{}: {}", package, entry.name, document.error().message()));
      continue;
    }
    pages.insert_or_assign(entry.name, std::move(*document));
  }
  return pages;
}

// The folded system macros of a document as "\doi 10.1/x", in walking
// order: every level, through the children of every node that has any and
// of every \I item. The walk keeps its own stack of cursors.
std::vector<std::string> folded_macros(const RdDocument &document) {
  std::vector<std::string> macros;
  std::vector<RdChildren> cursors = {RdChildren::top_level(document)};
  while (!cursors.empty()) {
    auto item = rd_children_next(cursors.back());
    if (!item) {
      cursors.pop_back();
      continue;
    }
    if (const auto *node = item->as<RdNodeItem>()) {
      if (node->node->children() != nullptr) {
        cursors.push_back(RdChildren::children_of(node->path, *node->node));
      }
    } else if (const auto *i = item->as<RdIItem>()) {
      cursors.push_back(RdChildren::children_of(*i));
    } else if (const RdMacroSource *source = item->macro_source(); source && source->folded) {
      if (const auto *doi = item->as<RdDoiItem>()) {
        macros.push_back(fmt::format("\\doi {}", doi->doi));
      } else if (const auto *cran = item->as<RdCranPkgItem>()) {
        macros.push_back(fmt::format("\\CRANpkg {}", cran->package));
      } else {
        macros.push_back("\\sspace ");
      }
    }
  }
  return macros;
}

TEST(InstalledHelpTest, EveryHelpPageBuildsAnRdTree) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const auto packages = test::installed_packages();
  ASSERT_FALSE(packages.empty());
  std::vector<std::string> failures;
  std::size_t databases = 0;
  for (const auto &[name, directory] : packages) {
    if (auto help = open_help(directory, failures)) {
      ++databases;
      for (const auto &[page, document] : read_pages(*help, name, failures)) {
        folded_macros(document);
      }
    }
  }
  EXPECT_GT(databases, 0U);
  EXPECT_TRUE(failures.empty()) << fmt::format("{}", fmt::join(failures, "\n"));
}

TEST(InstalledHelpTest, FoldedMacrosAreTheMarkersRFinds) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const auto reported = test::r_script_output(R"(
for (pkg in c("stats", "utils", "tools")) {
  db <- tools::Rd_db(pkg)
  walk <- function(x, page) {
    if (is.list(x)) {
      for (element in x) walk(element, page)
    } else {
      macro <- attr(x, "macro")
      if (identical(attr(x, "Rd_tag"), "USERMACRO") && length(macro) == 1 &&
          macro %in% c("\\CRANpkg", "\\sspace")) {
        cat(pkg, page, paste(macro, paste(x[-1], collapse = "")), sep = "\t")
        cat("\n")
      }
    }
  }
  for (name in names(db)) walk(db[[name]], sub("\\.Rd$", "", name))
}
)");
  ASSERT_TRUE(reported) << "R failed on the macro script";
  // Package and page to the markers R finds there, in order.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> expected;
  for (const std::string &line : test::text_lines(*reported)) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    ASSERT_NE(second, std::string::npos) << line;
    expected[{line.substr(0, first), line.substr(first + 1, second - first - 1)}].push_back(
        line.substr(second + 1));
  }
  ASSERT_FALSE(expected.empty()) << "no stored \\CRANpkg or \\sspace in stats, utils or tools";

  const auto packages = test::installed_packages();
  std::vector<std::string> failures;
  for (const std::string package : {"stats", "utils", "tools"}) {
    SCOPED_TRACE(package);
    ASSERT_TRUE(packages.contains(package));
    auto help = open_help(packages.at(package), failures);
    ASSERT_TRUE(help);
    for (const auto &[page, document] : read_pages(*help, package, failures)) {
      const auto found = expected.find({package, page});
      std::vector<std::string> macros = folded_macros(document);
      std::erase_if(macros, [](const std::string &macro) { return macro.starts_with("\\doi"); });
      EXPECT_EQ(macros, found == expected.end() ? std::vector<std::string>() : found->second)
          << package << "/" << page;
    }
  }
  EXPECT_TRUE(failures.empty()) << fmt::format("{}", fmt::join(failures, "\n"));
}

} // namespace
} // namespace orvex::quillon
