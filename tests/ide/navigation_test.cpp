// Go to definition and find references: the definitions and occurrences of
// the symbol under an offset, in its own file and across the workspace
// (locals stay in their file, top-level names follow their package and the
// files `source()` ties together), and the answers for an open document,
// from the database that holds its text (a workspace file's or an untitled
// buffer's), with the token under the cursor always among the occurrences.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/ide/document_navigation.hpp"
#include "src/ide/navigation.hpp"
#include "src/incremental/file_queries.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {
namespace {

using testing::Annotations;
using testing::kNowhere;
using testing::LooseText;
using testing::span;
using testing::Workspace;

/// An occurrence in file `relative` at the range named `name` of `code`.
struct Expected {
  // This is the key for looking up the file's handle in the workspace, so the file has to be
  // registered with the workspace before an expectation naming it is turned into an occurrence.
  std::string relative;
  // Held by reference, so the annotated text must outlive the entry. The cases pass locals or
  // fixture members and use up the list within one expression.
  const Annotations &code;
  std::string_view name;
  bool definition;
};

// Keeps the order of `list`. The results are compared as whole vectors, so each expectation also
// fixes the order of the answer: the file asked from comes first, then the others.
std::vector<Occurrence> occurrences(const Workspace &w, std::initializer_list<Expected> list) {
  std::vector<Occurrence> out;
  for (const Expected &e : list) {
    out.push_back({w[e.relative], span(e.code, e.name), e.definition});
  }
  return out;
}

// A range and a point may share a name: `$b[[b]]` marks the binding that is expected, and `$b^b`
// marks the later read where the query starts. Both names are also assigned at the top of other.R,
// so a lookup that went to the workspace before the function's own scope would return extra
// locations.
TEST(Definition, ALocalGoesToItsBindingInTheFileEvenWhenOthersDefineTheName) {
  Workspace w(kNowhere);
  const Annotations a("f <- function($arg[[arg]]) {\n  $b[[b]] <- $arg^arg\n  $b^b\n}\n");
  w.file("a.R", a.code());
  w.file("other.R", "b <- 1\narg <- 2\n");
  w.commit();
  EXPECT_EQ(definition_of(w.db, w["a.R"], a.point("b")),
            (std::vector<Location>{{w["a.R"], span(a, "b")}}));
  EXPECT_EQ(definition_of(w.db, w["a.R"], a.point("arg")),
            (std::vector<Location>{{w["a.R"], span(a, "arg")}}));
}

// b.R is registered before a.R, yet a.R must come first in the answer, so registration order
// cannot pass for the expected one. The leading `x <- 0` line puts the two definitions at
// different offsets, 7 in a.R and 0 in b.R, so a span paired with the wrong file would show.
TEST(Definition, AFreeNameGoesToEveryOtherFileThatDefinesItInIndexOrder) {
  Workspace w(kNowhere);
  const Annotations a("x <- 0\n[[f]] <- function() 1\n");
  const Annotations b("[[f]] <- function() 2\n");
  const Annotations c("^f()\n");
  w.file("b.R", b.code());
  w.file("a.R", a.code());
  w.file("c.R", c.code());
  w.commit();
  EXPECT_EQ(definition_of(w.db, w["c.R"], c.point()),
            (std::vector<Location>{{w["a.R"], span(a)}, {w["b.R"], span(b)}}));
}

// lib.R assigns `name` as well as `cfg`. The empty answer for `pkg::name` therefore comes from the
// qualifier and not from a lack of candidates. The `path` point lies inside the string given to
// `source()`, which is no name to look up.
TEST(Definition, AScriptFindsWhatItSourcesAndQualifiedOrUnknownNamesFindNothing) {
  Workspace w(kNowhere);
  const Annotations lib("[[cfg]] <- list()\nname <- 1\n");
  const Annotations main(
      "source('li$path^b.R')\nprint($cfg^cfg)\npkg::$name^name()\nprint($unknown^unknown)\n");
  w.file("lib.R", lib.code());
  w.file("main.R", main.code());
  w.commit();
  EXPECT_EQ(definition_of(w.db, w["main.R"], main.point("cfg")),
            (std::vector<Location>{{w["lib.R"], span(lib)}}));
  EXPECT_TRUE(definition_of(w.db, w["main.R"], main.point("name")).empty());
  EXPECT_TRUE(definition_of(w.db, w["main.R"], main.point("unknown")).empty());
  EXPECT_TRUE(definition_of(w.db, w["main.R"], main.point("path")).empty());
}

TEST(Definition, ASourceEdgeThatLeavesTheWorkspaceLeadsNowhere) {
  Workspace w(kNowhere);
  // This text does define `cfg`, so following the edge out of the workspace would produce a
  // location and fail the case.
  const std::string outside = "cfg <- list()\n";
  const Annotations main("source('../../elsewhere/lib.R')\nprint(^cfg)\n");
  // Registered (an editor has it open) but no member of the workspace.
  w.file("../../elsewhere/lib.R", outside, false);
  w.file("main.R", main.code());
  w.commit();
  EXPECT_TRUE(definition_of(w.db, w["main.R"], main.point()).empty());
  // Only the files of the occurrences are checked here. `all_of` also holds for an empty list, so
  // the case accepts no occurrences at all and refuses just those placed in another file.
  const Occurrences found = occurrences_of(w.db, w["main.R"], main.point());
  EXPECT_TRUE(std::all_of(found.list.begin(), found.list.end(),
                          [&](const Occurrence &o) { return o.file == w["main.R"]; }));
}

// The formal and the reassignment both count as definitions of one symbol, so two entries carry
// true. other.R uses the same name both as a formal and at the top level, and neither may join the
// list. The query starts at the last read, which shows that the answer covers the whole symbol and
// not only what follows the cursor.
TEST(Occurrences, AFunctionsBindingsStayInTheirFile) {
  Workspace w(kNowhere);
  const Annotations a(
      "f <- function($0[[arg]]) {\n  $1[[arg]] <- $2[[arg]] + 1\n  $3[[^arg]]\n}\n");
  const std::string other = "g <- function(arg) arg\narg <- 1\n";
  w.file("a.R", a.code());
  w.file("other.R", other);
  w.commit();
  const Occurrences found = occurrences_of(w.db, w["a.R"], a.point());
  EXPECT_EQ(found.list, occurrences(w, {{"a.R", a, "0", true},
                                        {"a.R", a, "1", true},
                                        {"a.R", a, "2", false},
                                        {"a.R", a, "3", false}}));
  // Nothing outside the function can bind or read these names, so the answer is complete and the
  // flag stays off.
  EXPECT_FALSE(found.uncertain);
}

/// A package whose `helper` is defined in def.R and read in use.R, once in
/// a function whose formal shadows it; a script outside the package reads
/// it without sourcing it.
class PackageOccurrences : public ::testing::Test {
protected:
  // The commit comes last because it is what makes the registered files a workspace. Without it a
  // query sees only the file it starts in, and the cases that cross from use.R to def.R would find
  // nothing.
  void SetUp() override {
    w.package("pkg");
    w.file("pkg/R/def.R", def.code());
    w.file("pkg/R/use.R", use.code());
    w.file("script.R", script.code());
    w.commit();
  }
  Workspace w;
  // In each text `^` is the definition or the read the cases start from.
  const Annotations def{"$0[[^helper]] <- function() 1\nrun <- function() $1[[helper]]()\n"};
  // The read in `g` is left unmarked on purpose: it belongs to the formal and must be missing from
  // the answers. The range is named 2 so that the names stay distinct from the 0 and 1 of def.R.
  const Annotations use{"g <- function(helper) helper\nh <- function() $2[[^helper]]() + 1\n"};
  const Annotations script{"^helper()\n"};
};

// The exact comparison also proves an absence: neither the shadowed read in use.R nor the read in
// script.R may appear.
TEST_F(PackageOccurrences, ATopLevelBindingReachesTheReadsOfItsPackage) {
  const Occurrences found = occurrences_of(w.db, w["pkg/R/def.R"], def.point());
  EXPECT_EQ(found.list, occurrences(w, {{"pkg/R/def.R", def, "0", true},
                                        {"pkg/R/def.R", def, "1", false},
                                        {"pkg/R/use.R", use, "2", false}}));
  EXPECT_FALSE(found.uncertain);
}

// The same three occurrences as when starting from the definition, but in another order, since the
// file asked from leads: the read in use.R comes first, then def.R with its definition and its own
// read.
TEST_F(PackageOccurrences, AFreeReadReachesTheDefinitionItSeesAndItsOtherReads) {
  const Occurrences found = occurrences_of(w.db, w["pkg/R/use.R"], use.point());
  EXPECT_EQ(found.list, occurrences(w, {{"pkg/R/use.R", use, "2", false},
                                        {"pkg/R/def.R", def, "0", true},
                                        {"pkg/R/def.R", def, "1", false}}));
  EXPECT_FALSE(found.uncertain);
  // The script sees no definition of helper: nothing to follow.
  EXPECT_TRUE(occurrences_of(w.db, w["script.R"], script.point()).list.empty());
}

TEST_F(PackageOccurrences, DefinitionAcrossThePackageGoesToTheDefiningFile) {
  EXPECT_EQ(definition_of(w.db, w["pkg/R/use.R"], use.point()),
            (std::vector<Location>{{w["pkg/R/def.R"], span(def, "0")}}));
  // From the defining file's own read: its own binding.
  EXPECT_EQ(definition_of(w.db, w["pkg/R/def.R"], def.range("1").start),
            (std::vector<Location>{{w["pkg/R/def.R"], span(def, "0")}}));
}

// Asked from both ends, the pair of occurrences is the same with the files swapped, and the flag
// is set each time. A link made by `source()` is thus reported with less confidence than one
// inside a package, where the same kind of query leaves the flag off.
TEST(Occurrences, ReadsTiedToSourcedFilesAreUncertain) {
  Workspace w(kNowhere);
  const Annotations lib("[[^cfg]] <- list()\n");
  const Annotations main("source('lib.R')\nprint([[^cfg]])\n");
  w.file("lib.R", lib.code());
  w.file("main.R", main.code());
  w.commit();
  const Occurrences from_read = occurrences_of(w.db, w["main.R"], main.point());
  EXPECT_EQ(from_read.list,
            occurrences(w, {{"main.R", main, "", false}, {"lib.R", lib, "", true}}));
  EXPECT_TRUE(from_read.uncertain);
  const Occurrences from_definition = occurrences_of(w.db, w["lib.R"], lib.point());
  EXPECT_EQ(from_definition.list,
            occurrences(w, {{"lib.R", lib, "", true}, {"main.R", main, "", false}}));
  EXPECT_TRUE(from_definition.uncertain);
}

// Two files of the package assign `k`. The listed occurrences must be the same in both rounds, and
// only the flag may change, so completeness affects the confidence in the answer and not its
// content.
TEST(Occurrences, SeveralDefinersOfAnIncompletePackageAreUncertain) {
  for (const bool incomplete : {false, true}) {
    SCOPED_TRACE(incomplete ? "incomplete package" : "complete package");
    // Built anew in each round, so the extra file of the incomplete round cannot reach the other
    // one.
    Workspace w;
    w.package("pkg");
    const Annotations a("[[^k]] <- 1\n");
    const Annotations b("$0[[k]] <- 2\ng <- function() $1[[k]]\n");
    w.file("pkg/R/a.R", a.code());
    w.file("pkg/R/b.R", b.code());
    if (incomplete) {
      // The last argument registers the file without making it a member of the workspace. The
      // package then has an R file whose contents the workspace does not count, and that is what
      // makes it incomplete.
      w.file("pkg/R/missing.R", "m <- 1\n", false);
    }
    w.commit();
    const Occurrences found = occurrences_of(w.db, w["pkg/R/a.R"], a.point());
    EXPECT_EQ(found.list, occurrences(w, {{"pkg/R/a.R", a, "", true},
                                          {"pkg/R/b.R", b, "0", true},
                                          {"pkg/R/b.R", b, "1", false}}));
    EXPECT_EQ(found.uncertain, incomplete);
  }
}

// The argument of the second `source()` is a variable, so the file it names cannot be told from
// the text, and that file might define `cfg` too. The read is still listed as a possible use of
// the one in lib.R, with the flag set to say so.
TEST(Occurrences, AReaderWhoseReadsCannotBePlacedListsAllItsFreeReads) {
  Workspace w(kNowhere);
  const Annotations lib("[[^cfg]] <- 1\n");
  const Annotations main("source('lib.R')\nsource(path)\nprint([[cfg]])\n");
  w.file("lib.R", lib.code());
  w.file("main.R", main.code());
  w.commit();
  const Occurrences found = occurrences_of(w.db, w["lib.R"], lib.point());
  EXPECT_EQ(found.list, occurrences(w, {{"lib.R", lib, "", true}, {"main.R", main, "", false}}));
  EXPECT_TRUE(found.uncertain);
}

TEST(Occurrences, QualifiedAndUnknownNamesHaveNone) {
  Workspace w(kNowhere);
  // `f` is defined at the top of this very file, yet `pkg::f` must not be tied to it. The `assign`
  // point is at offset 2, on the arrow and past the space after `f`, so it touches no name.
  const Annotations a("f $assign^<- 1\nx <- pkg::$qualified^f\nprint($unknown^zzz)\n");
  w.file("a.R", a.code());
  w.commit();
  for (const char *name : {"qualified", "unknown", "assign"}) {
    // Comparing with a default value checks the flag along with the list: finding nothing must not
    // be reported as uncertain.
    EXPECT_EQ(occurrences_of(w.db, w["a.R"], a.point(name)), Occurrences{}) << name;
  }
}

// The two halves take away different things: first the files have paths but were never committed,
// then the file has no path at all. Bindings and reads within the one file must resolve in both.
TEST(Occurrences, WithoutAWorkspaceOrAPathOnlyTheFileItselfCounts) {
  const Annotations text("$0[[^f]] <- 1\n$1[[f]]\n");
  {
    Workspace w(kNowhere);
    w.file("a.R", text.code());
    w.file("b.R", "f\n");
    // No commit: no workspace.
    EXPECT_EQ(occurrences_of(w.db, w["a.R"], text.point()).list,
              occurrences(w, {{"a.R", text, "0", true}, {"a.R", text, "1", false}}));
    // Offset 0 is a read of `f` whose only definition is in a.R. Without a workspace that
    // definition is out of reach, and the read is not listed by itself either.
    EXPECT_TRUE(occurrences_of(w.db, w["b.R"], 0).list.empty());
    EXPECT_TRUE(definition_of(w.db, w["b.R"], 0).empty());
  }
  incremental::IncrementalDatabase db;
  const SourceFile pathless =
      db.create_pathless_source_file(SharedText::adopt(std::string(text.code())));
  // The text starts with the binding, so offset 0 asks from the definition.
  EXPECT_EQ(occurrences_of(db, pathless, 0).list,
            (std::vector<Occurrence>{{pathless, span(text, "0"), true},
                                     {pathless, span(text, "1"), false}}));
}

// In the second case `val` is assigned in a function before it is assigned at file scope, so
// taking the first assignment in the text would give the wrong one. The loop variable in the third
// case stands at file scope but is bound by `for` and not by an assignment, so it does not count.
TEST(FindSymbolByName, TakesTheFirstFileScopeAssignment) {
  struct Case {
    const char *name;
    const char *text; // the definitions found are marked `[[…]]`
    bool found;
  };
  const std::vector<Case> cases = {
      {"only inside a function", "g <- function() { val <- 1 }\n", false},
      {"a function's binding is passed over", "g <- function() { val <- 1 }; [[val]] <- 2\n", true},
      {"a formal or loop variable does not count", "g <- function(val) val\nfor (val in 1) 1\n",
       false},
      {"no such name", "x <- 1\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Annotations code(c.text);
    Workspace w(kNowhere);
    const SourceFile file = w.file("a.R", code.code());
    const std::optional<semantic::SymbolOccurrences> found =
        find_symbol_by_name(incremental::semantic_model(w.db, file), "val");
    if (!c.found) {
      EXPECT_EQ(found, std::nullopt);
      continue;
    }
    // Has to be fatal: the next check dereferences the optional.
    ASSERT_TRUE(found.has_value());
    // Only the definitions are compared, so the cases say nothing about which reads are returned.
    EXPECT_EQ(found->definitions, testing::spans(code));
  }
}

// A location without a file lies in the open document itself. Requiring that keeps an equal span
// in another file from counting as the token under the cursor. Whether the location is a
// definition is not looked at. The parameter hides the helper function `span` inside this body.
bool has_span(const std::vector<DocumentLocation> &list, TextSpan span) {
  return std::any_of(list.begin(), list.end(),
                     [&](const DocumentLocation &l) { return !l.file && l.span == span; });
}

// Legend: what the case is, then the text with the token under the cursor
// marked `[[^…]]`.
struct CursorCase {
  const char *what;
  const char *text;
};

// Reads the model resolves by scope alone, wherever their binding stands.
const CursorCase kCursorCases[] = {
    {"a read above its top-level binding", "print([[^x]])\nx <- 1\n"},
    {"the right-hand read of a reassignment in a function",
     "f <- function() {\n  x <- 1\n  x <- [[^x]] + 1\n  x\n}\n"},
    {"a parameter read", "f <- function(a) [[^a]] + 1\n"},
};

// Each text is asked about twice, as a workspace file and as a loose buffer, so both ways of
// opening a document are held to the same rule.
TEST(DocumentReferences, TheTokenUnderTheCursorIsAlwaysOneOfItsOccurrences) {
  for (const CursorCase &c : kCursorCases) {
    SCOPED_TRACE(c.what);
    const Annotations code(c.text);
    Workspace w;
    w.file("R/a.R", code.code());
    w.commit();
    const TextSpan cursor = span(code);
    // Checks the case table itself: the cursor mark must stand at the start of the marked token,
    // or the queries below would test some other offset.
    ASSERT_EQ(cursor.start, code.point());
    const OpenText in_db{w.path("R/a.R"), SharedText(code.code())};
    LooseText loose(code.code());
    const std::pair<IncrementalDb *, const OpenText *> documents[] = {{&w.db, &in_db},
                                                                      {&loose.db, &loose.document}};
    for (const auto &[snapshot, document] : documents) {
      const auto found = document_references(*snapshot, *document, cursor.start, true);
      ASSERT_TRUE(found.has_value());
      EXPECT_TRUE(has_span(*found, cursor));
      // The token under the cursor is a read in each case, so it must stay in the list when the
      // bindings are left out.
      const auto reads = document_references(*snapshot, *document, cursor.start, false);
      ASSERT_TRUE(reads.has_value());
      EXPECT_TRUE(has_span(*reads, cursor));
    }
  }
}

// In a.R the binding stands first in the text, yet its read is expected first, so the order is not
// plain text order. The reads of b.R follow only after everything from a.R.
TEST(DocumentReferences, ReadsComeBeforeBindingsInEachFileOwnFileFirst) {
  Workspace w;
  w.package("");
  const Annotations a("$0[[^helper]] <- function() 1\n$1[[helper]]()\n");
  const Annotations b("f <- function() $0[[helper]]()\ng <- function() $1[[helper]]()\n");
  w.file("R/a.R", a.code());
  w.file("R/b.R", b.code());
  w.commit();
  const auto found =
      document_references(w.db, OpenText{w.path("R/a.R"), SharedText(a.code())}, a.point(), true);
  ASSERT_TRUE(found.has_value());
  std::vector<std::pair<bool, TextSpan>> order;
  for (const DocumentLocation &location : *found) {
    // The first half is false for the open document and true for another file, which is enough to
    // show how the files are grouped.
    order.emplace_back(location.file.has_value(), location.span);
  }
  EXPECT_EQ(order, (std::vector<std::pair<bool, TextSpan>>{{false, span(a, "1")},
                                                           {false, span(a, "0")},
                                                           {true, span(b, "0")},
                                                           {true, span(b, "1")}}));
  // The same order in an untitled buffer.
  const Annotations local(
      "f <- function() {\n  $0[[v]] <- 1\n  print($1[[^v]])\n  $2[[v]] <- 2\n  $3[[v]]\n}\n");
  // The marks 0 to 3 alternate between binding and read. The expected order 1, 3, 0, 2 lists both
  // reads and then both bindings, each group in text order.
  LooseText loose(local.code());
  const auto fresh = document_references(loose.db, loose.document, local.point(), true);
  ASSERT_TRUE(fresh.has_value());
  std::vector<TextSpan> spans;
  for (const DocumentLocation &location : *fresh) {
    spans.push_back(location.span);
  }
  EXPECT_EQ(spans, (std::vector<TextSpan>{span(local, "1"), span(local, "3"), span(local, "0"),
                                          span(local, "2")}));
}

TEST(DocumentNavigation, FollowsOtherFilesAndRefusesATextTheDatabaseLacks) {
  Workspace w;
  w.package("", "Package: p\nVersion: 1\n");
  const Annotations a("[[helper]] <- function(v) v * 2\n");
  const Annotations annotated_b("run <- function() [[^helper]](1)\n");
  const std::string &b = annotated_b.code();
  w.file("R/a.R", a.code());
  w.file("R/b.R", b);
  w.commit();
  // This is offset 18, the start of the call to `helper`. It is a valid position in the text the
  // database holds.
  const std::uint32_t call = annotated_b.point();

  const std::vector<DocumentLocation> definition =
      document_definition(w.db, OpenText{w.path("R/b.R"), SharedText(b)}, call);
  EXPECT_EQ(definition, (std::vector<DocumentLocation>{{w["R/a.R"], span(a), true}}));

  const auto references =
      document_references(w.db, OpenText{w.path("R/b.R"), SharedText(b)}, call, false);
  ASSERT_TRUE(references.has_value());
  // The definition in R/a.R is dropped when declarations are not wanted, which leaves just the
  // call under the cursor.
  EXPECT_EQ(*references, (std::vector<DocumentLocation>{{std::nullopt, span(annotated_b)}}));
  const auto with_declaration =
      document_references(w.db, OpenText{w.path("R/b.R"), SharedText(b)}, call, true);
  ASSERT_TRUE(with_declaration.has_value());
  EXPECT_EQ(*with_declaration, (std::vector<DocumentLocation>{{std::nullopt, span(annotated_b)},
                                                              {w["R/a.R"], span(a), true}}));

  // The editor's text is ahead of the database: the document changed since
  // the request was made.
  const std::string edited = " " + b;
  EXPECT_THROW(
      (void)document_definition(w.db, OpenText{w.path("R/b.R"), SharedText(edited)}, call + 1),
      DocumentChanged);
}

// The offsets cover a qualified name, the inside of a comment and a position far beyond the 42
// characters of the text. The two queries say "none" differently: an empty list for definitions,
// an empty optional for references.
TEST(DocumentNavigation, NothingToFindAnswersNone) {
  const Annotations text("pkg::$name^name()\n# a $comment^comment\n$f^f <- function() 1\n");
  LooseText loose(text.code());
  for (const std::uint32_t offset : {text.point("name"), text.point("comment"), 100000U}) {
    EXPECT_TRUE(document_definition(loose.db, loose.document, offset).empty());
    EXPECT_FALSE(document_references(loose.db, loose.document, offset, true).has_value());
  }
  // A binding read nowhere has no references without its declaration.
  EXPECT_FALSE(document_references(loose.db, loose.document, text.point("f"), false));
}

TEST(DocumentNavigation, DeepNestingAndBrokenTreesAnswerWithoutFailure) {
  // Code that recursed once for each bracket would go a hundred thousand calls deep here, so the
  // text tests that parsing and resolving survive such nesting.
  std::string deep(100000, '(');
  deep += "x";
  deep += std::string(100000, ')');
  const std::string broken = "f <- function( {\n  x <- \n}\nx\n";
  // Neither text gives `x` a binding or another read: the deep one is free
  // under a hundred thousand brackets, and in the broken one the assignment
  // has no value. Both answer, with nothing.
  for (const std::string &text : {deep, broken}) {
    SCOPED_TRACE(text.size());
    LooseText loose(text);
    // Finds the first `x`: offset 100000 in the deep text, and offset 19 in the broken one, where
    // it is the target of the assignment that has no value.
    const auto at = static_cast<std::uint32_t>(text.find('x'));
    EXPECT_TRUE(document_definition(loose.db, loose.document, at).empty());
    EXPECT_FALSE(document_references(loose.db, loose.document, at, true).has_value());
  }

  // Bound at the top, the read under the brackets resolves to its binding,
  // and the binding finds it.
  const std::string bound = "x <- 1\n" + deep + "\n";
  const TextSpan binding{0, 1};
  // Searching from the end skips the binding at offset 0 and gives 100007: the seven characters of
  // the first line plus the opening brackets.
  const auto nested = static_cast<std::uint32_t>(bound.rfind('x'));
  const TextSpan nested_read{nested, nested + 1};
  LooseText nest(bound);
  for (const TextSpan at : {binding, nested_read}) {
    SCOPED_TRACE(at.start);
    // Asking on the binding gives the binding itself, the same answer as asking on the read.
    EXPECT_EQ(document_definition(nest.db, nest.document, at.start),
              (std::vector<DocumentLocation>{{std::nullopt, binding, true}}));
    const auto all = document_references(nest.db, nest.document, at.start, true);
    ASSERT_TRUE(all.has_value());
    // Together with the next check this means exactly these two occurrences, in either order.
    EXPECT_EQ(all->size(), 2U);
    EXPECT_TRUE(has_span(*all, binding) && has_span(*all, nested_read));
    // Holds for both starting points, so a binding is left out when declarations are not wanted
    // even if the cursor stands on it.
    EXPECT_EQ(document_references(nest.db, nest.document, at.start, false),
              (std::vector<DocumentLocation>{{std::nullopt, nested_read, false}}));
  }

  // In the broken tree every offset answers, and the binding before the
  // error still finds itself.
  LooseText loose(broken);
  // The bound is inclusive because a cursor can stand after the last character. The text has 29
  // characters, so 30 offsets are tried.
  for (std::uint32_t offset = 0; offset <= broken.size(); ++offset) {
    SCOPED_TRACE(offset);
    EXPECT_NO_THROW((void)document_definition(loose.db, loose.document, offset));
    EXPECT_NO_THROW((void)document_references(loose.db, loose.document, offset, true));
  }
  EXPECT_EQ(document_definition(loose.db, loose.document, 0),
            (std::vector<DocumentLocation>{{std::nullopt, TextSpan{0, 1}, true}}));
  const auto found = document_references(loose.db, loose.document, 0, true);
  ASSERT_TRUE(found.has_value());
  // Only the presence of `f` is required. What else the broken tree yields is left open.
  EXPECT_TRUE(has_span(*found, TextSpan{0, 1}));
}

} // namespace
} // namespace orvex::ide
