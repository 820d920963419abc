// Definition and references for an open document, from the database that
// holds its text (a workspace file's or an untitled buffer's), with the
// token under the cursor always among the occurrences it finds.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/ide/document_navigation.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {
namespace {

using testing::Cursor;
using testing::LooseText;
using testing::span_of;
using testing::Workspace;

bool has_span(const std::vector<DocumentLocation> &list, TextSpan span) {
  return std::any_of(list.begin(), list.end(),
                     [&](const DocumentLocation &l) { return !l.file && l.span == span; });
}

struct CursorCase {
  const char *what;
  std::string text;
  Cursor cursor;
};

// Reads the model resolves by scope alone, wherever their binding stands.
const CursorCase kCursorCases[] = {
    {"a read above its top-level binding", "print(x)\nx <- 1\n", {"x", 0}},
    {"the right-hand read of a reassignment in a function",
     "f <- function() {\n  x <- 1\n  x <- x + 1\n  x\n}\n",
     {"x", 2}},
    {"a parameter read", "f <- function(a) a + 1\n", {"a", 1}},
};

TEST(DocumentReferences, TheTokenUnderTheCursorIsAlwaysOneOfItsOccurrences) {
  for (const CursorCase &c : kCursorCases) {
    SCOPED_TRACE(c.what);
    Workspace w;
    w.file("R/a.R", c.text);
    w.commit();
    const TextSpan cursor = span_of(c.text, c.cursor.needle, c.cursor.nth);
    const OpenText in_db{w.path("R/a.R"), SharedText(c.text)};
    LooseText loose(c.text);
    const std::pair<IncrementalDb *, const OpenText *> documents[] = {{&w.db, &in_db},
                                                                      {&loose.db, &loose.document}};
    for (const auto &[snapshot, document] : documents) {
      const auto found = document_references(*snapshot, *document, cursor.start, true);
      ASSERT_TRUE(found.has_value());
      EXPECT_TRUE(has_span(*found, cursor));
      const auto reads = document_references(*snapshot, *document, cursor.start, false);
      ASSERT_TRUE(reads.has_value());
      EXPECT_TRUE(has_span(*reads, cursor));
    }
  }
}

TEST(DocumentReferences, ReadsComeBeforeBindingsInEachFileOwnFileFirst) {
  Workspace w;
  w.package("");
  const std::string a = "helper <- function() 1\nhelper()\n";
  const std::string b = "f <- function() helper()\ng <- function() helper()\n";
  w.file("R/a.R", a);
  w.file("R/b.R", b);
  w.commit();
  const auto found = document_references(w.db, OpenText{w.path("R/a.R"), SharedText(a)},
                                         span_of(a, "helper", 0).start, true);
  ASSERT_TRUE(found.has_value());
  std::vector<std::pair<bool, TextSpan>> order;
  for (const DocumentLocation &location : *found) {
    order.emplace_back(location.file.has_value(), location.span);
  }
  EXPECT_EQ(order, (std::vector<std::pair<bool, TextSpan>>{{false, span_of(a, "helper", 1)},
                                                           {false, span_of(a, "helper", 0)},
                                                           {true, span_of(b, "helper", 0)},
                                                           {true, span_of(b, "helper", 1)}}));
  // The same order in an untitled buffer.
  const std::string local = "f <- function() {\n  v <- 1\n  print(v)\n  v <- 2\n  v\n}\n";
  LooseText loose(local);
  const auto fresh =
      document_references(loose.db, loose.document, span_of(local, "v", 1).start, true);
  ASSERT_TRUE(fresh.has_value());
  std::vector<TextSpan> spans;
  for (const DocumentLocation &location : *fresh) {
    spans.push_back(location.span);
  }
  EXPECT_EQ(spans, (std::vector<TextSpan>{span_of(local, "v", 1), span_of(local, "v", 3),
                                          span_of(local, "v", 0), span_of(local, "v", 2)}));
}

TEST(DocumentNavigation, FollowsOtherFilesAndRefusesATextTheDatabaseLacks) {
  Workspace w;
  w.package("", "Package: p\nVersion: 1\n");
  const std::string a = "helper <- function(v) v * 2\n";
  const std::string b = "run <- function() helper(1)\n";
  w.file("R/a.R", a);
  w.file("R/b.R", b);
  w.commit();
  const std::uint32_t call = span_of(b, "helper").start;

  const std::vector<DocumentLocation> definition =
      document_definition(w.db, OpenText{w.path("R/b.R"), SharedText(b)}, call);
  EXPECT_EQ(definition, (std::vector<DocumentLocation>{{w["R/a.R"], span_of(a, "helper"), true}}));

  const auto references =
      document_references(w.db, OpenText{w.path("R/b.R"), SharedText(b)}, call, false);
  ASSERT_TRUE(references.has_value());
  EXPECT_EQ(*references, (std::vector<DocumentLocation>{{std::nullopt, span_of(b, "helper")}}));
  const auto with_declaration =
      document_references(w.db, OpenText{w.path("R/b.R"), SharedText(b)}, call, true);
  ASSERT_TRUE(with_declaration.has_value());
  EXPECT_EQ(*with_declaration,
            (std::vector<DocumentLocation>{{std::nullopt, span_of(b, "helper")},
                                           {w["R/a.R"], span_of(a, "helper"), true}}));

  // The editor's text is ahead of the database: the document changed since
  // the request was made.
  const std::string edited = " " + b;
  EXPECT_THROW(
      (void)document_definition(w.db, OpenText{w.path("R/b.R"), SharedText(edited)}, call + 1),
      DocumentChanged);
}

TEST(DocumentNavigation, NothingToFindAnswersNone) {
  const std::string text = "pkg::name()\n# a comment\nf <- function() 1\n";
  LooseText loose(text);
  for (const std::uint32_t offset :
       {span_of(text, "name").start, span_of(text, "comment").start, 100000U}) {
    EXPECT_TRUE(document_definition(loose.db, loose.document, offset).empty());
    EXPECT_FALSE(document_references(loose.db, loose.document, offset, true).has_value());
  }
  // A binding read nowhere has no references without its declaration.
  EXPECT_FALSE(document_references(loose.db, loose.document, span_of(text, "f").start, false));
}

TEST(DocumentNavigation, DeepNestingAndBrokenTreesAnswerWithoutFailure) {
  std::string deep(100000, '(');
  deep += "x";
  deep += std::string(100000, ')');
  const std::string broken = "f <- function( {\n  x <- \n}\nx\n";
  for (const std::string &text : {deep, broken}) {
    LooseText loose(text);
    const std::uint32_t at = static_cast<std::uint32_t>(text.find('x'));
    (void)document_definition(loose.db, loose.document, at);
    (void)document_references(loose.db, loose.document, at, true);
  }
}

} // namespace
} // namespace orvex::ide
