// The symbol under an offset: which token is taken, and what it names in
// the file's model.
#include <gtest/gtest.h>

#include "src/ide/symbol_at.hpp"
#include "src/incremental/file_queries.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {
namespace {

using testing::Annotations;
using testing::kNowhere;
using testing::span;
using testing::Workspace;

// Legend: the text with the cursor `^` and the symbol's range `[[…]]`
// (marked only where there is a symbol), then what it names: none, or the
// kind, the name and the package (qualified names only). `$bound[[…]]`
// marks the name token of the binding it denotes (bindings only).
struct SymbolCase {
  const char *name;
  const char *text;
  std::optional<SymbolKind> kind;
  std::string symbol_name = {};
  std::string package = {};
};

TEST(SymbolAtOffset, NamesTheBindingTheTokenDenotesOrTheFreeName) {
  const std::vector<SymbolCase> cases = {
      {"a top-level read", "$bound[[x]] <- 1\n[[^x]]\n", SymbolKind::TopLevel, "x"},
      {"the top-level binding itself", "$bound[[[[^x]]]] <- 1\nx\n", SymbolKind::TopLevel, "x"},
      {"a read above its top-level binding", "print([[to^tal]])\n$bound[[total]] <- 1\n",
       SymbolKind::TopLevel, "total"},
      {"a local that shadows a top-level name",
       "x <- 1\nf <- function() {\n  $bound[[x]] <- 2\n  [[^x]]\n}\nx\n", SymbolKind::Local, "x"},
      {"the top-level name after the shadowing function",
       "$bound[[x]] <- 1\nf <- function() {\n  x <- 2\n  x\n}\n[[^x]]\n", SymbolKind::TopLevel,
       "x"},
      {"a formal argument read in the body", "f <- function($bound[[arg]]) [[^arg]] + 1\n",
       SymbolKind::Parameter, "arg"},
      {"a formal argument itself", "f <- function($bound[[[[arg^]]]]) arg + 1\n",
       SymbolKind::Parameter, "arg"},
      {"a loop variable in a function", "f <- function() for ($bound[[k]] in 1:3) print([[^k]])\n",
       SymbolKind::Local, "k"},
      {"a super-assignment lands in the file scope",
       "bump <- function() $bound[[[[^counter]]]] <<- 1\n", SymbolKind::TopLevel, "counter"},
      {"a string assignment target", "$bound[[\"x\"]] <- 1\n[[^x]]\n", SymbolKind::TopLevel, "x"},
      {"a name given to do.call",
       "$bound[[helper]] <- function() 1\ndo.call([[^\"helper\"]], list())\n", SymbolKind::TopLevel,
       "helper"},
      {"a backquoted name keeps its backquotes", "$bound[[`my var`]] <- 1\n[[`my ^var`]]\n",
       SymbolKind::TopLevel, "`my var`"},
      {"a free read", "print([[^y]])\n", SymbolKind::Free, "y"},
      {"a free call", "[[pr^int]](y)\n", SymbolKind::Free, "print"},
      {"a field name is a bare name", "a$[[^b]]\n", SymbolKind::Free, "b"},
      {"a name looked up by text that nothing binds", "exists([[^\"cache\"]])\n", SymbolKind::Free,
       "cache"},
      {"the name part of pkg::name", "pkg::[[na^me]](1)\n", SymbolKind::Qualified, "name", "pkg"},
      {"the name part of pkg:::name", "x <- pkg:::[[^hidden]]\n", SymbolKind::Qualified, "hidden",
       "pkg"},
      {"the package part of pkg::name is a bare name", "[[^pkg]]::name(1)\n", SymbolKind::Free,
       "pkg"},
      {"a plain string", "print(\"^x\")\n", std::nullopt},
      {"a comment", "x <- 1 # ^x again\n", std::nullopt},
      {"whitespace", "x <- ^  1\n", std::nullopt},
      {"a keyword", "^if (TRUE) NULL\n", std::nullopt},
      {"a reserved constant", "if (TR^UE) NULL\n", std::nullopt},
      {"the function keyword", "f <- func^tion() 1\n", std::nullopt},
      {"a user operator", "a %i^n% b\n", std::nullopt},
      {"a number", "x <- 12^345\n", std::nullopt},
  };
  for (const SymbolCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Annotations code(c.text);
    Workspace w(kNowhere);
    const SourceFile file = w.file("a.R", code.code());
    const std::optional<Symbol> symbol = symbol_at_offset(w.db, file, code.point());
    if (!c.kind) {
      EXPECT_EQ(symbol, std::nullopt);
      continue;
    }
    ASSERT_TRUE(symbol.has_value());
    EXPECT_EQ(symbol->kind, *c.kind);
    EXPECT_EQ(symbol->name, c.symbol_name);
    EXPECT_EQ(symbol->package, c.package);
    EXPECT_EQ(symbol->range, span(code));
    const semantic::SemanticModel &model = incremental::semantic_model(w.db, file);
    if (!code.ranges("bound").empty()) {
      ASSERT_TRUE(symbol->binding.has_value());
      const semantic::Binding &binding = model.bindings()[*symbol->binding];
      EXPECT_EQ(binding.range, span(code, "bound"));
      EXPECT_EQ(symbol->scope, binding.scope);
    } else {
      EXPECT_EQ(symbol->binding, std::nullopt);
      EXPECT_EQ(symbol->scope, std::nullopt);
    }
  }
}

TEST(SymbolAtOffset, AFormalArgumentBelongsToItsFunctionsScope) {
  Workspace w(kNowhere);
  const Annotations code("f <- [[function(arg) {\n  g <- function() ^arg\n}]]\n");
  const SourceFile file = w.file("a.R", code.code());
  const std::optional<Symbol> symbol = symbol_at_offset(w.db, file, code.point());
  ASSERT_TRUE(symbol.has_value());
  ASSERT_TRUE(symbol->scope.has_value());
  const semantic::SemanticModel &model = incremental::semantic_model(w.db, file);
  // The read sits in g, the formal in f: the scope is f's, g's parent.
  EXPECT_EQ(model.scopes()[*symbol->scope].range, span(code));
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
