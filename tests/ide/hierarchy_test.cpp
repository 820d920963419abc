// Call and type hierarchies over small workspaces: definitions with their
// paths, the function under a cursor, callers and callees across the files
// of a package, and the classes of S4, R6 and reference class definitions.
#include <gtest/gtest.h>

#include <thread>

#include "orvex-parser/parser/core.hpp"
#include "src/ide/call_hierarchy.hpp"
#include "src/ide/type_hierarchy.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/semantic/builder.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {

// Readable failures: an item as its file, path and spans.
void PrintTo(const CallItem &item, std::ostream *out) {
  *out << "file " << (item.file ? static_cast<long>(item.file->index()) : -1L) << " ";
  // The top-level item has an empty path and no function name to show, so a marker takes the place
  // of the names.
  if (item.top_level) {
    *out << "<top level>";
  }
  // Each name gets a leading slash, so the path {"outer", "inner"} prints as /outer/inner.
  for (const std::string &name : item.path) {
    *out << "/" << name;
  }
  *out << " " << item.range.start << "-" << item.range.end << " sel " << item.selection.start << "-"
       << item.selection.end;
}
// GoogleTest finds these printers by argument-dependent lookup, which does not look into an
// unnamed namespace, so they have to stay outside the one that opens below.
void PrintTo(const CallEntry &entry, std::ostream *out) {
  PrintTo(entry.item, out);
  *out << " at";
  for (const TextSpan span : entry.ranges) {
    *out << " " << span.start << "-" << span.end;
  }
}

namespace {

using testing::Annotations;
using testing::kNowhere;
using testing::span;
using testing::Workspace;
using Names = std::vector<std::string>;

// Runs the parser, the semantic model and the definition collector on a bare text and keeps only
// the paths. No database is involved, so these cases test the collector on its own. The result is
// sorted, and a vector that is a prefix of another sorts first, so {"outer"} comes before
// {"outer", "inner"}.
std::vector<Names> paths_of(std::string_view text) {
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  std::vector<Names> out;
  for (const FunctionDefinition &definition :
       collect_function_definitions(parsed.root(), model).definitions) {
    out.push_back(definition.path);
  }
  // The model's order (an inner definition's binding comes first) is no
  // concern here.
  std::sort(out.begin(), out.end());
  return out;
}

// A path holds the names of the functions around a definition, outermost first, and ends with its
// own name. An anonymous function adds no component: g, bound inside the function passed to
// lapply, is {"f", "g"}.
TEST(FunctionDefinitions, PathsNameTheEnclosingDefinitionsOnly) {
  const struct {
    const char *text;
    std::vector<Names> paths;
  } cases[] = {
      {"f <- function() 1\n", {{"f"}}},
      {"outer <- function() {\n  inner <- function() h()\n  inner()\n}\n",
       {{"outer"}, {"outer", "inner"}}},
      {"f <- function(x) lapply(x, function(y) {\n  g <- function() y\n})\n", {{"f"}, {"f", "g"}}},
      {"\"f\" <- function() 1\nh = function() 3\n", {{"f"}, {"h"}}},
      // Only the innermost target of a chain is a definition.
      {"f <- g <- function() 1\n", {{"g"}}},
      // Not functions: a value, a call that returns one, a parameter.
      {"x <- 1\ny <- compose(function() 1)\nk <- function(p = function() 1) p\n", {{"k"}}},
      {"a <- function() {\n  b <- function() {\n    c <- function() 1\n  }\n}\n",
       {{"a"}, {"a", "b"}, {"a", "b", "c"}}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(paths_of(c.text), c.paths) << c.text;
  }
}

// Each function is the body of the one before, so the path of f0 has one name and that of f149 has
// 150.
TEST(FunctionDefinitions, ADeepNestOfFunctionsIsWalkedWithoutRecursion) {
  std::string text;
  // As deep as the parser nests.
  constexpr int kDepth = 150;
  for (int i = 0; i < kDepth; ++i) {
    text += "f" + std::to_string(i) + " <- function() {\n";
  }
  // The loop opens one brace per function and closes none, so exactly kDepth closing braces are
  // due here.
  text += std::string(kDepth, '}');
  const std::vector<Names> paths = paths_of(text);
  ASSERT_EQ(paths.size(), static_cast<std::size_t>(kDepth));
  // Every path is a prefix of the next deeper one, so sorting orders them by depth and puts the
  // outermost function first.
  EXPECT_EQ(paths.front(), Names{"f0"});
  // The longest path must name all 150 levels; a collector that stopped early or dropped an
  // enclosing name would give a shorter maximum.
  EXPECT_EQ(std::max_element(paths.begin(), paths.end(),
                             [](const Names &x, const Names &y) { return x.size() < y.size(); })
                ->size(),
            static_cast<std::size_t>(kDepth));
}

/// A package whose `g` is called from f in a.R (twice), at the top level of
/// b.R and through `pkg::g` (which is no call of it); a nested function in
/// c.R. Named points are where the cases ask; named ranges what they expect.
class CallHierarchy : public ::testing::Test {
protected:
  // The texts go in with their marks removed, so the spans and points of the annotations are
  // offsets into exactly what the database holds. The commit comes after the last file, and the
  // tests query only after it.
  void SetUp() override {
    w.package("pkg");
    w.file("pkg/R/a.R", a.code());
    w.file("pkg/R/b.R", b.code());
    w.file("pkg/R/c.R", c.code());
    w.commit();
  }
  [[nodiscard]] Path path(const std::string &relative) const { return w.path(relative); }

  Workspace w;
  // The unnamed point sits on the first call of g inside f. For each function the outer range,
  // such as f_def, covers the whole assignment, and the inner one, f, only the name that is bound.
  const Annotations a{"$f_def[[$f[[f]] <- function() {\n  $call0[[^g]]()\n  $call1[[g]]()\n}]]\n"
                      "$g_def[[$g[[g]] <- function() 1]]\n"};
  // Three uses of g with different owners: a plain call at the top level, a qualified call, and a
  // call in an anonymous function within k.
  const Annotations b{"$top^$g[[g]]()\npkg::$member^g()\n"
                      "$k_def[[$k[[k]] <- function(x) lapply(x, function(y) $call[[g]](y))]]\n"};
  // h is called only from inner and inner only from outer, which separates a function's own calls
  // from those of a function nested in it. x is bound to a number and then called, to show a call
  // whose target is no function.
  const Annotations c{
      "outer <- function() {\n  inner <- function() h()\n  $call^$inner[[inner]]()\n}\n"
      "h <- function() $number^1\n$x^x <- 1\n$x_call^x()\n"};
};

// Asks from a call site rather than from the definition: the cursor is on the first g() in f, and
// the answer is the definition of g further down in the same file.
TEST_F(CallHierarchy, PrepareFindsTheFunctionItNames) {
  const OpenText doc{path("pkg/R/a.R"), SharedText(a.code())};
  const auto items = prepare_call_hierarchy(w.db, doc, a.point());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1U);
  EXPECT_EQ(items->front().path, Names{"g"});
  // An absent file means the definition lies in the document that was asked about. A definition
  // found in another file carries that file instead.
  EXPECT_EQ(items->front().file, std::nullopt);
  EXPECT_EQ(items->front().selection, span(a, "g"));
  EXPECT_EQ(items->front().range, span(a, "g_def"));

  // A text the database does not hold: the document changed since.
  const OpenText edited{path("pkg/R/a.R"), SharedText(a.code() + "\n")};
  // The extra newline alone makes the text differ from the stored one. Offsets into one text mean
  // nothing in the other, so the query throws rather than answer with spans that may not fit.
  EXPECT_THROW((void)prepare_call_hierarchy(w.db, edited, a.point()), DocumentChanged);

  const OpenText nested{path("pkg/R/c.R"), SharedText(c.code())};
  const auto inner = prepare_call_hierarchy(w.db, nested, c.point("call"));
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->size(), 1U);
  // The item carries the full path, not just the name, because later queries identify a function
  // by its file and path, and two functions may each hold an inner one.
  EXPECT_EQ(inner->front().path, (Names{"outer", "inner"}));
}

// Two kinds of negative answer are kept apart: an engaged but empty list where the name resolves
// to something that is not a function, and no value where there is nothing to ask about.
TEST_F(CallHierarchy, PrepareAnswersNothingOrEmptyWhereNoFunctionIs) {
  const OpenText doc{path("pkg/R/c.R"), SharedText(c.code())};
  // A binding that is not a function, and a read of it.
  EXPECT_EQ(prepare_call_hierarchy(w.db, doc, c.point("x")), std::vector<CallItem>{});
  EXPECT_EQ(prepare_call_hierarchy(w.db, doc, c.point("x_call")), std::vector<CallItem>{});
  // White space, a number, past the end (clamped onto the last token).
  EXPECT_EQ(prepare_call_hierarchy(w.db, doc, c.point("number")), std::nullopt);
  const OpenText b_doc{path("pkg/R/b.R"), SharedText(b.code())};
  // The member of pkg::g.
  EXPECT_EQ(prepare_call_hierarchy(w.db, b_doc, b.point("member")), std::nullopt);
  // Unknown everywhere.
  testing::LooseText unknown("nowhere()\n");
  // The text is 10 bytes long, so offset 100 is far past its end. The query must cope with that,
  // and still finds no definition for the name.
  EXPECT_EQ(prepare_call_hierarchy(unknown.db, unknown.document, 100), std::nullopt);
}

// g has no binding in b.R, so the lookup goes on to the top-level definitions of the package's
// other files and ends in a.R.
TEST_F(CallHierarchy, PrepareFollowsAFreeNameToItsTopLevelDefinitionsElsewhere) {
  const OpenText doc{path("pkg/R/b.R"), SharedText(b.code())};
  const auto items = prepare_call_hierarchy(w.db, doc, b.point("top"));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1U);
  EXPECT_EQ(items->front().file, w["pkg/R/a.R"]);
  EXPECT_EQ(items->front().path, Names{"g"});
  EXPECT_EQ(items->front().selection, span(a, "g"));
}

// There is one entry per calling function, however many calls it makes: the two calls in f share
// an entry with two ranges. The whole vector is compared, so the order of files, callers and
// ranges counts too.
TEST_F(CallHierarchy, IncomingCallsGroupTheSitesByCaller) {
  const auto entries = incoming_calls(w.db, path("pkg/R/a.R"), Names{"g"});
  ASSERT_TRUE(entries);
  // The top level has no definition to point at, so its item spans the whole file and its
  // selection is the empty span at the start.
  const TextSpan top_level{0, static_cast<std::uint32_t>(b.code().size())};
  const std::vector<CallEntry> expected{
      {CallItem{w["pkg/R/a.R"], {"f"}, false, span(a, "f_def"), span(a, "f")},
       {span(a, "call0"), span(a, "call1")}},
      {CallItem{w["pkg/R/b.R"], {}, true, top_level, TextSpan{0, 0}}, {span(b, "g")}},
      // The anonymous function's call belongs to k.
      {CallItem{w["pkg/R/b.R"], {"k"}, false, span(b, "k_def"), span(b, "k")}, {span(b, "call")}},
  };
  EXPECT_EQ(*entries, expected);
}

TEST_F(CallHierarchy, IncomingCallsOfTheTopLevelAndOfNestedFunctions) {
  // An absent path stands for the top level of the file. Nothing can call that, so the answer is
  // an empty list and not a missing value.
  EXPECT_EQ(incoming_calls(w.db, path("pkg/R/b.R"), std::nullopt), std::vector<CallEntry>{});
  const auto inner = incoming_calls(w.db, path("pkg/R/c.R"), Names{"outer", "inner"});
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->size(), 1U);
  EXPECT_EQ(inner->front().item.path, Names{"outer"});
  EXPECT_EQ(inner->front().ranges, std::vector<TextSpan>{span(c, "inner")});
  // A file the workspace does not know gives no value, which a caller can tell from a function
  // that has no callers.
  EXPECT_EQ(incoming_calls(w.db, path("pkg/R/unregistered.R"), Names{"g"}), std::nullopt);
}

// The call of h sits textually inside outer but belongs to inner, so it appears among the callees
// of inner and not among those of outer.
TEST_F(CallHierarchy, OutgoingCallsListTheCalleesOfTheirOwnBodyOnly) {
  const auto outer = outgoing_calls(w.db, path("pkg/R/c.R"), Names{"outer"});
  ASSERT_TRUE(outer);
  ASSERT_EQ(outer->size(), 1U);
  EXPECT_EQ(outer->front().item.path, (Names{"outer", "inner"}));
  EXPECT_EQ(outer->front().ranges, std::vector<TextSpan>{span(c, "inner")});

  const auto inner = outgoing_calls(w.db, path("pkg/R/c.R"), Names{"outer", "inner"});
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->size(), 1U);
  EXPECT_EQ(inner->front().item.path, Names{"h"});
  // The file is set here even though h is in the same file as its caller. Unlike the prepare
  // query, this one has no open document that an absent file could refer to.
  EXPECT_EQ(inner->front().item.file, w["pkg/R/c.R"]);

  const auto f = outgoing_calls(w.db, path("pkg/R/a.R"), Names{"f"});
  ASSERT_TRUE(f);
  ASSERT_EQ(f->size(), 1U);
  EXPECT_EQ(f->front().ranges, (std::vector<TextSpan>{span(a, "call0"), span(a, "call1")}));

  // A path with no definition and a file outside the workspace both give no value, while a
  // function that calls nothing known would give an empty list.
  EXPECT_EQ(outgoing_calls(w.db, path("pkg/R/a.R"), Names{"missing"}), std::nullopt);
  EXPECT_EQ(outgoing_calls(w.db, path("pkg/R/nowhere.R"), Names{"f"}), std::nullopt);
}

TEST_F(CallHierarchy, OutgoingCallsOfTheTopLevelCrossFilesAndSkipQualifiedCalls) {
  const auto top = outgoing_calls(w.db, path("pkg/R/b.R"), std::nullopt);
  ASSERT_TRUE(top);
  // `g()` goes to a.R; `pkg::g()` and `lapply` (defined nowhere) are left
  // out, and so is the call inside k.
  ASSERT_EQ(top->size(), 1U);
  EXPECT_EQ(top->front().item.file, w["pkg/R/a.R"]);
  EXPECT_EQ(top->front().item.path, Names{"g"});
  EXPECT_EQ(top->front().ranges, std::vector<TextSpan>{span(b, "g")});
  // A local non-function is no callee.
  const auto c_top = outgoing_calls(w.db, path("pkg/R/c.R"), std::nullopt);
  // The list must be present but empty: the only call at the top level of c.R is x(), and x is
  // bound to 1.
  ASSERT_TRUE(c_top);
  EXPECT_TRUE(c_top->empty());
}

TEST(DefinitionsCache, OneParsedDocumentGivesOneIndex) {
  Workspace w(kNowhere);
  w.file("a.R", "f <- function() 1\n");
  w.commit();
  const auto first = file_definitions(w.db, w["a.R"]);
  // The result is a shared pointer, so this compares addresses: the second query must return the
  // very same index, not an equal one built again.
  EXPECT_EQ(first, file_definitions(w.db, w["a.R"]));
  // Loading a new text for the same path has to retire the cached index; otherwise the next query
  // would still report f.
  w.loader.load_text(w.path("a.R"), "g <- function() 1\n");
  const auto second = file_definitions(w.db, w["a.R"]);
  ASSERT_EQ(second->definitions.size(), 1U);
  EXPECT_EQ(second->definitions.front().path, Names{"g"});
}

TEST(DefinitionsCache, SnapshotsOnSeveralThreadsShareOneIndexPerFile) {
  Workspace w(kNowhere);
  for (int i = 0; i < 8; ++i) {
    w.file("f" + std::to_string(i) + ".R",
           "f" + std::to_string(i) + " <- function() {\n  g <- function() 1\n}\n");
  }
  w.commit();
  constexpr int kThreads = 4;
  // The outer vector gets its full size before any thread starts. Each thread then appends only to
  // its own inner vector, so no lock is needed.
  std::vector<std::vector<std::shared_ptr<const DefinitionIndex>>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop goes on to change t while the
    // threads run.
    threads.emplace_back([&, t] {
      const std::unique_ptr<incremental::Snapshot> snapshot = w.db.snapshot();
      for (int i = 0; i < 8; ++i) {
        seen[t].push_back(file_definitions(*snapshot, w["f" + std::to_string(i) + ".R"]));
      }
    });
  }
  // The joins must come before the checks below, which read what the threads wrote.
  for (std::thread &thread : threads) {
    thread.join();
  }
  for (int i = 0; i < 8; ++i) {
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(seen[t][i]->definitions, seen[0][i]->definitions);
    }
    // The inner g comes first in the model's order, so the last definition is the enclosing
    // function, for instance {"f0"} after {"f0", "g"}.
    EXPECT_EQ(seen[0][i]->definitions.back().path, (Names{"f" + std::to_string(i)}));
  }
}

// The classes are spread so that A has two definitions, in s4.R and more.R, C names a parent that
// does not exist, and Acc has no parent.
class TypeHierarchy : public ::testing::Test {
protected:
  void SetUp() override {
    w.package("pkg");
    w.file("pkg/R/s4.R", s4.code());
    w.file("pkg/R/r6.R", r6.code());
    w.file("pkg/R/more.R", more);
    w.commit();
  }
  Workspace w;
  const Annotations s4{
      "$a_def[[setClass($a[[\"^A\"]])]]\nsetClass(\"B\", $contains^contains = \"A\")\n"
      "setClass(\"C\", contains = c(\"A\", \"Missing\"))\n"};
  // The inherit argument of Dog is the generator object Animal, not a string, so finding the
  // parent means going from a variable name to a class.
  const Annotations r6{"Animal <- R6Class(\"Animal\")\n"
                       "$dog_def[[^Dog <- R6Class($dog[[\"Dog\"]], inherit = Animal)]]\n"};
  const std::string more = "setClass(\"A\")\nAcc <- setRefClass(\"Acc\")\n";
};

TEST_F(TypeHierarchy, PrepareGivesTheDocumentsDefinitionThenTheOthers) {
  const OpenText doc{w.path("pkg/R/s4.R"), SharedText(s4.code())};
  const std::vector<ClassItem> items = prepare_type_hierarchy(w.db, doc, s4.point());
  ASSERT_EQ(items.size(), 2U);
  // The document's own definition comes first and has no file. Its range covers the whole setClass
  // call and its selection the quoted name, quotes included.
  EXPECT_EQ(items[0], (ClassItem{"A", project::classes::ClassKind::S4, std::nullopt,
                                 span(s4, "a_def"), span(s4, "a")}));
  EXPECT_EQ(items[1].file, w["pkg/R/more.R"]);

  const OpenText r6_doc{w.path("pkg/R/r6.R"), SharedText(r6.code())};
  const std::vector<ClassItem> dog = prepare_type_hierarchy(w.db, r6_doc, r6.point());
  ASSERT_EQ(dog.size(), 1U);
  EXPECT_EQ(dog[0], (ClassItem{"Dog", project::classes::ClassKind::R6, std::nullopt,
                               span(r6, "dog_def"), span(r6, "dog")}));
  // The cursor is on the argument name contains, which names no class even though its value does.
  EXPECT_TRUE(prepare_type_hierarchy(w.db, doc, s4.point("contains")).empty());
}

TEST_F(TypeHierarchy, RelativesAreDirectAndInNameOrder) {
  // Keeps the order and any duplicates, so the comparisons below also check the sorting and that a
  // class is listed once.
  const auto names = [](const std::vector<ClassItem> &items) {
    Names out;
    for (const ClassItem &item : items) {
      out.push_back(item.name);
    }
    return out;
  };
  EXPECT_EQ(names(type_hierarchy_relatives(w.db, "A", ClassRelation::Subtypes)), (Names{"B", "C"}));
  // Missing is defined nowhere: only A.
  EXPECT_EQ(names(type_hierarchy_relatives(w.db, "C", ClassRelation::Supertypes)), Names{"A"});
  const std::vector<ClassItem> parents =
      type_hierarchy_relatives(w.db, "Dog", ClassRelation::Supertypes);
  ASSERT_EQ(parents.size(), 1U);
  EXPECT_EQ(parents[0].kind, project::classes::ClassKind::R6);
  // This query takes a class name and no document, so an item says which file it is in, even if
  // parent and child share one.
  EXPECT_EQ(parents[0].file, w["pkg/R/r6.R"]);
  // A defined in two files: its first site only.
  EXPECT_EQ(type_hierarchy_relatives(w.db, "B", ClassRelation::Supertypes).size(), 1U);
  // A class without a parent and a name nobody defines both give an empty list; this query does
  // not tell them apart.
  EXPECT_TRUE(type_hierarchy_relatives(w.db, "Acc", ClassRelation::Supertypes).empty());
  EXPECT_TRUE(type_hierarchy_relatives(w.db, "Unknown", ClassRelation::Subtypes).empty());
}

} // namespace
} // namespace orvex::ide
