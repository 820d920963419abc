// Base's primitives from its help: the usage calls that give formals, and
// which page a name's formals and help come from.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/rindex/base_primitives.hpp"

namespace orvex::rindex {
namespace {

// Without a second argument the formal has no default at all, which is not the same as a default
// with an empty text.
Formal formal(std::string_view name, std::optional<std::string> default_value = std::nullopt) {
  return Formal{SharedText(name), std::move(default_value)};
}

TEST(UsageCalls, OnlyCallsOfANameWithNamesAndDefaultsGiveFormals) {
  // Legend: what the case shows, the usage, its method lines, the calls.
  const struct {
    const char *what;
    std::string usage;
    // Two identical length(x) calls in the case "a method's call is left out" show that a method's
    // call is dropped by its line and not by its name or text: one of them is still returned.
    std::vector<std::size_t> method_lines;
    std::vector<UsageCall> calls;
  } cases[] = {
      {"names, dots and defaults",
       "on.exit(expr = NULL, add = FALSE, after = TRUE)\nc(...)\nsum(..., na.rm = FALSE)",
       {},
       {{"on.exit", {formal("expr", "NULL"), formal("add", "FALSE"), formal("after", "TRUE")}},
        {"c", {formal("...")}},
        {"sum", {formal("..."), formal("na.rm", "FALSE")}}}},
      {"no arguments", "interactive()", {}, {{"interactive", {}}}},
      {"a default over two lines is joined",
       "f(x, type = c(\"a\",\n              \"b\"))",
       {},
       {{"f", {formal("x"), formal("type", "c(\"a\", \"b\")")}}}},
      {"a method's call is left out",
       "## S3 method for class 'POSIXlt'\nlength(x)\nlength(x)",
       {1},
       {{"length", {formal("x")}}}},
      {"no subsets, operators, assignments, qualified or quoted names",
       "x[i]\nx$name\ne1 + e2\nlength(x) <- value\nbase::f(x)\n`[`(x, i)\n\"f\"(x)",
       {},
       {}},
      {"control flow and function forms",
       "if (cond) expr\nfunction(arglist) expr\nfor (v in s) e",
       {},
       {}},
      {"an argument that is no name",
       "switch(EXPR, ...)\nf(1)\ng(x, \"a\")\nh(x, y + 1)\nk(x, )",
       {},
       {{"switch", {formal("EXPR"), formal("...")}}}},
      {"comments and blank lines between calls",
       "# a comment\n\nmissing(x)  # trailing\n\nnargs()",
       {},
       {{"missing", {formal("x")}}, {"nargs", {}}}},
  };
  for (const auto &test : cases) {
    // A single unsuitable argument discards the whole call, so h(x, y + 1) gives nothing, not h
    // with x alone. In a default that runs over lines, the break and its indentation become one
    // space: c("a", and "b") are joined as c("a", "b").
    EXPECT_EQ(usage_calls(test.usage, test.method_lines), test.calls) << test.what;
  }
}

HelpPage page(std::vector<std::string> aliases, std::string title, std::string usage) {
  HelpPage page;
  page.aliases = std::move(aliases);
  page.doc.title = std::move(title);
  page.doc.usage = std::move(usage);
  return page;
}

TEST(DocumentedPrimitives, ThePageOfTheNamesOwnAliasWinsElseTheFirst) {
  // The order of the pages matters. "Extremes" comes first and shows length(y), but the page with
  // the alias length wins with length(x). No page has the alias max, so the first that shows it
  // gives its formals, and the later max(x) is ignored.
  const std::vector<HelpPage> pages = {
      page({"Extremes"}, "Extremes", "max(..., na.rm = FALSE)\nlength(y)"),
      page({"length"}, "Length of an Object", "length(x)"),
      page({"other"}, "Another page", "length(z)\nmax(x)\nmean(x, ...)\nsum(x)"),
      page({"sum"}, "Sum", "sum(..., na.rm = FALSE)"),
      page({"sum"}, "Sum again", "sum(x)"),
  };
  // `mean` is a closure of the code database, `sum` no stub.
  const std::set<std::string> stubs = {"length", "max", "mean", "seq_len"};
  const std::vector<std::string> code_names = {"mean", "print"};
  const std::vector<SymbolEntry> entries = documented_primitives(pages, stubs, code_names, true);
  // Only length and max are left. length comes first although the first page begins with max, so
  // the entries are not in the order of the usage calls. The ASSERT protects the indexing below.
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].name.view(), "length");
  EXPECT_EQ(entries[0].formals, std::vector<Formal>{formal("x")});
  ASSERT_TRUE(entries[0].help);
  EXPECT_EQ(entries[0].help->title, "Length of an Object");
  EXPECT_EQ(entries[1].name.view(), "max");
  EXPECT_EQ(entries[1].formals, (std::vector<Formal>{formal("..."), formal("na.rm", "FALSE")}));
  ASSERT_TRUE(entries[1].help);
  EXPECT_EQ(entries[1].help->title, "Extremes");
  for (const SymbolEntry &entry : entries) {
    EXPECT_EQ(entry.kind, SymbolKind::Function) << entry.name.view();
    EXPECT_TRUE(entry.exported) << entry.name.view();
  }

  // The last argument decides only whether help is attached; entries and formals stay the same
  // without it.
  const std::vector<SymbolEntry> without_help =
      documented_primitives(pages, stubs, code_names, false);
  ASSERT_EQ(without_help.size(), 2U);
  EXPECT_EQ(without_help[0].formals, entries[0].formals);
  EXPECT_FALSE(without_help[0].help);
  // Pages alone create nothing: without stubs the result is empty, however many calls they show.
  EXPECT_TRUE(documented_primitives(pages, {}, code_names, true).empty());
}

} // namespace
} // namespace orvex::rindex
