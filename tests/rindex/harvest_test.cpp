// The harvest of one installed package: what its DESCRIPTION must hold and
// what it may, the exports from NAMESPACE or from the code database, the
// kinds and formals of the exported objects, data sets, the packages an
// `.onAttach` companion list attaches; and real installed packages,
// checked against what R reports.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/rindex/harvest.hpp"
#include "src/rindex/index_meta.hpp"
#include "tests/quillon/installed_packages.hpp"
#include "tests/rindex/harvest_fixture.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::rindex {
namespace {

namespace rds = orvex::test::rds;
using rds::Node;
using test_fixture::closure;
using test_fixture::FakePackage;
using test_fixture::missing_arg;
using test_fixture::write_package;

std::expected<PackageIndex, HarvestError> harvest(const std::string &directory, bool help = false,
                                                  std::span<const Path> libraries = {}) {
  return harvest_package(Path(directory), help, 1700000000, libraries);
}

const SymbolEntry *find_symbol(const PackageIndex &index, std::string_view name) {
  for (const SymbolEntry &entry : index.symbols) {
    if (entry.name.view() == name) {
      return &entry;
    }
  }
  return nullptr;
}

std::vector<std::string> symbol_names(const PackageIndex &index) {
  std::vector<std::string> names;
  for (const SymbolEntry &entry : index.symbols) {
    names.emplace_back(entry.name.view());
  }
  return names;
}

TEST(HarvestPackageTest, ADescriptionThatIsMissingOrBrokenFailsTheHarvest) {
  const testing::TempDir dir;
  dir.make_directory("lib/empty");
  dir.make_directory("lib/dirdesc/DESCRIPTION");
  const struct {
    std::string package;
    std::optional<std::string> description;
    std::string expected;
  } cases[] = {
      {"empty", std::nullopt, dir / "lib/empty is not an installed R package"},
      {"dirdesc", std::nullopt, dir / "lib/dirdesc is not an installed R package"},
      {"nopkg", "Version: 1.0\n", "malformed DESCRIPTION: no Package field"},
      {"blankpkg", "Package:\nVersion: 1.0\n", "malformed DESCRIPTION: no Package field"},
      {"nover", "Package: nover\n", "malformed DESCRIPTION: no Version field"},
      {"badname", "Package: ../etc\nVersion: 1.0\n",
       "malformed DESCRIPTION: invalid Package field `../etc`"},
      {"badver", "Package: badver\nVersion: 1.0/../x\n",
       "malformed DESCRIPTION: invalid Version field `1.0/../x`"},
  };
  for (const auto &c : cases) {
    if (c.description) {
      dir.write("lib/" + c.package + "/DESCRIPTION", *c.description);
    }
    auto index = harvest(dir / ("lib/" + c.package));
    ASSERT_FALSE(index) << c.package;
    EXPECT_EQ(index.error().to_string(), c.expected) << c.package;
  }
}

TEST(HarvestPackageTest, ADescriptionThatIsNotUtf8IsAnIoErrorUnlessItDeclaresLatin1) {
  const testing::TempDir dir;
  dir.write("lib/raw/DESCRIPTION", "Package: raw\nVersion: 1.0\nTitle: Caf\xE9\n");
  auto index = harvest(dir / "lib/raw");
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind(), HarvestErrorKind::Io);
  EXPECT_TRUE(index.error().to_string().starts_with("harvest I/O error: "))
      << index.error().to_string();

  dir.write("lib/latin/DESCRIPTION",
            "Package: latin\nVersion: 1.0\nEncoding: latin1\nTitle: Caf\xE9 cr\xE8me\n");
  index = harvest(dir / "lib/latin");
  ASSERT_TRUE(index) << index.error().to_string();
  ASSERT_TRUE(index->title);
  EXPECT_EQ(index->title->view(), "Café crème");
}

TEST(HarvestPackageTest, TakesTheRVersionFromTheBuiltField) {
  const struct {
    std::string_view built;
    std::optional<std::string> expected;
  } cases[] = {
      {"R 4.3.1; x86_64-pc-linux-gnu; 2023-07-01 12:00:00 UTC; unix", "4.3.1"},
      {"4.3.1; ; 2023-07-01; unix", "4.3.1"},
      {"  R   4.2.0  ", "4.2.0"},
      {";", std::nullopt},
      {"R ; x", std::nullopt},
      {"", std::nullopt},
      {"R", "R"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(r_version_from_built(c.built), c.expected) << c.built;
  }
}

TEST(HarvestPackageTest, PutsTheTitleOnOneLine) {
  const struct {
    std::string_view title;
    std::string_view expected;
  } cases[] = {
      {"Tools for\n    Working  with\tText", "Tools for Working with Text"},
      {"  One  ", "One"},
      {"", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(normalize_title(c.title), c.expected) << c.title;
  }
}

TEST(HarvestPackageTest, RecordsTheDescriptionFieldsAndTheLibrary) {
  const testing::TempDir dir;
  const std::string directory =
      write_package(dir, "lib",
                    {.name = "desc",
                     .description = "Package: desc\nVersion: 0.1-5\nTitle: Tools for\n"
                                    "    Working with Text\nBuilt: R 4.3.1; ; "
                                    "2023-07-01; unix\n"});
  auto index = harvest(directory);
  ASSERT_TRUE(index) << index.error().to_string();
  EXPECT_EQ(index->schema_version, 3U);
  EXPECT_EQ(index->package.view(), "desc");
  EXPECT_EQ(index->version.view(), "0.1-5");
  EXPECT_EQ(index->title, SharedText("Tools for Working with Text"));
  EXPECT_EQ(index->r_version, SharedText("4.3.1"));
  EXPECT_EQ(index->lib_path, dir / "lib");
  EXPECT_EQ(index->harvested_at, 1700000000U);
  EXPECT_FALSE(index->help_harvested);
  EXPECT_TRUE(index->symbols.empty());

  write_package(dir, "lib", {.name = "bare", .description = "Package: bare\nVersion: 2\n"});
  index = harvest(dir / "lib/bare");
  ASSERT_TRUE(index);
  EXPECT_FALSE(index->title);
  EXPECT_FALSE(index->r_version);
}

// A package with a code database of each kind of object and a data set.
FakePackage rich_package(std::optional<std::string> namespace_file) {
  FakePackage package{.name = "rich", .namespace_file = std::move(namespace_file)};
  package.code = std::vector<std::pair<std::string, Node>>{
      {"f", closure({{"x", missing_arg()}, {"y", Node::real({2})}, {"...", missing_arg()}},
                    Node::symbol("x"))},
      {"noargs", closure({})},
      {"answer", Node::integer({42})},
      {"prim", Node::byte_vector(rds::code::kBuiltin, 3, "sum")},
      {"env", Node::global_env()},
      {".hidden",
       closure({{"n", Node::call(Node::symbol("+"), {Node::real({1}), Node::symbol("k")})}})},
      {"helper_a", closure({})},
  };
  package.data = std::vector<std::pair<std::string, Node>>{
      {"answer", Node::integer({1})},
      {"mtdata", Node::list({Node::real({1, 2})})},
  };
  return package;
}

TEST(HarvestPackageTest, ExportsWhatNamespaceDeclaresWithKindsAndFormals) {
  const testing::TempDir dir;
  const std::string directory = write_package(
      dir, "lib",
      rich_package("export(f, noargs, answer, prim, env, absent)\nexportPattern(\"^helper\")\n"));
  auto index = harvest(directory);
  ASSERT_TRUE(index) << index.error().to_string();
  EXPECT_EQ(symbol_names(*index),
            (std::vector<std::string>{"absent", "answer", "env", "f", "helper_a", "mtdata",
                                      "noargs", "prim"}));
  for (const SymbolEntry &entry : index->symbols) {
    EXPECT_TRUE(entry.exported) << entry.name.view();
    EXPECT_FALSE(entry.help) << entry.name.view();
  }
  const SymbolEntry *f = find_symbol(*index, "f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, SymbolKind::Function);
  EXPECT_EQ(f->formals, (std::vector<Formal>{{SharedText("x"), std::nullopt},
                                             {SharedText("y"), "2"},
                                             {SharedText("..."), std::nullopt}}));
  const struct {
    std::string_view name;
    SymbolKind kind;
    std::optional<std::vector<Formal>> formals;
  } kinds[] = {
      {"noargs", SymbolKind::Function, std::vector<Formal>{}},
      // Exported and a data set: listed once, as the exported object.
      {"answer", SymbolKind::Data, std::nullopt},
      {"prim", SymbolKind::Function, std::nullopt},
      {"env", SymbolKind::Other, std::nullopt},
      // Declared but not in the code database.
      {"absent", SymbolKind::Function, std::nullopt},
      {"mtdata", SymbolKind::Data, std::nullopt},
  };
  for (const auto &c : kinds) {
    const SymbolEntry *entry = find_symbol(*index, c.name);
    ASSERT_TRUE(entry) << c.name;
    EXPECT_EQ(entry->kind, c.kind) << c.name;
    EXPECT_EQ(entry->formals, c.formals) << c.name;
  }
}

TEST(HarvestPackageTest, WithoutNamespaceEveryObjectOfTheCodeDatabaseIsExported) {
  const testing::TempDir dir;
  auto index = harvest(write_package(dir, "lib", rich_package(std::nullopt)));
  ASSERT_TRUE(index) << index.error().to_string();
  EXPECT_EQ(symbol_names(*index),
            (std::vector<std::string>{".hidden", "answer", "env", "f", "helper_a", "mtdata",
                                      "noargs", "prim"}));
  const SymbolEntry *hidden = find_symbol(*index, ".hidden");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->formals, (std::vector<Formal>{{SharedText("n"), "1 + k"}}));
}

TEST(HarvestPackageTest, ANamespaceThatIsNotUtf8ExportsNothing) {
  const testing::TempDir dir;
  auto index = harvest(write_package(dir, "lib", rich_package("export(f)\n# \xFF\n")));
  ASSERT_TRUE(index);
  // Only the data sets are left.
  EXPECT_EQ(symbol_names(*index), (std::vector<std::string>{"answer", "mtdata"}));
}

TEST(HarvestPackageTest, WithoutCodeDatabaseTheListedNamesAreFunctionsAndPatternsMatchNothing) {
  const testing::TempDir dir;
  auto index = harvest(write_package(
      dir, "lib",
      {.name = "nocode", .namespace_file = "export(alpha, beta)\nexportPattern(\".\")\n"}));
  ASSERT_TRUE(index);
  EXPECT_EQ(symbol_names(*index), (std::vector<std::string>{"alpha", "beta"}));
  for (const SymbolEntry &entry : index->symbols) {
    EXPECT_EQ(entry.kind, SymbolKind::Function);
    EXPECT_FALSE(entry.formals);
  }
}

TEST(HarvestPackageTest, AttachesTheInstalledPackagesOfTheOnAttachCompanionList) {
  const testing::TempDir dir;
  write_package(dir, "lib", {.name = "compA"});
  write_package(dir, "lib", {.name = "compB"});
  const std::vector<Path> libraries{Path(dir / "lib")};
  const struct {
    std::string name;
    std::vector<rds::Str> core;
    bool on_attach;
    std::vector<std::string> expected;
  } cases[] = {
      {"verse",
       {"compA", "verse", "bad_name", "compA", rds::Str::na(), "compB"},
       true,
       {"compA", "compB"}},
      {"partial", {"compA", "notinstalled"}, true, {}},
      {"quiet", {"compA"}, false, {}},
  };
  for (const auto &c : cases) {
    std::vector<std::pair<std::string, Node>> code{{"core", Node::strings(c.core)}};
    if (c.on_attach) {
      code.emplace_back(".onAttach", closure({{"libname", missing_arg()}}));
    }
    auto index =
        harvest(write_package(dir, "lib", {.name = c.name, .code = code}), false, libraries);
    ASSERT_TRUE(index) << c.name;
    std::vector<std::string> attaches;
    for (const SharedText &name : index->attaches) {
      attaches.emplace_back(name.view());
    }
    EXPECT_EQ(attaches, c.expected) << c.name;
  }
}

// ---- real installed packages ----

std::vector<Path> installed_libraries() {
  std::vector<Path> libraries;
  for (const std::filesystem::path &library : test::r_library_paths()) {
    libraries.emplace_back(library);
  }
  return libraries;
}

TEST(HarvestInstalledTest, HarvestsBaseStatsUtilsAndJsonlite) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const std::vector<Path> libraries = installed_libraries();
  const testing::TempDir cache;
  const std::vector<SharedText> names{SharedText("base"), SharedText("stats"), SharedText("utils"),
                                      SharedText("jsonlite")};
  auto outcomes = harvest_packages(names, Path(cache.path()), libraries,
                                   HarvestOptions{.help = false}, current_harvest_time());
  ASSERT_TRUE(outcomes) << outcomes.error().to_string();
  ASSERT_EQ(outcomes->size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto *indexed = std::get_if<Indexed>(&(*outcomes)[i]);
    ASSERT_TRUE(indexed) << names[i].view();
    EXPECT_EQ(indexed->name, names[i]);
    EXPECT_GT(indexed->symbols, 20U) << names[i].view();
    EXPECT_EQ(indexed_version(Path(cache.path()), names[i].view()),
              std::string(indexed->version.view()));
  }
  const struct {
    std::string_view package;
    std::string_view function;
    std::vector<Formal> formals;
  } functions[] = {
      {"stats", "sd", {{SharedText("x"), std::nullopt}, {SharedText("na.rm"), "FALSE"}}},
      {"base",
       "paste",
       {{SharedText("..."), std::nullopt},
        {SharedText("sep"), "\" \""},
        {SharedText("collapse"), "NULL"},
        {SharedText("recycle0"), "FALSE"}}},
      {"utils", "head", {{SharedText("x"), std::nullopt}, {SharedText("..."), std::nullopt}}},
  };
  for (const auto &c : functions) {
    const auto version = indexed_version(Path(cache.path()), c.package);
    ASSERT_TRUE(version);
    const auto index = read_package_index(Path(cache.path()), c.package, *version);
    ASSERT_TRUE(index) << c.package;
    EXPECT_FALSE(index->help_harvested);
    const SymbolEntry *entry = find_symbol(*index, c.function);
    ASSERT_TRUE(entry) << c.function;
    EXPECT_EQ(entry->kind, SymbolKind::Function);
    EXPECT_EQ(entry->formals, c.formals) << c.function;
  }
  const auto version = indexed_version(Path(cache.path()), "jsonlite");
  const auto jsonlite = read_package_index(Path(cache.path()), "jsonlite", *version);
  ASSERT_TRUE(jsonlite);
  for (const std::string_view name : {"toJSON", "fromJSON", "prettify"}) {
    EXPECT_TRUE(find_symbol(*jsonlite, name)) << name;
  }
  EXPECT_FALSE(find_symbol(*jsonlite, "asJSON")) << "an internal generic is not exported";
}

} // namespace
} // namespace orvex::rindex
