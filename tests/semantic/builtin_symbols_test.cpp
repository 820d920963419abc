// The built-in R symbol tables: which default packages export a name, which
// names the packages of the built-in list export, the line rules of both
// text formats, the shape of the compiled-in texts, and one shared table per
// process however many threads ask for it first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <latch>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "src/semantic/builtin_symbols.hpp"

namespace {

using orvex::semantic::builtin_exports_lookup;
using orvex::semantic::DefaultPackageExports;
using orvex::semantic::DefaultPackageText;
using orvex::semantic::PackageExportTable;
using orvex::semantic::PackageMatch;

using Strings = std::vector<std::string>;
// A table as (package, its names sorted by bytes), in the order of first
// header.
using Sections = std::vector<std::pair<std::string, Strings>>;

Strings strings_of(std::span<const std::string_view> views) { return {views.begin(), views.end()}; }

Sections sections_of(const PackageExportTable &table) {
  Sections sections;
  for (const std::string_view package : table.packages()) {
    sections.emplace_back(std::string(package), strings_of(*table.exports_of(package)));
  }
  return sections;
}

PackageMatch unique(std::string package) { return {PackageMatch::Unique{std::move(package)}}; }
PackageMatch ambiguous(Strings packages) { return {PackageMatch::Ambiguous{std::move(packages)}}; }
const PackageMatch kNotFound{PackageMatch::NotFound{}};

std::string show(const PackageMatch &match) {
  if (std::holds_alternative<PackageMatch::Unique>(match.value)) {
    return "Unique " + std::get<PackageMatch::Unique>(match.value).package;
  }
  if (std::holds_alternative<PackageMatch::Ambiguous>(match.value)) {
    std::string text = "Ambiguous";
    for (const std::string &package : std::get<PackageMatch::Ambiguous>(match.value).packages) {
      text += " " + package;
    }
    return text;
  }
  return "NotFound";
}

TEST(BuiltinSymbols, ThreadsAskingFirstAtOnceShareOneTableOfEachKind) {
  constexpr int kThreads = 8;
  std::vector<const PackageExportTable *> tables(kThreads);
  std::vector<const DefaultPackageExports *> defaults(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) {
    threads.emplace_back([&, index] {
      start.arrive_and_wait();
      tables[index] = &orvex::semantic::embedded_symbol_table();
      defaults[index] = &orvex::semantic::default_package_exports();
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  for (int index = 0; index < kThreads; ++index) {
    EXPECT_EQ(tables[index], &orvex::semantic::embedded_symbol_table()) << index;
    EXPECT_EQ(defaults[index], &orvex::semantic::default_package_exports()) << index;
  }
  EXPECT_TRUE(tables[0]->has_package("abind"));
  EXPECT_TRUE(defaults[0]->names.contains("paste"));
}

TEST(BuiltinSymbols, StripBackticksRemovesOnlyAnEnclosingPair) {
  // Legend: the name, and the name after stripping.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"`plot`", "plot"}, {"``", ""},       {"`", "`"},        {"`a", "`a"},
      {"a`", "a`"},       {"plot", "plot"}, {"", ""},          {"`a b`", "a b"},
      {"```", "`"},       {"`a`b", "`a`b"}, {"`%in%`", "%in%"}};
  for (const auto &[name, stripped] : cases) {
    EXPECT_EQ(orvex::semantic::strip_backticks(name), stripped) << name;
  }
}

TEST(BuiltinSymbols, DefaultPackageLookupNamesTheProvidersInListOrder) {
  // Legend: the name looked up, and what the seven default lists answer.
  const std::vector<std::pair<std::string_view, PackageMatch>> cases = {
      {"`plot`", ambiguous({"base", "graphics"})},
      {"plot", ambiguous({"base", "graphics"})},
      {"kronecker", ambiguous({"base", "methods"})},
      {"body<-", ambiguous({"base", "methods"})},
      {"`body<-`", ambiguous({"base", "methods"})},
      {"xtabs", unique("stats")},
      {"paste", unique("base")},
      {"filter", unique("stats")},
      {"Filter", unique("base")},
      {"head", unique("utils")},
      {"setClass", unique("methods")},
      {"AirPassengers", unique("datasets")},
      {"rgb", unique("grDevices")},
      {"mutate", kNotFound},
      {"Plot", kNotFound},
      {"`plot", kNotFound},
      {"", kNotFound},
      {"``", kNotFound},
  };
  const auto &by_name = orvex::semantic::default_package_exports().by_name;
  for (const auto &[name, expected] : cases) {
    EXPECT_EQ(show(builtin_exports_lookup(by_name, name)), show(expected)) << name;
  }
}

TEST(BuiltinSymbols, PackageExportsNameStripsTheNameButNotThePackage) {
  // Legend: package, name, whether the built-in table says the package
  // exports it.
  struct Case {
    std::string_view package;
    std::string_view name;
    bool exported;
  };
  const std::vector<Case> cases = {
      {"abind", "`asub`", true},
      {"abind", "asub", true},
      {"ABIND", "asub", false},    // package names are exact
      {"abind", "ASUB", false},    // and so are names
      {"`abind`", "asub", false},  // the package is not stripped
      {"BH", "BH", false},         // an entry without names
      {"BH", "", false},           //
      {"stats", "xtabs", false},   // the default packages have no section
      {"dplyr", "mutate", true},   //
      {"dplyr", "`mutate`", true}, //
      {"bit64", "[.integer64", true},
      {"bit64", "[[<-.integer64", true},
      {"magrittr", "%>%", true},
      {"magrittr", "`%>%`", true},
      {"notapackage", "x", false},
  };
  const PackageExportTable &table = orvex::semantic::embedded_symbol_table();
  for (const Case &test : cases) {
    EXPECT_EQ(orvex::semantic::package_exports_name(table, test.package, test.name), test.exported)
        << test.package << " " << test.name;
  }
}

TEST(BuiltinSymbols, EmbeddedPackageExportsGivesASectionsNamesOrNothing) {
  EXPECT_EQ(orvex::semantic::embedded_package_exports("abind").transform(strings_of),
            (Strings{"abind", "acorn", "adrop", "afill<-", "asub"}));
  const auto boost_headers = orvex::semantic::embedded_package_exports("BH");
  ASSERT_TRUE(boost_headers.has_value());
  EXPECT_TRUE(boost_headers->empty());
  EXPECT_EQ(orvex::semantic::embedded_package_exports("stats"), std::nullopt);
  EXPECT_EQ(orvex::semantic::embedded_package_exports("`abind`"), std::nullopt);
  EXPECT_EQ(orvex::semantic::embedded_package_exports("Abind"), std::nullopt);
}

TEST(BuiltinSymbols, BuiltInExportTextHasTheGeneratedShape) {
  const std::string_view text = orvex::semantic::embedded_package_export_text();
  // Every line ends in CR LF, and the text ends with an empty line.
  std::size_t lines = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "line " << lines + 1;
    ++lines;
  }
  EXPECT_TRUE(text.ends_with("\r\n\r\n"));
  EXPECT_TRUE(text.starts_with("# Generated by scripts/dump_cran_symbols; do not edit by hand.\r\n"
                               "# R "));
  const std::size_t second_end = text.find("\r\n\r\n");
  EXPECT_TRUE(text.substr(0, second_end).ends_with("packages have exports."));
  // The lines "[.integer64" and "[[<-.integer64" stand inside the bit64
  // section, and the table reads them as its names, not as headers.
  const std::size_t section = text.find("\r\n[bit64]\r\n");
  ASSERT_NE(section, std::string_view::npos);
  const std::size_t section_end = text.find("\r\n\r\n", section + 1);
  for (const std::string_view line : {"\r\n[.integer64\r\n", "\r\n[[<-.integer64\r\n"}) {
    const std::size_t at = text.find(line, section);
    EXPECT_TRUE(at > section && at < section_end) << line;
  }
  const PackageExportTable &table = orvex::semantic::embedded_symbol_table();
  EXPECT_FALSE(table.has_package(".integer64"));
  EXPECT_FALSE(table.has_package("[.integer64"));
  // Sections follow the package names without regard to case, and none is a
  // default package.
  const std::span<const std::string_view> packages = table.packages();
  EXPECT_TRUE(std::ranges::is_sorted(packages, [](std::string_view a, std::string_view b) {
    return std::ranges::lexicographical_compare(a, b, [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) <
             std::tolower(static_cast<unsigned char>(y));
    });
  }));
  for (const std::string_view base :
       {"base", "utils", "stats", "methods", "datasets", "grDevices", "graphics"}) {
    EXPECT_FALSE(table.has_package(base)) << base;
  }
}

TEST(BuiltinSymbols, BuiltInDefaultListsHoldOneNamePerLine) {
  const std::span<const DefaultPackageText> lists =
      orvex::semantic::embedded_default_package_texts();
  Strings packages;
  for (const DefaultPackageText &list : lists) {
    packages.emplace_back(list.package);
    EXPECT_FALSE(list.text.empty()) << list.package;
    EXPECT_TRUE(list.text.ends_with("\r\n")) << list.package;
    EXPECT_EQ(list.text.find("\r\n\r\n"), std::string_view::npos) << list.package;
    EXPECT_EQ(std::ranges::count(list.text, '\n'), std::ranges::count(list.text, '\r'))
        << list.package;
  }
  EXPECT_EQ(packages,
            (Strings{"base", "utils", "stats", "methods", "datasets", "grDevices", "graphics"}));
  const DefaultPackageExports &exports = orvex::semantic::default_package_exports();
  EXPECT_EQ(exports.names.size(), exports.by_name.size());
  for (const std::string_view name : exports.by_name.names()) {
    ASSERT_TRUE(exports.names.contains(name)) << name;
  }
}

TEST(BuiltinSymbols, ExportListLineRules) {
  // Legend: what the text shows, the text, and the table it gives.
  struct Case {
    const char *what;
    std::string_view text;
    Sections expected;
  };
  const std::vector<Case> cases = {
      {"empty text", "", {}},
      {"comments anywhere",
       "# top\n[a]\n# inside\nx\n   # indented\ny\n# last",
       {{"a", {"x", "y"}}}},
      {"a bracket alone is a name", "[a]\n[\n", {{"a", {"["}}}},
      {"a closing bracket alone is a name", "[a]\n]\n", {{"a", {"]"}}}},
      {"names that start with a bracket",
       "[a]\n[.data.frame\n[[<-.x\n[x]y\n",
       {{"a", {"[.data.frame", "[[<-.x", "[x]y"}}}},
      {"[] is the header of the empty name", "[]\nx\n", {{"", {"x"}}}},
      {"a repeated header adds to the set",
       "[a]\nx\n[b]\ny\n[a]\nz\nx\n",
       {{"a", {"x", "z"}}, {"b", {"y"}}}},
      {"names before any header are ignored", "x\n# c\ny\n[a]\nz\n", {{"a", {"z"}}}},
      {"spaces outside the brackets go, inside they stay",
       "  [ a b ]  \n  x y  \n",
       {{" a b ", {"x y"}}}},
      {"Unicode white space is trimmed", "\u00A0[a]\u3000\n\tx\u2003\n\u2028\n", {{"a", {"x"}}}},
      {"CR LF, blank lines and a last line without LF",
       "[a]\r\n\r\nx\r\n\r\n\r\ny",
       {{"a", {"x", "y"}}}},
      {"a header without names gets an empty set",
       "[a]\n[b]\nx\n[c]",
       {{"a", {}}, {"b", {"x"}}, {"c", {}}}},
      {"repeats count once and names are sorted by bytes",
       "[a]\nz\nB\nb\nz\nB\n",
       {{"a", {"B", "b", "z"}}}},
      {"a # after the start is part of the name", "[a]\nx#y\n", {{"a", {"x#y"}}}},
      {"package names are exact", "[A]\nx\n[a]\ny\n", {{"A", {"x"}}, {"a", {"y"}}}},
      {"a commented header opens no section", "[a]\nx\n#[b]\ny\n", {{"a", {"x", "y"}}}},
  };
  for (const Case &test : cases) {
    const PackageExportTable table = orvex::semantic::parse_package_export_table(test.text);
    EXPECT_EQ(sections_of(table), test.expected) << test.what;
  }
}

TEST(BuiltinSymbols, DefaultListLineRules) {
  // Legend: what the lists show, the (package, text) lists, and each name
  // with the packages that export it, in the order first met.
  struct Case {
    const char *what;
    std::vector<DefaultPackageText> lists;
    Sections expected;
  };
  const std::vector<Case> cases = {
      {"no lists", {}, {}},
      {"packages follow the order of the lists",
       {{"a", "x\ny\n"}, {"b", "y\nz\n"}, {"c", "y"}},
       {{"x", {"a"}}, {"y", {"a", "b", "c"}}, {"z", {"b"}}}},
      {"no comments: #x is a name", {{"p", "#x\n"}}, {{"#x", {"p"}}}},
      {"no headers: [a] is a name", {{"p", "[a]\n"}}, {{"[a]", {"p"}}}},
      {"a repeated line lists its package again", {{"p", "x\nx\n"}}, {{"x", {"p", "p"}}}},
      {"lines are trimmed and blank ones skipped",
       {{"p", "  x \r\n\r\n\ty\u00A0\r\n \r\n"}},
       {{"x", {"p"}}, {"y", {"p"}}}},
  };
  for (const Case &test : cases) {
    const DefaultPackageExports exports =
        orvex::semantic::parse_default_package_exports(test.lists);
    Sections actual;
    for (const std::string_view name : exports.by_name.names()) {
      actual.emplace_back(std::string(name), strings_of(exports.by_name.packages_of(name)));
      EXPECT_TRUE(exports.names.contains(name)) << test.what << ": " << name;
    }
    EXPECT_EQ(actual, test.expected) << test.what;
    EXPECT_EQ(exports.names.size(), test.expected.size()) << test.what;
  }
}

TEST(BuiltinSymbols, LookupOfAParsedMapStripsBackticks) {
  const std::vector<DefaultPackageText> lists = {{"a", "x\ny\n"}, {"b", "y\n"}};
  const DefaultPackageExports exports = orvex::semantic::parse_default_package_exports(lists);
  EXPECT_EQ(show(builtin_exports_lookup(exports.by_name, "`y`")), show(ambiguous({"a", "b"})));
  EXPECT_EQ(show(builtin_exports_lookup(exports.by_name, "x")), show(unique("a")));
  EXPECT_EQ(show(builtin_exports_lookup(exports.by_name, "z")), show(kNotFound));
}

TEST(BuiltinSymbols, ParsedTablesOutliveTheTextTheyWereParsedFrom) {
  std::string text = "[pkg]\nname\n";
  std::string package = "p";
  std::string list = "x\n";
  PackageExportTable table = orvex::semantic::parse_package_export_table(text);
  DefaultPackageExports exports = orvex::semantic::parse_default_package_exports(
      std::vector<DefaultPackageText>{{package, list}});
  std::ranges::fill(text, '?');
  std::ranges::fill(package, '?');
  std::ranges::fill(list, '?');
  const PackageExportTable copied = table;
  const PackageExportTable moved = std::move(table);
  for (const PackageExportTable *each : {&copied, &moved}) {
    EXPECT_EQ(sections_of(*each), (Sections{{"pkg", {"name"}}}));
  }
  const DefaultPackageExports moved_exports = std::move(exports);
  EXPECT_EQ(show(builtin_exports_lookup(moved_exports.by_name, "x")), show(unique("p")));
}

TEST(BuiltinSymbols, LoadingAgainGivesANewTableWithTheSameContents) {
  const PackageExportTable fresh = orvex::semantic::load_embedded_symbol_table();
  const PackageExportTable &shared = orvex::semantic::embedded_symbol_table();
  EXPECT_NE(&fresh, &shared);
  EXPECT_EQ(sections_of(fresh), sections_of(shared));
  EXPECT_GT(shared.package_count(), 50U);
  EXPECT_GT(shared.name_count(), 10'000U);
  const DefaultPackageExports rebuilt = orvex::semantic::build_default_package_exports();
  const auto &by_name = orvex::semantic::default_package_exports().by_name;
  EXPECT_EQ(strings_of(rebuilt.by_name.names()), strings_of(by_name.names()));
}

} // namespace
