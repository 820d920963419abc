// Workspace symbols: the query's characters in order within a name, both
// lowercased alike, over the project's top-level definitions.
#include <gtest/gtest.h>

#include "src/ide/lowercase.hpp"
#include "src/ide/workspace_symbols.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {
namespace {

using testing::Annotations;
using testing::span;
using testing::Workspace;

TEST(WorkspaceSymbols, LowercasesEveryCharacterAlike) {
  const std::pair<std::string, std::string> cases[] = {
      {"FooBar", "foobar"},
      {"\xce\x91\xce\xa3", "\xce\xb1\xcf\x83"},   // ΑΣ: no final sigma
      {"\xc4\xb0", "i\xcc\x87"},                  // İ becomes two characters
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, // Été
      {"a\xff"
       "B",
       "a\xff"
       "b"}, // a stray byte stays
  };
  for (const auto &[text, lowered] : cases) {
    EXPECT_EQ(lowercase(text), lowered) << text;
  }
}

TEST(WorkspaceSymbols, MatchesTheQueryAsASubsequence) {
  const struct {
    const char *query;
    const char *name;
    bool matches;
  } cases[] = {
      {"fb", "foo_bar", true},
      {"fb", "FooBar", true},
      {"fb", "fib", true},
      {"bf", "foo_bar", false},
      {"", "anything", true},
      {"\xce\xb1\xcf\x83", "\xce\x91\xce\xa3", true}, // the lowered query of ΑΣ finds ΑΣ
      {"\xc3\xa9", "\xc3\xa3\xc2\xa9", false},        // é is not ã followed by ©
  };
  for (const auto &c : cases) {
    EXPECT_EQ(symbol_matches(lowercase(c.query), c.name), c.matches) << c.query << " " << c.name;
  }
}

TEST(WorkspaceSymbols, ListsTopLevelDefinitionsInIndexOrder) {
  Workspace w;
  const Annotations a("$fooBar[[fooBar]] <- function() {\n  inner <- 1\n}\n$fb[[fb]] <- 2\n");
  const Annotations b("[[fooBar]] <- 3\nother <- 4\n");
  w.file("a.R", a.code());
  w.file("b.R", b.code());
  EXPECT_TRUE(workspace_symbols(w.db, "").empty()) << "before the workspace is loaded";
  w.commit();
  EXPECT_EQ(workspace_symbols(w.db, "FB"), (std::vector<WorkspaceSymbolMatch>{
                                               {"fb", false, {w["a.R"], span(a, "fb")}},
                                               {"fooBar", true, {w["a.R"], span(a, "fooBar")}},
                                               {"fooBar", false, {w["b.R"], span(b)}},
                                           }));
  EXPECT_EQ(workspace_symbols(w.db, "").size(), 4U);
  EXPECT_TRUE(workspace_symbols(w.db, "inner").empty());
}

} // namespace
} // namespace orvex::ide
