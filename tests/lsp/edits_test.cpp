// Text edits and workspace edits: reading edit lists (as a completion item
// sent back for resolving carries them), writing them, the normalisation of
// the collected edits of a rename, and the refusal of overlapping edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/lsp/protocol/edits.hpp"
#include "src/lsp/protocol/hierarchy.hpp"
#include "tests/support/protocol_range.hpp"

namespace orvex::lsp::protocol {
namespace {

// Checks text edits in both directions, then how collected edits are merged. JSON edit lists are
// decoded through a completion item and encoded back to text; groups of edits per document go
// through workspace_edit_from_changes, which sorts and joins them or refuses them. Its result has
// two layers: the outer one holds a value or a conflict, the inner one is empty when no edit
// remains, so tests check both before reading changes. This helper dereferences the parse result
// unchecked, so pass it only texts that parse as a URI.
Uri uri(const std::string &text) { return *Uri::parse(text); }

using orvex::testing::range;

// An edit is accepted as an object or as a pair of range and text, and the range itself is written
// as a pair of [line, character] pairs. In the first row the outermost bracket is the list, the
// next the edit, the next the range.
TEST(TextEdits, ReadFromObjectsAndTwoElementArrays) {
  const struct {
    const char *json;
    bool reads;
  } cases[] = {
      {R"([[[[0, 0], [0, 1]], "x"]])", true},
      {R"([{"range": [[0, 0], [0, 1]], "newText": "x", "annotationId": "a"}])", true},
      {R"([[[[0, 0], [0, 1]]]])", false},                        // a range alone
      {R"([[[[0, 0], [0, 1]], "x", 1]])", false},                // one element too many
      {R"([{"range": [[0, 0], [0, 1]]}])", false},               // no newText
      {R"([{"range": null, "newText": "x"}])", false},           // null range
      {R"({"range": [[0, 0], [0, 1]], "newText": "x"})", false}, // not a list
  };
  // The item's `additionalTextEdits`, read; none when the item does not read.
  const auto read = [](const char *json) {
    // The label is the same in each case, so whether the item reads depends on the edit list
    // alone. One bad edit makes the whole item fail rather than being skipped.
    return decode<CompletionItem>(Json{{"label", "x"}, {"additionalTextEdits", Json::parse(json)}});
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    // The first two read a list of one edit; the rest fail whole.
    const auto got = read(c.json);
    ASSERT_EQ(got.has_value(), c.reads);
    if (got) {
      ASSERT_TRUE(got->additional_text_edits);
      // Both accepted spellings must give this same edit; the extra annotationId of the second row
      // neither fails the read nor alters the result.
      const std::vector<TextEdit> want{{range(0, 0, 0, 1), "x"}};
      EXPECT_EQ(*got->additional_text_edits, want);
    }
  }
  // A null list reads like an absent one: the item is there, its optional is not set. An empty
  // list, below, stays a set optional holding no edits, so the two remain distinguishable.
  const auto none = read("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->additional_text_edits);
  const auto empty_list = read("[]");
  ASSERT_TRUE(empty_list && empty_list->additional_text_edits);
  EXPECT_TRUE(empty_list->additional_text_edits->empty());
}

// The comparison is on the dumped text, so key order and the lack of spaces count. Keys come
// alphabetically at each level: newText before range, end before start, character before line.
TEST(TextEdits, WrittenWithNewTextBeforeRange) {
  EXPECT_EQ(encode(std::vector<TextEdit>{{range(0, 0, 0, 0), "x"}}).dump(),
            R"([{"newText":"x","range":{"end":{"character":0,"line":0},)"
            R"("start":{"character":0,"line":0}}}])");
  EXPECT_EQ(encode(std::vector<TextEdit>{}).dump(), "[]");
}

TEST(WorkspaceEdits, NormalisationSortsDropsRepeatsAndOrdersUris) {
  const TextEdit at_line_3{range(3, 0, 3, 1), "g"};
  const TextEdit at_line_1{range(1, 4, 1, 5), "g"};
  // Two inserts at the same point with different texts. The row that uses them collects b before
  // a, so a sort that broke ties by text would fail it.
  const TextEdit insert_a{range(2, 0, 2, 0), "a"};
  const TextEdit insert_b{range(2, 0, 2, 0), "b"};
  // Legend: the groups collected in order; the changes expected, per URI in
  // byte order, or none for a null result.
  const struct {
    const char *name;
    std::vector<DocumentEdits> collected;
    // No value stands for a null result, which is different from a map without entries.
    std::optional<std::map<std::string, std::vector<TextEdit>>> expected;
  } cases[] = {
      {"sorted by start",
       {{uri("file:///a.R"), {at_line_3, at_line_1}}},
       std::map<std::string, std::vector<TextEdit>>{{"file:///a.R", {at_line_1, at_line_3}}}},
      {"one repeat dropped",
       {{uri("file:///a.R"), {at_line_1, at_line_1}}},
       std::map<std::string, std::vector<TextEdit>>{{"file:///a.R", {at_line_1}}}},
      {"inserts at one point keep their order",
       {{uri("file:///a.R"), {insert_b, at_line_1, insert_a}}},
       std::map<std::string, std::vector<TextEdit>>{
           {"file:///a.R", {at_line_1, insert_b, insert_a}}}},
      {"groups of one URI joined, repeats across them dropped",
       {{uri("file:///a.R"), {at_line_3}}, {uri("file:///a.R"), {at_line_3, at_line_1}}},
       std::map<std::string, std::vector<TextEdit>>{{"file:///a.R", {at_line_1, at_line_3}}}},
      {"URIs in byte order, not collection order",
       {{uri("file:///p/b.R"), {at_line_1}},
        {uri("file:///p/a.R"), {at_line_3}},
        {uri("file:///p/B.R"), {at_line_3}}},
       std::map<std::string, std::vector<TextEdit>>{{"file:///p/B.R", {at_line_3}},
                                                    {"file:///p/a.R", {at_line_3}},
                                                    {"file:///p/b.R", {at_line_1}}}},
      {"a URI without edits removed",
       {{uri("file:///a.R"), {}}, {uri("file:///b.R"), {at_line_1}}},
       std::map<std::string, std::vector<TextEdit>>{{"file:///b.R", {at_line_1}}}},
      {"nothing collected", {}, std::nullopt},
      {"only empty lists", {{uri("file:///a.R"), {}}}, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = workspace_edit_from_changes(c.collected);
    ASSERT_TRUE(got) << got.error().message();
    if (!c.expected) {
      EXPECT_FALSE(*got);
      // With no edits left, the serialised form is JSON null, not an object with empty changes.
      EXPECT_EQ(serialize_workspace_edit(*got), Json(nullptr));
      // The comparison after this block dereferences the expected map, which these rows don't
      // have.
      continue;
    }
    ASSERT_TRUE(*got);
    // The expected map sorts its own keys however a row lists them, so this checks contents; key
    // order is checked on the dumped text after the loop.
    EXPECT_EQ((*got)->changes, *c.expected);
  }
  // The keys come out in byte order in the text too.
  const auto two = workspace_edit_from_changes(
      {{uri("file:///p/b.R"), {at_line_1}}, {uri("file:///p/a.R"), {at_line_1}}});
  ASSERT_TRUE(two && *two);
  const std::string text = serialize_workspace_edit(*two).dump();
  EXPECT_LT(text.find("file:///p/a.R"), text.find("file:///p/b.R"));
  EXPECT_EQ(text.find("{\"changes\":"), 0u);
}

// Ranges are half-open: 0:0-0:3 and 0:3-0:6 only touch and are valid, while 0:0-0:5 and 0:3-0:8
// share characters and conflict. An insert is valid at 1:2 or 1:6, the ends of a replacement of
// 1:2-1:6, but 1:3 lies strictly inside 1:0-1:6 and is refused. Equal ranges pass when the texts
// match too, as a repeat.
TEST(WorkspaceEdits, OverlappingEditsMakeTheEditInvalid) {
  // Legend: one document's edits as collected; whether the workspace edit is
  // valid; for an invalid one, the kind of the conflict.
  using Kind = EditConflict::Kind;
  const struct {
    const char *name;
    std::vector<TextEdit> edits;
    bool valid;
    // Valid rows leave this at its default, which is never compared, since the kind is read only
    // when the call fails.
    Kind kind;
  } cases[] = {
      {"disjoint", {{range(0, 0, 0, 2), "a"}, {range(0, 5, 0, 7), "b"}}, true, {}},
      {"disjoint on other lines", {{range(3, 0, 4, 2), "a"}, {range(0, 5, 1, 0), "b"}}, true, {}},
      {"touching", {{range(0, 0, 0, 3), "a"}, {range(0, 3, 0, 6), "b"}}, true, {}},
      {"equal with equal texts", {{range(0, 0, 0, 3), "a"}, {range(0, 0, 0, 3), "a"}}, true, {}},
      {"equal with different texts",
       {{range(0, 0, 0, 3), "a"}, {range(0, 0, 0, 3), "b"}},
       false,
       Kind::SameRange},
      {"nested", {{range(0, 0, 2, 0), "a"}, {range(1, 0, 1, 4), "b"}}, false, Kind::Overlap},
      {"nested sharing the start",
       {{range(0, 0, 0, 9), "a"}, {range(0, 0, 0, 4), "b"}},
       false,
       Kind::Overlap},
      {"partly overlapping",
       {{range(0, 0, 0, 5), "a"}, {range(0, 3, 0, 8), "b"}},
       false,
       Kind::Overlap},
      {"overlapping the furthest, not the last",
       {{range(0, 0, 5, 0), "a"}, {range(1, 0, 1, 2), "b"}, {range(3, 0, 3, 1), "c"}},
       false,
       Kind::Overlap},
      {"several inserts at one point",
       {{range(1, 2, 1, 2), "a"}, {range(1, 2, 1, 2), "b"}, {range(1, 2, 1, 2), "c"}},
       true,
       {}},
      {"insert at either end of a replacement",
       {{range(1, 2, 1, 2), "a"}, {range(1, 2, 1, 6), "b"}, {range(1, 6, 1, 6), "c"}},
       true,
       {}},
      {"insert inside a replacement",
       {{range(1, 0, 1, 6), "b"}, {range(1, 3, 1, 3), "a"}},
       false,
       Kind::Overlap},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = workspace_edit_from_changes({{uri("file:///w/a.R"), c.edits}});
    EXPECT_EQ(got.has_value(), c.valid);
    if (!got) {
      EXPECT_EQ(got.error().kind, c.kind);
      EXPECT_NE(got.error().message().find("file:///w/a.R"), std::string::npos);
    }
  }
}

// The conflict sits in the second group, after a document whose edits are fine, so the message
// must name the document at fault and not just the first. Ranges print as line:character, counted
// from zero as in the edits.
TEST(WorkspaceEdits, ConflictMessagesNameTheDocumentAndTheRanges) {
  const auto conflict = workspace_edit_from_changes(
      {{uri("file:///ok.R"), {{range(0, 0, 0, 1), "x"}}},
       {uri("file:///w/b.R"), {{range(0, 0, 0, 3), "a"}, {range(0, 0, 0, 3), "b"}}}});
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().message(),
            "conflicting edits in file:///w/b.R: two different texts replace 0:0-0:3");
  const auto overlap = workspace_edit_from_changes(
      {{uri("file:///w/c.R"), {{range(0, 0, 0, 5), "a"}, {range(0, 3, 0, 8), "b"}}}});
  ASSERT_FALSE(overlap);
  // Differing ranges are both printed, the earlier start first, where the equal ranges above are
  // printed once.
  EXPECT_EQ(overlap.error().message(),
            "conflicting edits in file:///w/c.R: 0:0-0:5 and 0:3-0:8 overlap");
}

} // namespace
} // namespace orvex::lsp::protocol
