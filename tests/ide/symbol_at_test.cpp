// The symbol under an offset: which token is taken, and what it names in
// the file's model.
#include <gtest/gtest.h>

#include "src/ide/symbol_at.hpp"
#include "src/incremental/file_queries.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {
namespace {

using testing::At;
using testing::Cursor;
using testing::kNowhere;
using testing::span_of;
using testing::Workspace;

// Legend: the text, the cursor, then what it names: none, or the kind, the
// name, the package (qualified names only) and the name token of the
// binding it denotes (bindings only). The symbol's range is always the
// cursor's needle.
struct SymbolCase {
  const char *name;
  std::string text;
  Cursor cursor;
  std::optional<SymbolKind> kind;
  std::string symbol_name = {};
  std::optional<Cursor> bound = std::nullopt;
  std::string package = {};
};

TEST(SymbolAtOffset, NamesTheBindingTheTokenDenotesOrTheFreeName) {
  const std::string shadowing = "x <- 1\nf <- function() {\n  x <- 2\n  x\n}\nx\n";
  const std::vector<SymbolCase> cases = {
      {"a top-level read", "x <- 1\nx\n", {"x", 1}, SymbolKind::TopLevel, "x", Cursor{"x", 0}},
      {"the top-level binding itself",
       "x <- 1\nx\n",
       {"x", 0},
       SymbolKind::TopLevel,
       "x",
       Cursor{"x", 0}},
      {"a read above its top-level binding",
       "print(total)\ntotal <- 1\n",
       {"total", 0, At::Inside},
       SymbolKind::TopLevel,
       "total",
       Cursor{"total", 1}},
      {"a local that shadows a top-level name",
       shadowing,
       {"x", 2},
       SymbolKind::Local,
       "x",
       Cursor{"x", 1}},
      {"the top-level name after the shadowing function",
       shadowing,
       {"x", 3},
       SymbolKind::TopLevel,
       "x",
       Cursor{"x", 0}},
      {"a formal argument read in the body",
       "f <- function(arg) arg + 1\n",
       {"arg", 1},
       SymbolKind::Parameter,
       "arg",
       Cursor{"arg", 0}},
      {"a formal argument itself",
       "f <- function(arg) arg + 1\n",
       {"arg", 0, At::End},
       SymbolKind::Parameter,
       "arg",
       Cursor{"arg", 0}},
      {"a loop variable in a function",
       "f <- function() for (k in 1:3) print(k)\n",
       {"k", 1},
       SymbolKind::Local,
       "k",
       Cursor{"k", 0}},
      {"a super-assignment lands in the file scope",
       "bump <- function() counter <<- 1\n",
       {"counter"},
       SymbolKind::TopLevel,
       "counter",
       Cursor{"counter"}},
      {"a string assignment target",
       "\"x\" <- 1\nx\n",
       {"x", 1},
       SymbolKind::TopLevel,
       "x",
       Cursor{"\"x\""}},
      {"a name given to do.call",
       "helper <- function() 1\ndo.call(\"helper\", list())\n",
       {"\"helper\""},
       SymbolKind::TopLevel,
       "helper",
       Cursor{"helper"}},
      {"a backquoted name keeps its backquotes",
       "`my var` <- 1\n`my var`\n",
       {"`my var`", 1, At::Inside},
       SymbolKind::TopLevel,
       "`my var`",
       Cursor{"`my var`", 0}},
      {"a free read", "print(y)\n", {"y"}, SymbolKind::Free, "y"},
      {"a free call", "print(y)\n", {"print", 0, At::Inside}, SymbolKind::Free, "print"},
      {"a field name is a bare name", "a$b\n", {"b"}, SymbolKind::Free, "b"},
      {"a name looked up by text that nothing binds",
       "exists(\"cache\")\n",
       {"\"cache\""},
       SymbolKind::Free,
       "cache"},
      {"the name part of pkg::name",
       "pkg::name(1)\n",
       {"name", 0, At::Inside},
       SymbolKind::Qualified,
       "name",
       std::nullopt,
       "pkg"},
      {"the name part of pkg:::name",
       "x <- pkg:::hidden\n",
       {"hidden"},
       SymbolKind::Qualified,
       "hidden",
       std::nullopt,
       "pkg"},
      {"the package part of pkg::name is a bare name",
       "pkg::name(1)\n",
       {"pkg"},
       SymbolKind::Free,
       "pkg"},
      {"a plain string", "print(\"x\")\n", {"\"x\"", 0, At::Inside}, std::nullopt},
      {"a comment", "x <- 1 # x again\n", {"x again", 0, At::Start}, std::nullopt},
      {"whitespace", "x <-   1\n", {"   ", 0, At::Inside}, std::nullopt},
      {"a keyword", "if (TRUE) NULL\n", {"if"}, std::nullopt},
      {"a reserved constant", "if (TRUE) NULL\n", {"TRUE", 0, At::Inside}, std::nullopt},
      {"the function keyword", "f <- function() 1\n", {"function", 0, At::Inside}, std::nullopt},
      {"a user operator", "a %in% b\n", {"%in%", 0, At::Inside}, std::nullopt},
      {"a number", "x <- 12345\n", {"12345", 0, At::Inside}, std::nullopt},
  };
  for (const SymbolCase &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w(kNowhere);
    const SourceFile file = w.file("a.R", c.text);
    const std::optional<Symbol> symbol = symbol_at_offset(w.db, file, c.cursor.offset(c.text));
    if (!c.kind) {
      EXPECT_EQ(symbol, std::nullopt);
      continue;
    }
    ASSERT_TRUE(symbol.has_value());
    EXPECT_EQ(symbol->kind, *c.kind);
    EXPECT_EQ(symbol->name, c.symbol_name);
    EXPECT_EQ(symbol->package, c.package);
    EXPECT_EQ(symbol->range, span_of(c.text, c.cursor.needle, c.cursor.nth));
    const semantic::SemanticModel &model = incremental::semantic_model(w.db, file);
    if (c.bound) {
      ASSERT_TRUE(symbol->binding.has_value());
      const semantic::Binding &binding = model.bindings()[*symbol->binding];
      EXPECT_EQ(binding.range, span_of(c.text, c.bound->needle, c.bound->nth));
      EXPECT_EQ(symbol->scope, binding.scope);
    } else {
      EXPECT_EQ(symbol->binding, std::nullopt);
      EXPECT_EQ(symbol->scope, std::nullopt);
    }
  }
}

TEST(SymbolAtOffset, AFormalArgumentBelongsToItsFunctionsScope) {
  Workspace w(kNowhere);
  const std::string text = "f <- function(arg) {\n  g <- function() arg\n}\n";
  const SourceFile file = w.file("a.R", text);
  const std::optional<Symbol> symbol = symbol_at_offset(w.db, file, span_of(text, "arg", 1).start);
  ASSERT_TRUE(symbol.has_value());
  ASSERT_TRUE(symbol->scope.has_value());
  const semantic::SemanticModel &model = incremental::semantic_model(w.db, file);
  // The read sits in g, the formal in f: the scope is f's, g's parent.
  EXPECT_EQ(model.scopes()[*symbol->scope].range, span_of(text, "function(arg) {\n  g <- "
                                                                "function() arg\n}"));
}

// At a token boundary the token that starts there is taken when it is a
// name, else the one that ends there. Legend: the offset, then the
// expected name (empty: none).
TEST(SymbolAtOffset, BetweenTwoTokensTheNameIsTaken) {
  struct BoundaryCase {
    std::string text;
    std::uint32_t offset;
    std::string name;
  };
  const std::vector<BoundaryCase> cases = {
      {"x+y", 0, "x"},    {"x+y", 1, "x"},     {"x+y", 2, "y"},     {"x+y", 3, "y"},
      {"f(x)", 1, "f"},   {"f(x)", 2, "x"},    {"f(x)", 3, "x"},    {"f(x)", 4, ""},
      {"x <- 1", 1, "x"}, {"x <- 1", 2, ""},   {"x <- 1", 6, ""},   {"x", 99, "x"},
      {"", 0, ""},        {"  ab  ", 2, "ab"}, {"  ab  ", 4, "ab"}, {"  ab  ", 5, ""},
  };
  for (const BoundaryCase &c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.offset));
    Workspace w(kNowhere);
    const SourceFile file = w.file("a.R", c.text);
    const std::optional<Symbol> symbol = symbol_at_offset(w.db, file, c.offset);
    EXPECT_EQ(symbol ? symbol->name : std::string(), c.name);
  }
}

} // namespace
} // namespace orvex::ide
