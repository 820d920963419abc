// The package provider over a cache written by the test: the order of the
// providing packages, what attaching a package brings in, and which source
// decides for a package.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/rindex/index_meta.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/rindex/package_index.hpp"
#include "src/rindex/provider.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

using semantic::PackageMatch;

// Builds small package indexes in memory, writes them with a catalogue under a temporary root,
// loads them back and asks a provider about them. The test bodies call install first and provider
// after it, because the root is read at the moment a provider is made. The two share just that
// root, so an answer comes either from what was written to disk or from what the provider knows by
// itself, such as base exporting `paste`.
PackageIndex package(std::string_view name, std::vector<std::string_view> exports,
                     std::vector<std::string_view> attaches = {}) {
  PackageIndex index;
  index.package = SharedText(name);
  index.version = SharedText("1.0");
  index.lib_path = "/lib";
  for (const std::string_view attached : attaches) {
    index.attaches.emplace_back(attached);
  }
  for (const std::string_view exported : exports) {
    SymbolEntry entry;
    entry.name = SharedText(exported);
    entry.kind = SymbolKind::Function;
    entry.exported = true;
    index.symbols.push_back(std::move(entry));
  }
  return index;
}

class ProviderTest : public ::testing::Test {
protected:
  // Returns void because the ASSERT macros need it. A failed write leaves this function but not
  // the calling test, which goes on with an incomplete cache.
  void install(const std::vector<PackageIndex> &packages) {
    std::vector<std::pair<std::string, std::string>> catalogue;
    for (const PackageIndex &index : packages) {
      ASSERT_TRUE(write_package_index(root_, index).has_value());
      catalogue.emplace_back(index.package.view(), index.version.view());
    }
    ASSERT_TRUE(update_index_meta(root_, catalogue).has_value());
  }
  // Loads the root anew on each call, so the next provider sees a second install.
  [[nodiscard]] InstalledPackageProvider
  provider(std::shared_ptr<const semantic::PackageExportTable> remote = nullptr) const {
    return InstalledPackageProvider(
        std::make_shared<const InstalledIndex>(load_installed_index(root_)), std::move(remote));
  }

  orvex::testing::TempDir directory_;
  // Initialised from directory_, so it must stay declared after it.
  Path root_{directory_.path()};
};

TEST_F(ProviderTest, ProvidingPackagesComeInOrderEachOnce) {
  install({package("mypkg", {"paste", "only_here"}),
           package("meta", {"meta_fn"}, {"mypkg", "inner"}), package("inner", {"only_here"})});
  const auto p = provider();
  const std::vector<std::string_view> attached{"mypkg", "meta"};
  // base comes first although `attached` does not name it.
  EXPECT_EQ(p.resolve_symbol_package("paste", attached),
            (PackageMatch{PackageMatch::Ambiguous{{"base", "mypkg"}}}));
  EXPECT_EQ(p.resolve_symbol_package("`only_here`", attached),
            (PackageMatch{PackageMatch::Ambiguous{{"mypkg", "inner"}}}))
      << "reached directly and through meta's attaches, listed once";
  EXPECT_EQ(p.resolve_symbol_package("meta_fn", attached),
            (PackageMatch{PackageMatch::Unique{"meta"}}));
  EXPECT_EQ(p.resolve_symbol_package("nowhere", attached),
            (PackageMatch{PackageMatch::NotFound{}}));
  // A lone backtick is no quoted name and must not match anything.
  EXPECT_EQ(p.resolve_symbol_package("`", attached), (PackageMatch{PackageMatch::NotFound{}}));
}

TEST_F(ProviderTest, AnInstalledPackageDecidesByItsOwnExports) {
  // dplyr's embedded table exports `mutate`; the installed entry does not.
  install({package("dplyr", {"filter"})});
  const auto p = provider();
  const std::vector<std::string_view> attached{"dplyr"};
  // NotFound shows that the embedded table is not a fallback once an installed entry exists.
  EXPECT_EQ(p.resolve_symbol_package("mutate", attached), (PackageMatch{PackageMatch::NotFound{}}));
}

TEST_F(ProviderTest, TidyverseAttachesItsCoreUnlessItsEntrySaysOtherwise) {
  install({});
  EXPECT_EQ(provider().package_attaches("tidyverse").size(), 9U);
  EXPECT_TRUE(provider().package_attaches("other").empty());
  install({package("tidyverse", {}, {"dplyr"})});
  // The entry's list replaces the nine built-in names; the two are not merged.
  EXPECT_EQ(provider().package_attaches("tidyverse"), (std::vector<std::string>{"dplyr"}));
}

TEST_F(ProviderTest, ExportsAreKnownForDefaultInstalledAndEmbeddedPackages) {
  install({package("mypkg", {"f"})});
  const auto p = provider();
  EXPECT_TRUE(p.package_exports_known("methods"));
  EXPECT_TRUE(p.package_exports_known("mypkg"));
  EXPECT_FALSE(p.package_exports_known("orvexNoSuchPackage"));
  EXPECT_TRUE(p.is_base_symbol("`paste`"));
  EXPECT_FALSE(p.is_base_symbol("only_here"));
}

} // namespace
} // namespace orvex::rindex
