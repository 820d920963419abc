// Whether a candidate package provides a name: the installed index decides
// for the packages it can read, then the remote export lists, then the
// embedded export table; each package is collected once, in the order
// asked.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/rindex/export_lookup.hpp"

namespace orvex::rindex {
namespace {

using Packages = std::vector<std::string>;

// An index of packages whose exports are already known, and one entry
// ("abind") whose exports cannot be read: the index has no cache root.
InstalledIndex
installed(const std::vector<std::pair<std::string, std::vector<std::string>>> &exports) {
  InstalledIndex index;
  for (const auto &[package, names] : exports) {
    InstalledPackage &entry = index.packages.try_emplace(package, SharedText("1.0")).first->second;
    // Filling the exports here means that a lookup finds them ready and has no need to read them
    // from a cache.
    entry.exports.get_or_init([&] {
      ExportSummary summary;
      for (const std::string &name : names) {
        summary.exported_names.emplace_back(name);
      }
      // The names go in sorted by their text, whatever order a test lists them in.
      std::sort(summary.exported_names.begin(), summary.exported_names.end(),
                [](const SharedText &a, const SharedText &b) { return a.view() < b.view(); });
      return std::optional<ExportSummary>(std::move(summary));
    });
  }
  // Known as installed, but its exports are left uninitialised; with no cache root they cannot be
  // read, so the lookup has to move on to the next source.
  index.packages.try_emplace("abind", SharedText("1.0"));
  return index;
}

TEST(LookupIndexSymbol, TheFirstSourceThatKnowsThePackageDecides) {
  const InstalledIndex index =
      installed({{"magrittr", {"%>%"}}, {"dplyr", {"filter"}}, {"ticks", {"`", "x"}}});
  const semantic::PackageExportTable remote =
      semantic::parse_package_export_table("[remotepkg]\nfoo\n[tidyr]\nonly_remote\n");
  const struct {
    const char *what;
    std::string symbol;
    std::string package;
    bool provided;
  } cases[] = {
      {"installed, in backticks", "`%>%`", "magrittr", true},
      {"installed, bare", "%>%", "magrittr", true},
      {"a lone backtick stays", "`", "ticks", true},
      {"one pair only is stripped", "``x``", "ticks", false},
      {"installed without the name, though embedded lists it", "mutate", "dplyr", false},
      {"installed but unreadable: the embedded table", "asub", "abind", true},
      {"remote", "`foo`", "remotepkg", true},
      {"remote without the name, though embedded lists it", "pivot_longer", "tidyr", false},
      {"remote with the name", "only_remote", "tidyr", true},
      {"embedded", "everything", "tidyselect", true},
      {"nowhere", "x", "notapackage", false},
      {"package names are exact", "%>%", "Magrittr", false},
  };
  for (const auto &test : cases) {
    // Starting with one entry shows that a hit is appended after what is there and that a miss
    // leaves the list untouched.
    Packages packages = {"earlier"};
    // One pair of backticks is stripped from the symbol before the search. "``x``" therefore
    // becomes "`x`", which `ticks` does not export, while a lone backtick has no partner and is
    // searched for as it is.
    IndexSymbolLookup lookup{index, test.symbol, &remote, packages};
    lookup_index_symbol(lookup, test.package);
    const Packages expected =
        test.provided ? Packages{"earlier", test.package} : Packages{"earlier"};
    EXPECT_EQ(packages, expected) << test.what;
  }
}

TEST(LookupIndexSymbol, WithoutRemoteListsTheEmbeddedTableDecides) {
  const InstalledIndex index = installed({});
  Packages packages;
  // The null pointer stands for no remote lists. The same question about tidyr is answered no in
  // the test above, where a remote list for it exists without this name.
  IndexSymbolLookup lookup{index, "pivot_longer", nullptr, packages};
  lookup_index_symbol(lookup, "tidyr");
  EXPECT_EQ(packages, Packages{"tidyr"});
}

TEST(LookupIndexSymbol, EachPackageIsCollectedOnceInTheOrderAsked) {
  const InstalledIndex index = installed({{"magrittr", {"%>%"}}, {"dplyr", {"%>%"}}});
  Packages packages;
  IndexSymbolLookup lookup{index, "%>%", nullptr, packages};
  // `notapackage` adds nothing and the repeated names add nothing new, so five questions leave two
  // entries, in the order of their first hit.
  for (const char *package : {"dplyr", "notapackage", "magrittr", "dplyr", "magrittr"}) {
    lookup_index_symbol(lookup, package);
  }
  EXPECT_EQ(packages, (Packages{"dplyr", "magrittr"}));
}

} // namespace
} // namespace orvex::rindex
