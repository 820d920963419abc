// Definition and references for an open document, from the database that
// holds its text (a workspace file's or an untitled buffer's), with the
// token under the cursor always among the occurrences it finds.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/ide/document_navigation.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {
namespace {

using testing::Annotations;
using testing::LooseText;
using testing::span;
using testing::Workspace;

// Counts only locations without a file, which are those in the document that was asked about; an
// equal span in another file is no match.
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

// Each text is asked about twice, as a workspace file and as a loose buffer, and each time with
// and without declarations. The cursor stands on a read in all the cases, so its span has to be
// there even when declarations are left out.
TEST(DocumentReferences, TheTokenUnderTheCursorIsAlwaysOneOfItsOccurrences) {
  for (const CursorCase &c : kCursorCases) {
    SCOPED_TRACE(c.what);
    const Annotations code(c.text);
    Workspace w;
    w.file("R/a.R", code.code());
    w.commit();
    const TextSpan cursor = span(code);
    // The mark `^` comes first inside the brackets, so the point and the start of the span must
    // agree. The offset used below rests on this.
    ASSERT_EQ(cursor.start, code.point());
    const OpenText in_db{w.path("R/a.R"), SharedText(code.code())};
    LooseText loose(code.code());
    // Pointers, so that one loop can serve both databases without copying them; `w`, `in_db` and
    // `loose` all outlive the loop.
    const std::pair<IncrementalDb *, const OpenText *> documents[] = {{&w.db, &in_db},
                                                                      {&loose.db, &loose.document}};
    for (const auto &[snapshot, document] : documents) {
      const auto found = document_references(*snapshot, *document, cursor.start, true);
      ASSERT_TRUE(found.has_value());
      EXPECT_TRUE(has_span(*found, cursor));
      // The last argument leaves out declarations here, which must not drop the read under the
      // cursor.
      const auto reads = document_references(*snapshot, *document, cursor.start, false);
      ASSERT_TRUE(reads.has_value());
      EXPECT_TRUE(has_span(*reads, cursor));
    }
  }
}

TEST(DocumentReferences, ReadsComeBeforeBindingsInEachFileOwnFileFirst) {
  Workspace w;
  w.package("");
  // Mark 0 is the binding and mark 1 the read. The read is expected first although it stands later
  // in the text, which tells this order from plain text order.
  const Annotations a("$0[[^helper]] <- function() 1\n$1[[helper]]()\n");
  const Annotations b("f <- function() $0[[helper]]()\ng <- function() $1[[helper]]()\n");
  w.file("R/a.R", a.code());
  w.file("R/b.R", b.code());
  w.commit();
  const auto found = document_references(w.db, OpenText{w.path("R/a.R"), SharedText(a.code())},
                                         a.point(), true);
  ASSERT_TRUE(found.has_value());
  std::vector<std::pair<bool, TextSpan>> order;
  for (const DocumentLocation &location : *found) {
    // The flag is true for a location in another file. Spans of `a` and `b` are offsets into
    // different texts, so a span alone would not tell which file it is from.
    order.emplace_back(location.file.has_value(), location.span);
  }
  EXPECT_EQ(order, (std::vector<std::pair<bool, TextSpan>>{{false, span(a, "1")},
                                                           {false, span(a, "0")},
                                                           {true, span(b, "0")},
                                                           {true, span(b, "1")}}));
  // The same order in an untitled buffer.
  const Annotations local(
      "f <- function() {\n  $0[[v]] <- 1\n  print($1[[^v]])\n  $2[[v]] <- 2\n  $3[[v]]\n}\n");
  LooseText loose(local.code());
  const auto fresh = document_references(loose.db, loose.document, local.point(), true);
  ASSERT_TRUE(fresh.has_value());
  std::vector<TextSpan> spans;
  for (const DocumentLocation &location : *fresh) {
    spans.push_back(location.span);
  }
  // Marks 0 and 2 are the assignments, 1 and 3 the reads. The expected order 1, 3, 0, 2 shows two
  // groups, each in text order, instead of reads and writes mixed as they stand.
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
  // The offset is in the text without its marks: `run <- function() ` takes 18 bytes, so the call
  // of `helper` starts at 18.
  const std::uint32_t call = annotated_b.point();

  const std::vector<DocumentLocation> definition =
      document_definition(w.db, OpenText{w.path("R/b.R"), SharedText(b)}, call);
  // The definition is in the other file, so the location carries that file. A location in the
  // asked document has none, as the references below show.
  EXPECT_EQ(definition, (std::vector<DocumentLocation>{{w["R/a.R"], span(a), true}}));

  const auto references =
      document_references(w.db, OpenText{w.path("R/b.R"), SharedText(b)}, call, false);
  ASSERT_TRUE(references.has_value());
  EXPECT_EQ(*references, (std::vector<DocumentLocation>{{std::nullopt, span(annotated_b)}}));
  const auto with_declaration =
      document_references(w.db, OpenText{w.path("R/b.R"), SharedText(b)}, call, true);
  ASSERT_TRUE(with_declaration.has_value());
  // Asking for declarations adds the binding in the other file after the read in the own file, and
  // its last field is true as it is for the definition above.
  EXPECT_EQ(*with_declaration,
            (std::vector<DocumentLocation>{{std::nullopt, span(annotated_b)},
                                           {w["R/a.R"], span(a), true}}));

  // The editor's text is ahead of the database: the document changed since
  // the request was made.
  const std::string edited = " " + b;
  EXPECT_THROW(
      (void)document_definition(w.db, OpenText{w.path("R/b.R"), SharedText(edited)}, call + 1),
      DocumentChanged);
}

TEST(DocumentNavigation, NothingToFindAnswersNone) {
  const Annotations text("pkg::$name^name()\n# a $comment^comment\n$f^f <- function() 1\n");
  LooseText loose(text.code());
  // The three offsets are a name after `pkg::`, a word in a comment, and a position far past the
  // end. Definition answers with an empty list, references with an empty optional.
  for (const std::uint32_t offset : {text.point("name"), text.point("comment"), 100000U}) {
    EXPECT_TRUE(document_definition(loose.db, loose.document, offset).empty());
    EXPECT_FALSE(document_references(loose.db, loose.document, offset, true).has_value());
  }
  // A binding read nowhere has no references without its declaration.
  EXPECT_FALSE(document_references(loose.db, loose.document, text.point("f"), false));
}

TEST(DocumentNavigation, DeepNestingAndBrokenTreesAnswerWithoutFailure) {
  // The `x` stands below 100000 open parentheses, at offset 100000, so a walk that used a stack
  // frame for each level could run out of stack.
  std::string deep(100000, '(');
  deep += "x";
  deep += std::string(100000, ')');
  const std::string broken = "f <- function( {\n  x <- \n}\nx\n";
  for (const std::string &text : {deep, broken}) {
    LooseText loose(text);
    // The first `x` of the broken text is at 19, inside the function whose parameter list is never
    // closed. The answers are discarded: the test asks only that both calls return.
    const std::uint32_t at = static_cast<std::uint32_t>(text.find('x'));
    (void)document_definition(loose.db, loose.document, at);
    (void)document_references(loose.db, loose.document, at, true);
  }
}

} // namespace
} // namespace orvex::ide
