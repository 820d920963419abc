// Definitions and occurrences of the symbol under an offset, in its own
// file and across the workspace: locals stay in their file, top-level
// names follow their package and the files `source()` ties together.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/ide/navigation.hpp"
#include "src/incremental/file_queries.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {
namespace {

using testing::At;
using testing::Cursor;
using testing::kNowhere;
using testing::span_of;
using testing::Workspace;

/// An occurrence in file `relative` at the `nth` `needle` of `text`.
struct Expected {
  std::string relative;
  std::string_view text;
  std::string_view needle;
  int nth;
  bool definition;
};

std::vector<Occurrence> occurrences(const Workspace &w, std::initializer_list<Expected> list) {
  std::vector<Occurrence> out;
  for (const Expected &e : list) {
    out.push_back({w[e.relative], span_of(e.text, e.needle, e.nth), e.definition});
  }
  return out;
}

std::uint32_t offset_in(std::string_view text, Cursor cursor) { return cursor.offset(text); }

TEST(Definition, ALocalGoesToItsBindingInTheFileEvenWhenOthersDefineTheName) {
  Workspace w(kNowhere);
  const std::string a = "f <- function(arg) {\n  b <- arg\n  b\n}\n";
  w.file("a.R", a);
  w.file("other.R", "b <- 1\narg <- 2\n");
  w.commit();
  EXPECT_EQ(definition_of(w.db, w["a.R"], offset_in(a, {"b", 1})),
            (std::vector<Location>{{w["a.R"], span_of(a, "b", 0)}}));
  EXPECT_EQ(definition_of(w.db, w["a.R"], offset_in(a, {"arg", 1})),
            (std::vector<Location>{{w["a.R"], span_of(a, "arg", 0)}}));
}

TEST(Definition, AFreeNameGoesToEveryOtherFileThatDefinesItInIndexOrder) {
  Workspace w(kNowhere);
  const std::string a = "x <- 0\nf <- function() 1\n";
  const std::string b = "f <- function() 2\n";
  const std::string c = "f()\n";
  w.file("b.R", b);
  w.file("a.R", a);
  w.file("c.R", c);
  w.commit();
  EXPECT_EQ(definition_of(w.db, w["c.R"], offset_in(c, {"f"})),
            (std::vector<Location>{{w["a.R"], span_of(a, "f")}, {w["b.R"], span_of(b, "f")}}));
}

TEST(Definition, AScriptFindsWhatItSourcesAndQualifiedOrUnknownNamesFindNothing) {
  Workspace w(kNowhere);
  const std::string lib = "cfg <- list()\nname <- 1\n";
  const std::string main = "source('lib.R')\nprint(cfg)\npkg::name()\nprint(unknown)\n";
  w.file("lib.R", lib);
  w.file("main.R", main);
  w.commit();
  EXPECT_EQ(definition_of(w.db, w["main.R"], offset_in(main, {"cfg"})),
            (std::vector<Location>{{w["lib.R"], span_of(lib, "cfg")}}));
  EXPECT_TRUE(definition_of(w.db, w["main.R"], offset_in(main, {"name"})).empty());
  EXPECT_TRUE(definition_of(w.db, w["main.R"], offset_in(main, {"unknown"})).empty());
  EXPECT_TRUE(
      definition_of(w.db, w["main.R"], offset_in(main, {"'lib.R'", 0, At::Inside})).empty());
}

TEST(Definition, ASourceEdgeThatLeavesTheWorkspaceLeadsNowhere) {
  Workspace w(kNowhere);
  const std::string outside = "cfg <- list()\n";
  const std::string main = "source('../../elsewhere/lib.R')\nprint(cfg)\n";
  // Registered (an editor has it open) but no member of the workspace.
  w.file("../../elsewhere/lib.R", outside, false);
  w.file("main.R", main);
  w.commit();
  EXPECT_TRUE(definition_of(w.db, w["main.R"], offset_in(main, {"cfg"})).empty());
  const Occurrences found = occurrences_of(w.db, w["main.R"], offset_in(main, {"cfg"}));
  EXPECT_TRUE(std::all_of(found.list.begin(), found.list.end(),
                          [&](const Occurrence &o) { return o.file == w["main.R"]; }));
}

TEST(Occurrences, AFunctionsBindingsStayInTheirFile) {
  Workspace w(kNowhere);
  const std::string a = "f <- function(arg) {\n  arg <- arg + 1\n  arg\n}\n";
  const std::string other = "g <- function(arg) arg\narg <- 1\n";
  w.file("a.R", a);
  w.file("other.R", other);
  w.commit();
  const Occurrences found = occurrences_of(w.db, w["a.R"], offset_in(a, {"arg", 3}));
  EXPECT_EQ(found.list, occurrences(w, {{"a.R", a, "arg", 0, true},
                                        {"a.R", a, "arg", 1, true},
                                        {"a.R", a, "arg", 2, false},
                                        {"a.R", a, "arg", 3, false}}));
  EXPECT_FALSE(found.uncertain);
}

/// A package whose `helper` is defined in def.R and read in use.R, once in
/// a function whose formal shadows it; a script outside the package reads
/// it without sourcing it.
class PackageOccurrences : public ::testing::Test {
protected:
  void SetUp() override {
    w.package("pkg");
    w.file("pkg/R/def.R", def);
    w.file("pkg/R/use.R", use);
    w.file("script.R", script);
    w.commit();
  }
  Workspace w;
  const std::string def = "helper <- function() 1\nrun <- function() helper()\n";
  const std::string use = "g <- function(helper) helper\nh <- function() helper() + 1\n";
  const std::string script = "helper()\n";
};

TEST_F(PackageOccurrences, ATopLevelBindingReachesTheReadsOfItsPackage) {
  const Occurrences found = occurrences_of(w.db, w["pkg/R/def.R"], offset_in(def, {"helper"}));
  EXPECT_EQ(found.list, occurrences(w, {{"pkg/R/def.R", def, "helper", 0, true},
                                        {"pkg/R/def.R", def, "helper", 1, false},
                                        {"pkg/R/use.R", use, "helper", 2, false}}));
  EXPECT_FALSE(found.uncertain);
}

TEST_F(PackageOccurrences, AFreeReadReachesTheDefinitionItSeesAndItsOtherReads) {
  const Occurrences found = occurrences_of(w.db, w["pkg/R/use.R"], offset_in(use, {"helper", 2}));
  EXPECT_EQ(found.list, occurrences(w, {{"pkg/R/use.R", use, "helper", 2, false},
                                        {"pkg/R/def.R", def, "helper", 0, true},
                                        {"pkg/R/def.R", def, "helper", 1, false}}));
  EXPECT_FALSE(found.uncertain);
  // The script sees no definition of helper: nothing to follow.
  EXPECT_TRUE(occurrences_of(w.db, w["script.R"], offset_in(script, {"helper"})).list.empty());
}

TEST_F(PackageOccurrences, DefinitionAcrossThePackageGoesToTheDefiningFile) {
  EXPECT_EQ(definition_of(w.db, w["pkg/R/use.R"], offset_in(use, {"helper", 2})),
            (std::vector<Location>{{w["pkg/R/def.R"], span_of(def, "helper")}}));
  // From the defining file's own read: its own binding.
  EXPECT_EQ(definition_of(w.db, w["pkg/R/def.R"], offset_in(def, {"helper", 1})),
            (std::vector<Location>{{w["pkg/R/def.R"], span_of(def, "helper")}}));
}

TEST(Occurrences, ReadsTiedToSourcedFilesAreUncertain) {
  Workspace w(kNowhere);
  const std::string lib = "cfg <- list()\n";
  const std::string main = "source('lib.R')\nprint(cfg)\n";
  w.file("lib.R", lib);
  w.file("main.R", main);
  w.commit();
  const Occurrences from_read = occurrences_of(w.db, w["main.R"], offset_in(main, {"cfg"}));
  EXPECT_EQ(from_read.list,
            occurrences(w, {{"main.R", main, "cfg", 0, false}, {"lib.R", lib, "cfg", 0, true}}));
  EXPECT_TRUE(from_read.uncertain);
  const Occurrences from_definition = occurrences_of(w.db, w["lib.R"], offset_in(lib, {"cfg"}));
  EXPECT_EQ(from_definition.list,
            occurrences(w, {{"lib.R", lib, "cfg", 0, true}, {"main.R", main, "cfg", 0, false}}));
  EXPECT_TRUE(from_definition.uncertain);
}

TEST(Occurrences, SeveralDefinersOfAnIncompletePackageAreUncertain) {
  for (const bool incomplete : {false, true}) {
    SCOPED_TRACE(incomplete ? "incomplete package" : "complete package");
    Workspace w;
    w.package("pkg");
    const std::string a = "k <- 1\n";
    const std::string b = "k <- 2\ng <- function() k\n";
    w.file("pkg/R/a.R", a);
    w.file("pkg/R/b.R", b);
    if (incomplete) {
      w.file("pkg/R/missing.R", "m <- 1\n", false);
    }
    w.commit();
    const Occurrences found = occurrences_of(w.db, w["pkg/R/a.R"], offset_in(a, {"k"}));
    EXPECT_EQ(found.list, occurrences(w, {{"pkg/R/a.R", a, "k", 0, true},
                                          {"pkg/R/b.R", b, "k", 0, true},
                                          {"pkg/R/b.R", b, "k", 1, false}}));
    EXPECT_EQ(found.uncertain, incomplete);
  }
}

TEST(Occurrences, AReaderWhoseReadsCannotBePlacedListsAllItsFreeReads) {
  Workspace w(kNowhere);
  const std::string lib = "cfg <- 1\n";
  const std::string main = "source('lib.R')\nsource(path)\nprint(cfg)\n";
  w.file("lib.R", lib);
  w.file("main.R", main);
  w.commit();
  const Occurrences found = occurrences_of(w.db, w["lib.R"], offset_in(lib, {"cfg"}));
  EXPECT_EQ(found.list,
            occurrences(w, {{"lib.R", lib, "cfg", 0, true}, {"main.R", main, "cfg", 0, false}}));
  EXPECT_TRUE(found.uncertain);
}

TEST(Occurrences, QualifiedAndUnknownNamesHaveNone) {
  Workspace w(kNowhere);
  const std::string a = "f <- 1\nx <- pkg::f\nprint(zzz)\n";
  w.file("a.R", a);
  w.commit();
  EXPECT_EQ(occurrences_of(w.db, w["a.R"], offset_in(a, {"f", 1})), Occurrences{});
  EXPECT_EQ(occurrences_of(w.db, w["a.R"], offset_in(a, {"zzz"})), Occurrences{});
  EXPECT_EQ(occurrences_of(w.db, w["a.R"], offset_in(a, {"<-"})), Occurrences{});
}

TEST(Occurrences, WithoutAWorkspaceOrAPathOnlyTheFileItselfCounts) {
  const std::string text = "f <- 1\nf\n";
  {
    Workspace w(kNowhere);
    w.file("a.R", text);
    w.file("b.R", "f\n");
    // No commit: no workspace.
    EXPECT_EQ(occurrences_of(w.db, w["a.R"], offset_in(text, {"f"})).list,
              occurrences(w, {{"a.R", text, "f", 0, true}, {"a.R", text, "f", 1, false}}));
    EXPECT_TRUE(occurrences_of(w.db, w["b.R"], 0).list.empty());
    EXPECT_TRUE(definition_of(w.db, w["b.R"], 0).empty());
  }
  incremental::IncrementalDatabase db;
  const SourceFile pathless = db.create_pathless_source_file(SharedText::adopt(std::string(text)));
  EXPECT_EQ(occurrences_of(db, pathless, 0).list,
            (std::vector<Occurrence>{{pathless, span_of(text, "f", 0), true},
                                     {pathless, span_of(text, "f", 1), false}}));
}

TEST(FindSymbolByName, TakesTheFirstFileScopeAssignment) {
  struct Case {
    const char *name;
    std::string text;
    std::optional<std::vector<int>> definitions; // occurrences of "val" from 0
  };
  const std::vector<Case> cases = {
      {"only inside a function", "g <- function() { val <- 1 }\n", std::nullopt},
      {"a function's binding is passed over", "g <- function() { val <- 1 }; val <- 2\n",
       std::vector<int>{1}},
      {"a formal or loop variable does not count", "g <- function(val) val\nfor (val in 1) 1\n",
       std::nullopt},
      {"no such name", "x <- 1\n", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w(kNowhere);
    const SourceFile file = w.file("a.R", c.text);
    const std::optional<semantic::SymbolOccurrences> found =
        find_symbol_by_name(incremental::semantic_model(w.db, file), "val");
    if (!c.definitions) {
      EXPECT_EQ(found, std::nullopt);
      continue;
    }
    ASSERT_TRUE(found.has_value());
    std::vector<TextSpan> expected;
    for (const int nth : *c.definitions) {
      expected.push_back(span_of(c.text, "val", nth));
    }
    EXPECT_EQ(found->definitions, expected);
  }
}

} // namespace
} // namespace orvex::ide
