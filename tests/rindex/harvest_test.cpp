// The harvest of one installed package: what its DESCRIPTION must hold and
// what it may, the exports from NAMESPACE or from the code database, the
// kinds and formals of the exported objects, data sets, the packages an
// `.onAttach` companion list attaches; and real installed packages,
// checked against what R reports.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "src/project/r_regex.hpp"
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

// Checks the harvest of installed packages in two ways. The HarvestPackageTest group writes small
// packages into a TempDir, harvests them and compares the resulting PackageIndex, or the error,
// with literals. The HarvestInstalledTest group needs R: it harvests real packages, mostly through
// harvest_packages into a cache directory that is then read back by package and version, and
// compares the records with fixed values or with what R scripts print. The helper harvest fixes
// the harvest time at 1700000000 and leaves help out by default.
std::expected<PackageIndex, HarvestError> harvest(const std::string &directory, bool help = false,
                                                  std::span<const Path> libraries = {}) {
  return harvest_package(Path(directory), help, 1700000000, libraries);
}

// The pointer refers into index.symbols, so it is valid as long as the index is neither destroyed
// nor reassigned. It is null when the name is not recorded, which callers check before using it.
const SymbolEntry *find_symbol(const PackageIndex &index, std::string_view name) {
  for (const SymbolEntry &entry : index.symbols) {
    if (entry.name.view() == name) {
      return &entry;
    }
  }
  return nullptr;
}

// The names keep the order of the index, so comparing them with a literal list checks the sorting
// and the absence of duplicates along with the content.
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
  // Here DESCRIPTION exists but is itself a directory, which has to count the same as no
  // DESCRIPTION at all.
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
    // The two cases without a text use the directories made above; writing a file for them would
    // turn them into installed packages.
    if (c.description) {
      dir.write("lib/" + c.package + "/DESCRIPTION", *c.description);
    }
    auto index = harvest(dir / ("lib/" + c.package));
    // The harvest must have failed before its error may be read, so this check stops the test
    // instead of letting it go on.
    ASSERT_FALSE(index) << c.package;
    EXPECT_EQ(index.error().to_string(), c.expected) << c.package;
  }
}

TEST(HarvestPackageTest, ADescriptionThatIsNotUtf8IsAnIoErrorUnlessItDeclaresLatin1) {
  const testing::TempDir dir;
  // The byte E9 is é in Latin-1, but in UTF-8 it opens a sequence of three bytes, and the newline
  // that follows cannot continue it.
  dir.write("lib/raw/DESCRIPTION", "Package: raw\nVersion: 1.0\nTitle: Caf\xE9\n");
  auto index = harvest(dir / "lib/raw");
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind(), HarvestErrorKind::Io);
  EXPECT_TRUE(index.error().to_string().starts_with("harvest I/O error: "))
      << index.error().to_string();

  // The same kind of bytes is accepted once the Encoding field declares them, and the title
  // arrives converted to UTF-8. When changing such texts, note that a hex escape swallows all hex
  // digits after it; here a space and an `m` end the two escapes.
  dir.write("lib/latin/DESCRIPTION",
            "Package: latin\nVersion: 1.0\nEncoding: latin1\nTitle: Caf\xE9 cr\xE8me\n");
  index = harvest(dir / "lib/latin");
  ASSERT_TRUE(index) << index.error().to_string();
  ASSERT_TRUE(index->title);
  EXPECT_EQ(index->title->view(), "Café crème");
}

TEST(HarvestPackageTest, TakesTheRVersionFromTheBuiltField) {
  // The version is what stands before the first semicolon, without surrounding spaces and without
  // a leading `R` that is followed by a space. An empty first part gives no version, while a lone
  // `R` has nothing behind it and is returned as it is.
  const struct {
    std::string_view built;
    std::optional<std::string> expected;
  } cases[] = {
      {"R 4.3.1; x86_64-pc-linux-gnu; 2023-07-01 12:00:00 UTC; unix", "4.3.1"},
      {"4.3.1; ; 2023-07-01; unix", "4.3.1"},
      {"  R   4.2.0  ", "4.2.0"},
      {";", std::nullopt},
      {"", std::nullopt},
      {"R", "R"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(r_version_from_built(c.built), c.expected) << c.built;
  }
}

TEST(HarvestPackageTest, PutsTheTitleOnOneLine) {
  // A run of spaces, tabs and line breaks becomes one space, and the ends are trimmed, so a title
  // folded over several DESCRIPTION lines fits on one.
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
  // The number is pinned as a literal: a change of the index schema's version has to be repeated
  // here.
  EXPECT_EQ(index->schema_version, 4U);
  EXPECT_EQ(index->package.view(), "desc");
  EXPECT_EQ(index->version.view(), "0.1-5");
  EXPECT_EQ(index->title, SharedText("Tools for Working with Text"));
  EXPECT_EQ(index->r_version, SharedText("4.3.1"));
  // The recorded library is the directory that holds the package directory, not the package
  // directory itself.
  EXPECT_EQ(index->lib_path, dir / "lib");
  EXPECT_EQ(index->harvested_at, 1700000000U);
  EXPECT_FALSE(index->help_harvested);
  // This package has neither a NAMESPACE nor a code or data database, and still its harvest
  // succeeds, with an empty list of symbols.
  EXPECT_TRUE(index->symbols.empty());

  // Title and Built are optional: without them the fields stay unset instead of holding an empty
  // text.
  write_package(dir, "lib", {.name = "bare", .description = "Package: bare\nVersion: 2\n"});
  index = harvest(dir / "lib/bare");
  ASSERT_TRUE(index);
  EXPECT_FALSE(index->title);
  EXPECT_FALSE(index->r_version);
}

// A package with a code database of each kind of object and a data set.
FakePackage rich_package(std::optional<std::string> namespace_file) {
  // Without a value for namespace_file, write_package writes no NAMESPACE at all, which is a
  // different case from an empty one. `answer` appears among the code objects and among the data
  // sets on purpose, so the tests can see that it is listed once.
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
      {".onLoad", closure({{"libname", missing_arg()}, {"pkgname", missing_arg()}})},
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
  // `helper_a` comes in through the pattern and `absent` through its declaration alone. `mtdata`
  // is listed as a data set although NAMESPACE does not mention it, whereas `.hidden` and
  // `.onLoad` match nothing and stay out.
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
  // A formal without a default has no default text, which differs from an empty one. The real
  // number 2 is recorded as R code, hence the string "2".
  EXPECT_EQ(f->formals, (std::vector<Formal>{{SharedText("x"), std::nullopt},
                                             {SharedText("y"), "2"},
                                             {SharedText("..."), std::nullopt}}));
  // An empty list of formals and an unset one mean different things: `noargs` is known to take no
  // arguments, while for `prim` and `absent` no formals could be determined, and data has none.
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
  // Hidden objects and hooks are included, since there is no NAMESPACE to select names. Names with
  // a leading dot sort before the letters, and `answer` is still listed once although it is both
  // an object and a data set.
  EXPECT_EQ(symbol_names(*index),
            (std::vector<std::string>{".hidden", ".onLoad", "answer", "env", "f", "helper_a",
                                      "mtdata", "noargs", "prim"}));
  const SymbolEntry *hidden = find_symbol(*index, ".hidden");
  ASSERT_TRUE(hidden);
  // A default that is a call is recorded as the code R would show for it, here built from the call
  // of `+` on 1 and `k`.
  EXPECT_EQ(hidden->formals, (std::vector<Formal>{{SharedText("n"), "1 + k"}}));
}

TEST(HarvestPackageTest, AnObjectThatCannotBeDecodedIsNamedAndThePackageStillIndexed) {
  const testing::TempDir dir;
  FakePackage package = rich_package("export(f, broken, absent)\n");
  // A weak reference: a type the reader does not decode.
  package.code->emplace_back("broken", Node::special(23));
  // Collects a message for each object or database that could not be read. The harvest itself
  // still succeeds, so without this list the loss would go unnoticed.
  std::vector<std::string> unreadable;
  auto index =
      harvest_package(Path(write_package(dir, "lib", package)), false, 1700000000, {}, &unreadable);
  ASSERT_TRUE(index) << index.error().to_string();
  // `broken` keeps its place because NAMESPACE exports it; failing to decode the object costs its
  // details, not its name.
  EXPECT_EQ(symbol_names(*index),
            (std::vector<std::string>{"absent", "answer", "broken", "f", "mtdata"}));
  const SymbolEntry *broken = find_symbol(*index, "broken");
  ASSERT_TRUE(broken);
  // An exported name whose object cannot be decoded is taken for a function with unknown formals,
  // the same as one that is not in the database.
  EXPECT_EQ(broken->kind, SymbolKind::Function);
  EXPECT_FALSE(broken->formals);
  // `absent` is not in the database at all (an imported object exported
  // again): that is no failure to read.
  EXPECT_EQ(unreadable,
            std::vector<std::string>{
                "could not read the object broken: lazy-load RDS error: unsupported SEXP type 23"});
}

TEST(HarvestPackageTest, ADatabaseOnDiskThatCannotBeOpenedIsNamedOnce) {
  // The code database's index and the help database's index hold garbage;
  // a package without any database (no compiled code, no help) is no fault.
  const testing::TempDir dir;
  FakePackage package = rich_package("export(f, noargs)\n");
  const std::string root = write_package(dir, "lib", package);
  // Replaces the index that write_package has just written for the code database, while the data
  // database stays intact.
  dir.write("lib/" + package.name + "/R/" + package.name + ".rdx", "not a database");
  dir.write("lib/" + package.name + "/help/" + package.name + ".rdx", "not a database");
  // An empty companion file, so that the help database is present with both of its files and the
  // failure comes from opening it.
  dir.write("lib/" + package.name + "/help/" + package.name + ".rdb", "");
  std::vector<std::string> unreadable;
  // Help is asked for here because the help database would otherwise have no reason to be opened.
  auto index = harvest_package(Path(root), true, 1700000000, {}, &unreadable);
  ASSERT_TRUE(index) << index.error().to_string();
  // The exports stay, as functions without formals.
  EXPECT_EQ(symbol_names(*index), (std::vector<std::string>{"answer", "f", "mtdata", "noargs"}));
  // One message per database, not one per export that depends on it: two names are exported, yet
  // the code database is reported once. The order is fixed too, help before code.
  ASSERT_EQ(unreadable.size(), 2U) << fmt::format("{}", fmt::join(unreadable, "\n"));
  EXPECT_TRUE(unreadable[0].starts_with("could not open the help database: ")) << unreadable[0];
  EXPECT_TRUE(unreadable[1].starts_with("could not open the code database: ")) << unreadable[1];

  std::vector<std::string> none;
  const testing::TempDir bare;
  // Asks for help as well, but this package has neither database on disk, and that must not be
  // reported.
  ASSERT_TRUE(harvest_package(Path(write_package(bare, "lib", {.name = "nocode"})), true,
                              1700000000, {}, &none));
  EXPECT_EQ(none, std::vector<std::string>{});
}

TEST(HarvestPackageTest, PatternsNeverExportTheNamespaceHooks) {
  const testing::TempDir dir;
  auto index = harvest(write_package(dir, "lib", rich_package("exportPattern(\".\")\n")));
  ASSERT_TRUE(index);
  // The pattern "." matches any non-empty name, so `.hidden` is exported, but `.onLoad`, which
  // matches just as well, is held back.
  EXPECT_EQ(symbol_names(*index),
            (std::vector<std::string>{".hidden", "answer", "env", "f", "helper_a", "mtdata",
                                      "noargs", "prim"}));
}

// Export patterns select what R's `ls(pattern = )` selects; the objects of
// the methods machinery are no exports, an exported class object stands for
// its class, and a version test is decided for the R the package was built
// for (4.2.2). Names a pattern matches are reachable, S3 methods or not.
TEST(HarvestPackageTest, ExportsWhatRExportsOfPatternsHiddenObjectsAndVersionTests) {
  struct Case {
    std::string_view namespace_file;
    // The names expected in the index, in its order.
    std::vector<std::string> names;
    // The names expected to carry the registered_method mark: recorded because S3method registers
    // them, and reached by no export or pattern. `print.cls` has the mark beside `export(f)`, but
    // loses it where the pattern "*" matches it as well.
    std::vector<std::string> registered_only;
  };
  const std::vector<Case> cases = {
      {"exportPattern(\"*\")\nS3method(print, cls)\n", {".hidden", "Cls", "f", "print.cls"}, {}},
      {"exportPattern(\"^[^\\\\.]\")\nS3method(print, cls)\n", {"Cls", "f", "print.cls"}, {}},
      {"export(f)\nS3method(print, cls)\n", {"f", "print.cls"}, {"print.cls"}},
      {"exportPattern(\"^\\\\.__C__\")\n", {"Cls"}, {}},
      {"exportClassPattern(\"^C\")\nexportPattern(\"^f\")\n", {"Cls", "f"}, {}},
      {"exportPattern(\"^[[:alpha:]]+$\")\n", {"Cls", "f"}, {}},
      {"if (getRversion() >= \"4.0.0\") export(f) else export(print.cls)\n", {"f"}, {}},
      {"if (getRversion() < \"4.0.0\") export(f) else export(print.cls)\n", {"print.cls"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.namespace_file);
    const testing::TempDir dir;
    // No description is given, so the fixture's default applies; its Built field names R 4.2.2.
    // That decides the version tests: `>= "4.0.0"` holds and takes `f`, `< "4.0.0"` fails and
    // takes the else branch.
    FakePackage package{.name = "pat", .namespace_file = std::string(c.namespace_file)};
    package.code = std::vector<std::pair<std::string, Node>>{
        {"f", closure({})},
        {"print.cls", closure({{"x", missing_arg()}})},
        {".hidden", closure({})},
        {".__C__Cls", Node::integer({1})},
        {".__T__show:methods", Node::global_env()},
        {".__NAMESPACE__.", Node::global_env()},
        {".__S3MethodsTable__.", Node::global_env()},
    };
    auto index = harvest(write_package(dir, "lib", package));
    ASSERT_TRUE(index);
    // The object `.__C__Cls` shows up as the class name `Cls`, even for "^[[:alpha:]]+$", which
    // the object's own name could not match. The table and namespace objects appear in no case,
    // not even under the pattern "*".
    EXPECT_EQ(symbol_names(*index), c.names);
    std::vector<std::string> registered;
    for (const SymbolEntry &entry : index->symbols) {
      if (entry.registered_method) {
        registered.emplace_back(entry.name.view());
      }
    }
    // The marks are compared as a whole list, so a mark on a name that should have none fails as
    // well as a missing one.
    EXPECT_EQ(registered, c.registered_only);
  }
}

TEST(HarvestPackageTest, ANamespaceThatIsNotUtf8ExportsNothing) {
  const testing::TempDir dir;
  // The byte FF cannot occur in UTF-8. It stands in a comment, yet it makes the whole NAMESPACE
  // unreadable, so `export(f)` before it is lost too. Unlike a DESCRIPTION that is not UTF-8, this
  // does not fail the harvest.
  auto index = harvest(write_package(dir, "lib", rich_package("export(f)\n# \xFF\n")));
  ASSERT_TRUE(index);
  // Only the data sets are left.
  EXPECT_EQ(symbol_names(*index), (std::vector<std::string>{"answer", "mtdata"}));
}

TEST(HarvestPackageTest, WithoutCodeDatabaseTheListedNamesAreFunctionsAndPatternsMatchNothing) {
  const testing::TempDir dir;
  // The pattern selects from the objects of the code database, and there is none, so it adds
  // nothing. The two listed names need no database to be known.
  auto index = harvest(write_package(
      dir, "lib",
      {.name = "nocode", .namespace_file = "export(alpha, beta)\nexportPattern(\".\")\n"}));
  ASSERT_TRUE(index);
  EXPECT_EQ(symbol_names(*index), (std::vector<std::string>{"alpha", "beta"}));
  for (const SymbolEntry &entry : index->symbols) {
    EXPECT_EQ(entry.kind, SymbolKind::Function);
    // Unset, not empty: nothing is known about the arguments of these functions.
    EXPECT_FALSE(entry.formals);
  }
}

TEST(HarvestPackageTest, AttachesTheInstalledPackagesOfTheOnAttachCompanionList) {
  const testing::TempDir dir;
  write_package(dir, "lib", {.name = "compA"});
  write_package(dir, "lib", {.name = "compB"});
  // The companions are looked up in these libraries, so the list has to contain the directory the
  // packages above were written to.
  const std::vector<Path> libraries{Path(dir / "lib")};
  // `verse` shows what is passed over: its own name, `bad_name` (an underscore is not allowed in
  // an R package name), the second compA and the NA, which leaves compA and compB. In `partial`
  // one well-formed name is not installed, and that empties the whole list. `quiet` has the names
  // but no `.onAttach`, so nothing is attached.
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
    // The companion list is a plain character vector in the code database, here under the name
    // `core`.
    std::vector<std::pair<std::string, Node>> code{{"core", Node::strings(c.core)}};
    if (c.on_attach) {
      code.emplace_back(".onAttach", closure({{"libname", missing_arg()}}));
    }
    auto index =
        harvest(write_package(dir, "lib", {.name = c.name, .code = code}), false, libraries);
    ASSERT_TRUE(index) << c.name;
    // Copied into plain strings in the recorded order, so the comparison also checks that order.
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
  // The libraries keep the order in which r_library_paths lists them.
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
  // There is one outcome for each name asked for, in the same order; the loop below relies on this
  // when it pairs them by position.
  ASSERT_EQ(outcomes->size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // An outcome can be of several kinds. The cache directory is new, so nothing in it can be
    // current yet and each of these packages has to come out as Indexed.
    const auto *indexed = std::get_if<Indexed>(&(*outcomes)[i]);
    ASSERT_TRUE(indexed) << names[i].view();
    EXPECT_EQ(indexed->name, names[i]);
    EXPECT_GT(indexed->symbols, 20U) << names[i].view();
    // The version found through the cache must be the one the outcome reports, since later reads
    // use it to locate the index.
    EXPECT_EQ(indexed_version(Path(cache.path()), names[i].view()),
              std::string(indexed->version.view()));
  }
  // Defaults are compared as R code, so the separator of `paste` is a quoted space, with the
  // quotes as part of the text.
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
    // Reading goes by package and version, so the version the cache holds is looked up first and
    // then passed on.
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
  // Objects that the namespace keeps to itself must stay out of the index, even though they live
  // in the same code database as the exports.
  EXPECT_FALSE(find_symbol(*jsonlite, "asJSON")) << "an internal generic is not exported";
}

TEST(HarvestInstalledTest, HarvestsTheHelpOfExportedNamesAndDataSets) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const testing::TempDir cache;
  auto outcomes = harvest_packages(
      std::vector<SharedText>{SharedText("stats"), SharedText("datasets")}, Path(cache.path()),
      installed_libraries(), HarvestOptions{.help = true}, current_harvest_time());
  ASSERT_TRUE(outcomes) << outcomes.error().to_string();
  const struct {
    std::string_view package;
    std::string_view name;
    std::string_view title;
  } cases[] = {
      {"stats", "sd", "Standard Deviation"},
      {"stats", "median", "Median Value"},
      {"datasets", "mtcars", "Motor Trend Car Road Tests"},
  };
  // The title is checked on the symbol, not on the package: it is the heading of the help page
  // that documents the name. `mtcars` shows that data sets get their help in the same way as
  // functions.
  for (const auto &c : cases) {
    const auto version = indexed_version(Path(cache.path()), c.package);
    ASSERT_TRUE(version) << c.package;
    const auto index = read_package_index(Path(cache.path()), c.package, *version);
    ASSERT_TRUE(index) << c.package;
    EXPECT_TRUE(index->help_harvested);
    const SymbolEntry *entry = find_symbol(*index, c.name);
    ASSERT_TRUE(entry) << c.name;
    ASSERT_TRUE(entry->help) << c.name;
    EXPECT_EQ(entry->help->title, std::string(c.title)) << c.name;
  }
  // Asked for again without help, the files written with help are not current.
  outcomes = harvest_packages(std::vector<SharedText>{SharedText("stats")}, Path(cache.path()),
                              installed_libraries(), HarvestOptions{.help = false},
                              current_harvest_time());
  ASSERT_TRUE(outcomes);
  // Indexed means that the package was harvested anew rather than accepted from the cache.
  EXPECT_TRUE(std::holds_alternative<Indexed>(outcomes->front()));
}

// For every primitive of base: its name, then its formals as `args()` gives
// them ("x", "na.rm = FALSE"), separated by tabs.
constexpr std::string_view kRPrimitiveArgsScript = R"(
ns <- asNamespace("base")
for (name in ls(ns, all.names = TRUE)) {
  if (!is.primitive(get(name, envir = ns))) next
  a <- args(name)
  formals <- if (is.null(a)) list() else formals(a)
  shown <- vapply(seq_along(formals), function(i) {
    if (identical(formals[[i]], quote(expr = ))) names(formals)[i]
    else paste(names(formals)[i], "=", paste(deparse(formals[[i]]), collapse = " "))
  }, "")
  writeLines(paste(c(name, shown), collapse = "\t"))
}
)";

TEST(HarvestInstalledTest, BaseRecordsItsPrimitivesWithTheFormalsRGives) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const std::map<std::string, std::filesystem::path> packages = test::installed_packages();
  ASSERT_TRUE(packages.contains("base"));
  const auto reported = test::r_script_output(std::string(kRPrimitiveArgsScript));
  ASSERT_TRUE(reported) << "R failed on the primitives script";
  std::map<std::string, std::string> r_formals;
  for (const std::string &line : test::text_lines(*reported)) {
    // A line such as "length<TAB>x" is split at its first tab into the name and the remaining
    // formals. A line without a tab is a primitive without formals: find returns npos, substr then
    // takes the whole line as the name, and the formals are empty.
    const std::size_t tab = line.find('\t');
    r_formals.emplace(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
  }
  // Joins the recorded formals in the format the script prints, `name` or `name = default` with
  // tabs between them, so the two sides can be compared as strings. Unset formals count as none,
  // just as the script treats a primitive for which `args()` gives NULL.
  const auto shown = [](const SymbolEntry &entry) {
    std::vector<std::string> formals;
    for (const Formal &formal : entry.formals.value_or(std::vector<Formal>())) {
      formals.push_back(formal.default_value
                            ? fmt::format("{} = {}", formal.name.view(), *formal.default_value)
                            : std::string(formal.name.view()));
    }
    return fmt::format("{}", fmt::join(formals, "\t"));
  };
  // The functions the help of the language's basics is wanted for; a
  // harvest without help records their formals all the same.
  const std::set<std::string> wanted = {"length",  "c",         "names",    "is.na",   "sum",
                                        "list",    "rep",       "seq_len",  "missing", "substitute",
                                        "on.exit", "UseMethod", "invisible"};
  // The formals have to be the same with and without help, so both harvests run through the same
  // checks.
  for (const bool help : {true, false}) {
    auto index = harvest_package(Path(packages.at("base").string()), help, 1700000000, {});
    ASSERT_TRUE(index) << index.error().to_string();
    std::set<std::string> found;
    for (const SymbolEntry &entry : index->symbols) {
      const std::string name(entry.name.view());
      // The index of base also holds closures and other objects; what the script did not report as
      // a primitive is not judged here.
      const auto primitive = r_formals.find(name);
      if (primitive == r_formals.end()) {
        continue;
      }
      // Remembered for the check after the loop, which would otherwise have no way to tell a name
      // that passed from one that never came up.
      found.insert(name);
      EXPECT_EQ(entry.kind, SymbolKind::Function) << name;
      EXPECT_TRUE(entry.exported) << name;
      EXPECT_EQ(shown(entry), primitive->second) << name;
      if (help && wanted.contains(name)) {
        ASSERT_TRUE(entry.help && entry.help->usage) << name;
        // Looks for the name followed by a parenthesis, so that the usage shows a call of this
        // function and not just some mention of its name.
        EXPECT_NE(entry.help->usage->find(name + "("), std::string::npos) << *entry.help->usage;
        EXPECT_TRUE(entry.help->title) << name;
      }
      // Checked for both values of help: with it a primitive has an entry, without it there must
      // be none.
      EXPECT_EQ(entry.help.has_value(), help) << name;
    }
    // The loop above judges the names it meets, so a primitive missing from the index would pass
    // unnoticed without this.
    for (const std::string &name : wanted) {
      EXPECT_TRUE(found.contains(name)) << name << (help ? "" : " (without help)");
    }
  }
}

// R's own view of every package's exports, one "kind<TAB>package<TAB>name"
// line each: L (the namespace loaded), E (`getNamespaceExports`), S (an S3
// method its NAMESPACE registers), P (an export pattern), D (a lazy-loaded
// data set), V (a variable of its code database, as R reads the index) and,
// for base, whose exports also hold the primitives that live in no file, B
// (its closures).
constexpr std::string_view kRExportsScript = R"(
emit <- function(kind, p, names) if (length(names)) writeLines(paste(kind, p, names, sep = "\t"))
for (p in rownames(installed.packages())) {
  ns <- tryCatch(suppressMessages(suppressWarnings(loadNamespace(p))), error = function(e) NULL)
  if (is.null(ns)) next
  emit("L", p, "")
  emit("E", p, getNamespaceExports(ns))
  if (p == "base") {
    emit("B", p, Filter(function(n) { f <- get(n, baseenv()); is.function(f) && !is.primitive(f) },
                        setdiff(ls(baseenv(), all.names = TRUE), ".Last.value")))
    next
  }
  info <- parseNamespaceFile(p, dirname(getNamespaceInfo(ns, "path")))
  s3 <- info$S3methods
  if (length(s3)) {
    emit("S", p, ifelse(is.na(s3[, 3]), paste(s3[, 1], s3[, 2], sep = "."), s3[, 3]))
  }
  emit("P", p, c(info$exportPatterns, info$exportClassPatterns))
  emit("D", p, ls(getNamespaceInfo(ns, "lazydata"), all.names = TRUE))
  rdx <- file.path(getNamespaceInfo(ns, "path"), "R", paste0(p, ".rdx"))
  if (file.exists(rdx)) emit("V", p, names(readRDS(rdx)$variables))
}
)";

// The names R reports for one package.
struct RExports {
  // What `getNamespaceExports` gives, including the definition objects of classes and the method
  // tables, which sort_r_exports separates later.
  std::set<std::string> exports;
  std::set<std::string> s3_methods;
  std::set<std::string> data;
  // The objects of the code database on disk. A name that R makes while loading the namespace is
  // not among them, and the comparison uses this to tell the two apart.
  std::set<std::string> variables;
  // The export patterns as regular expressions, for deciding whether the index could have read
  // them at all.
  std::vector<std::string> patterns;
  std::set<std::string> base_closures;
};

std::map<std::string, RExports> parse_r_exports(const std::string &output) {
  std::map<std::string, RExports> packages;
  for (const std::string &line : test::text_lines(output)) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    // A line needs two tabs. If there is not even one, first + 1 wraps around to 0, the second
    // search finds nothing either, and the line is reported here before first is used.
    if (second == std::string::npos) {
      ADD_FAILURE() << line;
      continue;
    }
    const std::string kind = line.substr(0, first);
    // The lookup creates the entry, which is what the "L" lines are for: no branch below handles
    // them, yet a package that exports nothing still gets a place in the map and is harvested.
    RExports &package = packages[line.substr(first + 1, second - first - 1)];
    std::string name = line.substr(second + 1);
    if (kind == "E") {
      package.exports.insert(std::move(name));
    } else if (kind == "S") {
      package.s3_methods.insert(std::move(name));
    } else if (kind == "D") {
      package.data.insert(std::move(name));
    } else if (kind == "V") {
      package.variables.insert(std::move(name));
    } else if (kind == "P") {
      package.patterns.push_back(std::move(name));
    } else if (kind == "B") {
      package.base_closures.insert(std::move(name));
    }
  }
  return packages;
}

std::vector<std::string> difference(const std::set<std::string> &a,
                                    const std::set<std::string> &b) {
  std::vector<std::string> out;
  // set_difference needs both ranges sorted in the same order, which std::set provides. The result
  // is what `a` holds and `b` lacks, so swapping the arguments turns missing names into extra
  // ones.
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

std::string shown(std::vector<std::string> names) {
  // Keeps a failure message readable: of 20 names the first 8 are shown, followed by "...". The
  // list is taken by value, so the caller's copy stays whole.
  if (names.size() > 8) {
    names.resize(8);
    names.emplace_back("...");
  }
  return fmt::format("{}", fmt::join(names, ", "));
}

// Whether a NAMESPACE holds directives under `if`, which R evaluates and
// the index reads in every branch.
bool has_conditional_directives(const std::string &namespace_file) {
  // A file that cannot be opened yields no lines, and the answer is then false.
  std::ifstream in(namespace_file);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    // `if` has to open the line and be followed by a parenthesis, with or without blanks between:
    // `if (x)` and `if(x)` count, a line starting with `ifelse(` does not.
    if (start != std::string::npos && line.compare(start, 2, "if") == 0) {
      const std::size_t next = line.find_first_not_of(" \t", start + 2);
      if (next != std::string::npos && line[next] == '(') {
        return true;
      }
    }
  }
  return false;
}

// R's exports sorted for the comparison: plain names; classes, which R
// lists as their definition objects ".__C__name" and the index records by
// name when NAMESPACE exports the class (or as the object itself when a
// pattern matches it); and method tables (".__T__generic:package"), which
// are not objects of the package, by their generic, which the index may
// list when NAMESPACE exports its methods.
struct SortedExports {
  std::set<std::string> names;
  std::set<std::string> classes;
  std::set<std::string> tables;
};

SortedExports sort_r_exports(const RExports &r) {
  SortedExports sorted;
  for (const std::string &name : r.exports) {
    if (name.starts_with(".__C__")) {
      // Six is the length of the prefix: ".__C__Cls" gives "Cls".
      sorted.classes.insert(name.substr(6));
    } else if (name.starts_with(".__T__")) {
      // Takes what stands between the prefix and the last colon: in ".__T__show:methods" the colon
      // is at position 10, so four characters from position 6 give "show". The last colon is used
      // because the name of a generic may contain one itself.
      sorted.tables.insert(name.substr(6, name.rfind(':') - 6));
    } else {
      sorted.names.insert(name);
    }
  }
  return sorted;
}

TEST(HarvestInstalledTest, EveryInstalledPackageRecordsTheExportsRReports) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const auto reported = test::r_script_output(std::string(kRExportsScript));
  ASSERT_TRUE(reported) << "R failed on the exports script";
  const std::map<std::string, RExports> expected = parse_r_exports(*reported);
  ASSERT_TRUE(expected.contains("base"));
  ASSERT_TRUE(expected.contains("stats"));

  std::vector<SharedText> names;
  // The packages come from R's own report, so a package whose namespace R could not load is not
  // harvested either.
  for (const auto &[name, exports] : expected) {
    names.emplace_back(name);
  }
  const testing::TempDir cache;
  auto outcomes = harvest_packages(names, Path(cache.path()), installed_libraries(),
                                   HarvestOptions{.help = false}, current_harvest_time());
  ASSERT_TRUE(outcomes) << outcomes.error().to_string();

  // Problems are collected instead of asserted on the spot, so that one run names all the packages
  // that differ and how.
  std::vector<std::string> failures;
  for (const HarvestOutcome &outcome : *outcomes) {
    const auto *indexed = std::get_if<Indexed>(&outcome);
    if (indexed == nullptr) {
      failures.push_back(fmt::format("{}: not indexed", outcome_name(outcome).view()));
      continue;
    }
    const std::string package(indexed->name.view());
    const auto index = read_package_index(Path(cache.path()), package, indexed->version.view());
    if (!index) {
      failures.push_back(fmt::format("{}: index unreadable", package));
      continue;
    }
    std::set<std::string> recorded;
    for (const SymbolEntry &entry : index->symbols) {
      recorded.emplace(entry.name.view());
    }
    // The names harvested were taken from the keys of expected, so at() finds the package.
    const RExports &r = expected.at(package);
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::vector<std::string> misplaced;
    if (package == "base") {
      // Every export of base is recorded (its closures, its primitives, the
      // operators among them, and what R makes as it starts) but the hidden
      // objects of the methods machinery, and nothing base does not export.
      std::set<std::string> wanted;
      std::copy_if(r.exports.begin(), r.exports.end(), std::inserter(wanted, wanted.end()),
                   [](const std::string &name) { return !name.starts_with(".__"); });
      missing = difference(wanted, recorded);
      extra = difference(recorded, wanted);
    } else {
      const SortedExports exports = sort_r_exports(r);
      // wanted holds what the index should contain: plain exports, registered S3 methods and data
      // sets. allowed starts from it and grows by names that may be recorded but need not be; what
      // is recorded outside allowed counts as extra.
      std::set<std::string> wanted = exports.names;
      wanted.insert(r.s3_methods.begin(), r.s3_methods.end());
      wanted.insert(r.data.begin(), r.data.end());
      std::set<std::string> allowed = wanted;
      allowed.insert(exports.tables.begin(), exports.tables.end());
      // A pattern may match the class and table objects themselves.
      allowed.insert(r.exports.begin(), r.exports.end());
      for (const std::string &name : exports.classes) {
        // A class may be recorded under either spelling, `Cls` or `.__C__Cls`.
        allowed.insert(name);
        allowed.insert(".__C__" + name);
        if (!recorded.contains(name) && !recorded.contains(".__C__" + name)) {
          wanted.insert(name);
        }
      }
      // A name that is in no file (made when the namespace loads) cannot be
      // found; nor can the matches of a pattern only R can read (one with a
      // backreference).
      const bool patterns_readable =
          std::none_of(r.patterns.begin(), r.patterns.end(), [](const std::string &pattern) {
            return project::translate_r_regex(pattern).status == project::RRegexStatus::Unsupported;
          });
      for (const std::string &name : difference(wanted, recorded)) {
        if (patterns_readable && r.variables.contains(name)) {
          missing.push_back(name);
        }
      }
      // The objects of the methods machinery are no exports, whatever R
      // lists; a class is recorded by its name.
      for (const std::string &name : recorded) {
        if (name.starts_with(".__")) {
          extra.push_back(name);
        }
      }
      // With directives under `if`, R and the index may settle on different names, so both the
      // check for extra names and the check of the marks are left out for such a package.
      if (!has_conditional_directives(fmt::format("{}/{}/NAMESPACE", index->lib_path, package))) {
        for (std::string &name : difference(recorded, allowed)) {
          extra.push_back(std::move(name));
        }
        // A method only `S3method` registers is marked, so that `pkg::`
        // does not offer it; what `getNamespaceExports` gives is not.
        for (const SymbolEntry &entry : index->symbols) {
          const std::string name(entry.name.view());
          // Example: `print.cls` registered with S3method and absent from R's exports is not
          // reachable, so it must carry the mark. If a pattern also exports it, or it is a data
          // set, it is reachable and must not.
          const bool reachable = r.exports.contains(name) || r.data.contains(name);
          const bool method_only = !reachable && r.s3_methods.contains(name);
          // Fails in both directions: a mark that is missing and a mark that should not be there.
          if (entry.registered_method != method_only) {
            misplaced.push_back(name);
          }
        }
      }
    }
    if (!missing.empty() || !extra.empty() || !misplaced.empty()) {
      failures.push_back(fmt::format("{}: missing [{}], extra [{}], registered wrongly [{}]",
                                     package, shown(missing), shown(extra), shown(misplaced)));
    }
  }
  // The three lists of a package go on one line, each cut by shown, so the message stays legible
  // even when many packages differ.
  EXPECT_TRUE(failures.empty()) << fmt::format("{}", fmt::join(failures, "\n"));
}

} // namespace
} // namespace orvex::rindex
