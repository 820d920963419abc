// The parse query's three ways to a tree (the editor's edits, one change
// found by comparing texts, a full parse): which one each situation takes,
// shown by the two reparse counters, and that every way gives the tree and
// diagnostics of a full parse.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/dump.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_queries.hpp"

namespace orvex::incremental {
namespace {

// Each test keeps to this one path, so a second `set_text` edits the file whose handle the test
// already holds.
constexpr std::string_view kPath = "/nonexistent-orvex/pkg/R/a.R";

class ParsedDocumentTest : public ::testing::Test {
protected:
  SourceFile set_text(std::string text) {
    return db.upsert_source_file(Path(kPath), std::move(text));
  }

  /// Asks for the parse, checks it against a full parse of the file's text,
  /// and returns by how much each counter rose.
  std::pair<std::uint64_t, std::uint64_t> parse_and_check(SourceFile file) {
    // The counters run on for the life of the database, so only their rise across this one request
    // is returned.
    const auto before = std::pair(db.reparse_count(), db.edit_reparse_count());
    const ParsedDocument &parsed = parsed_document(db, file);
    // The reference parse takes the file's own markdown flag, since roxygen text can parse
    // differently under the other one. The trees are separate objects, so their dumps are
    // compared.
    const auto full = parser::core::parse(db.source_text(file).view(),
                                          {.roxygen_markdown = db.source_roxygen_markdown(file)});
    EXPECT_EQ(parser::dump::dump_tree(parsed.root()), parser::dump::dump_tree(full.root()));
    EXPECT_EQ(parsed.diagnostics, full.errors);
    const auto cached = db.cached_parse(file);
    EXPECT_TRUE(cached != nullptr && cached->tree == parsed.tree);
    // A replay of the editor's edits raises both counters, a reparse found by comparing texts only
    // the first, and a full parse neither.
    return {db.reparse_count() - before.first, db.edit_reparse_count() - before.second};
  }

  IncrementalDatabase db;
};

using Counts = std::pair<std::uint64_t, std::uint64_t>;

TEST_F(ParsedDocumentTest, TheFirstRequestParsesInFullAndFillsTheCache) {
  const SourceFile file = set_text("value <- 1\nf <- function(x) {\n  x + value\n}\n");
  // Setting a text parses nothing; the cache is filled by the first request.
  EXPECT_EQ(db.cached_parse(file), nullptr);
  EXPECT_EQ(parse_and_check(file), Counts(0, 0));
}

TEST_F(ParsedDocumentTest, AnEditInsideAnIdentifierReplaysTheEditorsEdit) {
  const SourceFile file = set_text("value <- 1\nf <- function(x) {\n  x + value\n}\n");
  (void)parsed_document(db, file);
  set_text("value <- 1\nf <- function(x) {\n  x + valuee\n}\n");
  // The offsets are those of the text before: line one takes 11 bytes and line two 19, so `value`
  // in line three covers 36 to 41 and the `e` goes in at 41.
  db.set_pending_edits(file, {TextChange{41, 41, "e"}});
  EXPECT_EQ(parse_and_check(file), Counts(1, 1));
}

TEST_F(ParsedDocumentTest, AFullTextReplacementIsReparsedFromTheTextComparison) {
  const SourceFile file = set_text("value <- 1\nf <- function(x) {\n  x + value\n}\n");
  (void)parsed_document(db, file);
  set_text("value <- 1\nf <- function(x) {\n  x + valuee\n}\n");
  EXPECT_EQ(parse_and_check(file), Counts(1, 0));
}

TEST_F(ParsedDocumentTest, EditsThatDoNotLeadToTheTextFallBackToTheComparison) {
  const SourceFile file = set_text("value <- 1\nf <- function(x) {\n  x + value\n}\n");
  (void)parsed_document(db, file);
  set_text("value <- 1\nf <- function(x) {\n  x + valuee\n}\n");
  // Replayed on the old text this gives `Value <- 1` and no `valuee`, which is not the file's
  // text, so the result cannot be used.
  db.set_pending_edits(file, {TextChange{0, 1, "V"}});
  EXPECT_EQ(parse_and_check(file), Counts(1, 0));
  EXPECT_EQ(db.take_pending_edits(file), std::nullopt) << "the edits were consumed";
}

TEST_F(ParsedDocumentTest, EditsForAFileNeverParsedAreConsumedAndIgnored) {
  const SourceFile file = set_text("x <- 1\n");
  // There is no earlier tree to replay the edit on, yet it must not stay behind for a later parse.
  db.set_pending_edits(file, {TextChange{0, 0, "y"}});
  EXPECT_EQ(parse_and_check(file), Counts(0, 0));
  EXPECT_EQ(db.take_pending_edits(file), std::nullopt);
}

TEST_F(ParsedDocumentTest, AChangedMarkdownFlagParsesInFullAndTheCacheCarriesIt) {
  const SourceFile file = set_text("#' Title\n#' *emphasis*\nf <- function() 1\n");
  (void)parsed_document(db, file);
  // The text stays as it was, but a tree built under the other flag is no base for a reparse.
  db.set_roxygen_markdown(file, true);
  EXPECT_EQ(parse_and_check(file), Counts(0, 0));
  EXPECT_TRUE(db.cached_parse(file)->roxygen_markdown);
}

TEST_F(ParsedDocumentTest, TextSetBackToTheCachedTextParsesInFull) {
  const SourceFile file = set_text("x <- 1\n");
  (void)parsed_document(db, file);
  // No parse runs between the two edits, so the cache still holds `x <- 1` and the comparison
  // finds no change to reparse.
  set_text("x <- 2\n");
  set_text("x <- 1\n");
  EXPECT_EQ(parse_and_check(file), Counts(0, 0));
}

TEST_F(ParsedDocumentTest, AnEditThatCannotBeReparsedInPlaceParsesInFull) {
  const SourceFile file = set_text("f <- function(x) {\n  x\n}\n");
  (void)parsed_document(db, file);
  // An unbalanced brace changes the structure of everything after it.
  set_text("f <- function(x) {\n  x\n\n");
  // An attempt that is given up raises no counter.
  EXPECT_EQ(parse_and_check(file), Counts(0, 0));
}

TEST_F(ParsedDocumentTest, TheParseIsNotComparedSoEveryReparseReachesItsReaders) {
  const SourceFile file = set_text("x <- 1\n");
  const auto *first = &parsed_document(db, file);
  // Copied before the edits, because the next parse may replace the value `first` points to.
  const auto first_tree = first->tree;
  set_text("x <- 1 \n");
  set_text("x <- 1\n");
  EXPECT_NE(parsed_document(db, file).tree, first_tree);
}

} // namespace
} // namespace orvex::incremental
