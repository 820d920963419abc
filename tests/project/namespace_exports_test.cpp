// The NAMESPACE reader: exported names (listed, S3 methods, pattern
// matches), imports, and the native routine bindings of `useDynLib`.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/project/namespace_exports.hpp"

namespace orvex::project {
namespace {

using Names = std::vector<std::string>;

// The tests run NAMESPACE text through namespace_exported_names for the exports alone, or through
// namespace_exports for exports, S3 methods, imports and native routines together. Both also take
// candidate names, which matter to export patterns only. Name sets come back as SortedNames and
// are copied into vectors here, so expected lists stand in sorted order, not in the order of the
// directives.
Names names_of(const SortedNames &set) { return {set.begin(), set.end()}; }

struct ExportsCase {
  const char *label;
  std::string_view text;
  // Names the export patterns are tried on. A pattern can add nothing that is not derived from
  // this list.
  std::vector<std::string_view> candidates;
  Names exports;
};

// Patterns pass through two levels of escaping below the C++ one: the file holds `^a\\.b$`, which
// unquotes to the regex `^a\.b$` and so matches `a.b` but not `axb`. A class pattern looks only at
// candidates starting with `.__C__` and is tried on the rest of the name, so `.__C__ClsA` exports
// `ClsA`, while a plain `ClsB` is passed over.
TEST(NamespaceExportsTest, ExportedNames) {
  // S3method joins generic and class with a dot after dropping a package prefix, so `xts::as.xts`
  // and `data.table` give `as.xts.data.table`; a third argument replaces the joined name. Both
  // branches of an `if` are read unless its condition is a literal TRUE or FALSE, which selects
  // one.
  const std::vector<ExportsCase> cases = {
      {"quotes removed", "export(f, \"g\", `h i`)\n", {}, {"f", "g", "h i"}},
      {"class and method exports",
       "exportClasses(A, B)\nexportMethods(show)\nexportClass(C)\n",
       {},
       {"A", "B", "C", "show"}},
      {"doubled backslash matches a literal dot",
       "exportPattern(\"^a\\\\.b$\")\n",
       {"a.b", "axb"},
       {"a.b"}},
      {"names not starting with a dot",
       "exportPattern(\"^[^\\\\.]\")\n",
       {"f", ".hidden", "g"},
       {"f", "g"}},
      {"search is unanchored", "exportPattern('x')\n", {"box", "b"}, {"box"}},
      {"class pattern matches classes only",
       "exportClassPattern(\"^Cls\")\n",
       {".__C__ClsA", "ClsB", ".__T__ClsC:pkg", "other"},
       {"ClsA"}},
      {"invalid pattern ignored, others apply",
       "exportPattern(\"[abc\", \"^z\")\n",
       {"a", "zed"},
       {"zed"}},
      {"no candidates: patterns add nothing", "exportPattern(\".\")\n", {}, {}},
      {"S3 method of generic and class", "S3method(print, foo)\n", {}, {"print.foo"}},
      {"S3 method with its own name",
       "S3method(print, foo, print_foo_impl)\n",
       {},
       {"print_foo_impl"}},
      {"S3 method registered for another package's generic",
       "S3method(xts::as.xts, data.table)\nS3method(pkg:::gen, cls)\n",
       {},
       {"as.xts.data.table", "gen.cls"}},
      {"S3 method of one or four arguments", "S3method(print)\nS3method(a, b, c, d)\n", {}, {}},
      {"inside if and braces", "if (x) {\n  export(f)\n} else export(g)\n", {}, {"f", "g"}},
      {"a literal condition reads one branch",
       "if (TRUE) {\n  export(f)\n} else export(g)\nif (FALSE) export(h) else export(i)\n",
       {},
       {"f", "i"}},
      {"other directives and statements ignored", "foo(x)\nx\nimport(bar)\n", {}, {}},
      {"unclosed call read as far as it goes", "export(f\n", {}, {"f"}},
      {"empty text", "", {"f"}, {}},
      {"a call, a number and NULL name no object",
       "export(f(g(x)), 1, NULL, h)\nexportClasses(A(B))\n",
       {},
       {"h"}},
      {"a backquoted name may hold brackets", "export(`f(x)`)\n", {}, {"f(x)"}},
      {"a name holding a line break is none",
       "export(\"a\\nb\", `c\nd`, 'e\rf', ok)\n",
       {},
       {"ok"}},
      {"an S3 method whose generic is a call is none", "S3method(f(x), cls)\n", {}, {}},
      {"an S3 method for a class spelt as a reserved word",
       "S3method(sha1, NULL)\n",
       {},
       {"sha1.NULL"}},
  };
  for (const ExportsCase &c : cases) {
    EXPECT_EQ(namespace_exported_names(c.text, c.candidates), c.exports) << c.label;
  }
}

TEST(NamespaceExportsTest, DeeplyNestedCallsAndHugeNamesExportNothing) {
  // `export(f(f(...)))` nested 100,000 deep, and a string name longer than
  // R's 10,000-byte limit for a name: neither is an object's name.
  std::string nested = "export(";
  // Nesting this deep would be likely to exhaust the stack of a reader that recursed once per
  // call.
  for (int i = 0; i < 100'000; ++i) {
    nested += "f(";
  }
  // One bracket for each `f(`, and a last one for `export(`.
  nested += std::string(100'000, ')') + ")\n";
  // One byte over the limit. The `ok` beside it shows that only the oversized name is dropped, not
  // the whole directive.
  const std::string long_name = "export(\"" + std::string(10'001, 'a') + "\", ok)\n";
  // Exactly at the limit, where the name is still accepted.
  const std::string longest = "export(\"" + std::string(10'000, 'a') + "\")\n";
  EXPECT_EQ(namespace_exported_names(nested, {}), Names{});
  EXPECT_EQ(namespace_exported_names(long_name, {}), Names{"ok"});
  EXPECT_EQ(namespace_exported_names(longest, {}), Names{std::string(10'000, 'a')});
}

TEST(NamespaceExportsTest, S3MethodsAreRecordedWithExports) {
  const NamespaceExports ns =
      namespace_exports("S3method(print, foo)\nS3method(format, bar, fmt_bar)\nexport(f)\n", {});
  // With a method name of its own, `format` for `bar` is recorded here under both `fmt_bar` and
  // the joined `format.bar`, but the exports below hold `fmt_bar` alone.
  EXPECT_EQ(names_of(ns.s3_methods), (Names{"fmt_bar", "format.bar", "print.foo"}));
  EXPECT_EQ(names_of(ns.exports), (Names{"f", "fmt_bar", "print.foo"}));
}

TEST(NamespaceExportsTest, Imports) {
  const NamespaceExports ns =
      namespace_exports("import(rlang, except = c(abort))\nimportFrom(pkg, x, \"y\")\n"
                        "importClassesFrom(methods, Cls)\nimportFrom(other, y)\n",
                        {});
  // Only a whole-package import counts here. The name under `except` does not turn up among the
  // imported names either.
  EXPECT_EQ(names_of(ns.imported_packages), (Names{"rlang"}));
  EXPECT_EQ(names_of(ns.import_from_packages), (Names{"methods", "other", "pkg"}));
  // `y` is imported from two packages but listed once. `Cls` appears here as a class import, yet
  // has no entry in the map of objects by package.
  EXPECT_EQ(names_of(ns.imported_names), (Names{"Cls", "x", "y"}));
  // The objects by package, a later import of a name replacing an earlier.
  EXPECT_EQ(ns.imported_from,
            (std::map<std::string, std::string, std::less<>>{{"x", "pkg"}, {"y", "other"}}));
  EXPECT_TRUE(ns.exports.empty());
}

struct DynLibCase {
  const char *label;
  std::string_view text;
  Names routines;
  // Set only when `.registration` is true, and then holds the prefix and suffix taken from
  // `.fixes`.
  std::optional<RegistrationAffixes> registration;
};

// The first argument is the library and never a routine. For `r_fit = c_fit` the left side is
// recorded, the name R code uses. `T` counts as TRUE for `.registration`, and a single `.fixes`
// string is the prefix.
TEST(NamespaceExportsTest, UseDynLib) {
  const std::vector<DynLibCase> cases = {
      {"library and two routines",
       "useDynLib(mylib, fit, predict)\n",
       {"fit", "predict"},
       std::nullopt},
      {"aliased routine records its alias",
       "useDynLib(mylib, r_fit = c_fit)\n",
       {"r_fit"},
       std::nullopt},
      {"registration with one prefix",
       "useDynLib(mylib, .registration = TRUE, .fixes = \"C_\")\n",
       {},
       RegistrationAffixes{"C_", ""}},
      {"registration with prefix and suffix",
       "useDynLib(mylib, .registration = T, .fixes = c(\"C_\", \"_r\"))\n",
       {},
       RegistrationAffixes{"C_", "_r"}},
      {"fixes without registration are dropped",
       "useDynLib(mylib, .fixes = \"C_\")\n",
       {},
       std::nullopt},
  };
  for (const DynLibCase &c : cases) {
    const NamespaceExports ns = namespace_exports(c.text, {});
    EXPECT_EQ(names_of(ns.native_routines), c.routines) << c.label;
    EXPECT_EQ(ns.native_registration, c.registration) << c.label;
  }
}

// Surrounding blanks go first, then one matching pair of quotes. `\n` and `\t` become the
// characters they stand for, and before other characters the backslash is simply dropped, so
// `a\.b` gives `a.b`. The last quote closes the text even after a backslash, hence `ab`. A lone or
// mismatched quote leaves the text as it is, and blank text gives no name at all.
TEST(NamespaceExportsTest, UnquoteText) {
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"  f  ", "f"},
      {"\"a\\nb\"", "a\nb"},
      {"'a\\tb'", "a\tb"},
      {"`a\\`b`", "a`b"},
      {"\"a\\.b\"", "a.b"},
      {"\"ab\\\"", "ab"},
      {"\"mismatched'", "\"mismatched'"},
      {"\"", "\""},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &[text, expected] : cases) {
    EXPECT_EQ(unquote_namespace_text(text), expected) << text;
  }
}

} // namespace
} // namespace orvex::project
