// The JSON of completion: the data each item carries, written and read
// back in both forms, and a whole answer through its handler with
// its text edit in the negotiated encoding.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/incremental/database.hpp"
#include "src/lsp/features/completion_items.hpp"
#include "tests/support/handler_run.hpp"
#include "tests/support/help_index.hpp"

namespace orvex::lsp {
namespace {

using ide::CompletionData;
using Tag = CompletionData::Tag;
using transport::Json;

// The written text is compared as well as the value read back, so a key renamed on both sides
// still fails here. Keys come out in byte order, which puts "t" last although the tag is the first
// member of the struct.
TEST(CompletionDataTest, EachVariantReadsBackFromItsWrittenForm) {
  struct Case {
    CompletionData data;
    const char *json;
  };
  // The initialisers give tag, package, name. A Member writes both strings, Package and Bare only
  // the name, Local and Field neither, so an unused string is left out rather than written as "".
  const Case cases[] = {
      {{Tag::Member, "pkgname", "fname"}, R"({"name":"fname","package":"pkgname","t":"Member"})"},
      {{Tag::Package, {}, "pkgname"}, R"({"name":"pkgname","t":"Package"})"},
      {{Tag::Bare, {}, "fname"}, R"({"name":"fname","t":"Bare"})"},
      {{Tag::Local, {}, {}}, R"({"t":"Local"})"},
      {{Tag::Field, {}, {}}, R"({"t":"Field"})"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json);
    const Json written = features::completion_data_json(c.data);
    EXPECT_EQ(written.dump(), c.json);
    EXPECT_EQ(features::read_completion_data(written), c.data);
  }
}

// The data returns from the client as plain JSON, so the reader must answer nullopt for whatever
// does not fit instead of throwing.
TEST(CompletionDataTest, ReadsArraysAndIgnoresOtherKeys) {
  struct Case {
    const char *json;
    std::optional<CompletionData> data;
  };
  // An array is read by position and needs exactly the length of its tag: three for Member, two
  // for Package, one for Local, so ["Member", "pkgname"] and ["Local", 1] both fail. An object may
  // carry keys its tag does not use, which is why Local with a name reads and the name is dropped.
  // Tags match by case, an empty name counts as a name but null does not, and of two "t" keys the
  // parser keeps the later.
  const Case cases[] = {
      {R"(["Member", "pkgname", "fname"])", CompletionData{Tag::Member, "pkgname", "fname"}},
      {R"(["Package", "pkgname"])", CompletionData{Tag::Package, {}, "pkgname"}},
      {R"(["Local"])", CompletionData{Tag::Local, {}, {}}},
      {R"({"name": "fname", "package": "pkgname", "t": "Member", "extra": [1, 2]})",
       CompletionData{Tag::Member, "pkgname", "fname"}},
      {R"({"t": "Local", "name": "fname"})", CompletionData{Tag::Local, {}, {}}},
      {R"({"t": "Bare", "t": "Local"})", CompletionData{Tag::Local, {}, {}}},
      {R"({"t": "Bare", "name": ""})", CompletionData{Tag::Bare, {}, ""}},
      {R"(["Member", "pkgname"])", std::nullopt},
      {R"(["Local", 1])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"t": "member", "name": "fname"})", std::nullopt},
      {R"({"name": "fname", "package": "pkgname"})", std::nullopt},
      {R"({"t": 1})", std::nullopt},
      {R"({"t": "Member", "name": "fname"})", std::nullopt},
      {R"({"t": "Bare", "name": null})", std::nullopt},
      {R"("Member")", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(7)", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(features::read_completion_data(Json::parse(c.json)), c.data);
  }
}

// The one result of a completion request on `text` at `position`.
Json complete(std::string text, protocol::Position position, bool utf16) {
  // The database is new for each call, so no source file or cached result passes from one request
  // to the next. The help index is its only library data, and the package items expected below
  // come from there.
  incremental::IncrementalDatabase db;
  db.set_library_data(testing::help_test_index());
  // The database takes its text from this buffer before the buffer is moved into the document, so
  // both see the same bytes; upserting after the move would read an emptied handle. The path given
  // to both must also stay the same.
  text::SharedTextBuffer buffer(*text::TextBuffer::create(std::move(text)));
  (void)db.upsert_source_file(Path("/w/a.R"), buffer->text());
  const Json answer = testing::run_handler(
      &db, utf16,
      handlers::Document{"file:///w/a.R", Path("/w/a.R"), handlers::DocumentKind::R, 1,
                         std::move(buffer), nullptr},
      protocol::RequestMethod::Completion, &handlers::completion,
      testing::at_position<protocol::CompletionParams>(position));
  // Failures are told apart by their "code" key, which a completion list does not have. A null
  // answer has no keys at all and passes through as null, so a test can tell "no completions" from
  // an error.
  return answer.contains("code") ? Json("error") : answer;
}

// The same request runs in both encodings, and only the columns may differ between the answers.
TEST(CompletionAnswerTest, ItemsCarryTheirFieldsAndReplaceTheIdentifier) {
  for (const bool utf16 : {true, false}) {
    SCOPED_TRACE(utf16 ? "utf-16" : "utf-8");
    // π is two bytes and one UTF-16 unit.
    const std::uint32_t start = utf16 ? 6 : 7;
    // The offset start is the column where "stats" begins. Adding 7 skips "stats::" and adding 9
    // also passes the typed "me", so the cursor is at 15 in UTF-16 and 16 in UTF-8. The edit must
    // run from 13 to 15, or from 14 to 16, leaving the package prefix in place.
    const Json answer = complete("\"\xcf\x80\" ; stats::me", {0, start + 9}, utf16);
    const Json range = {{"start", {{"line", 0}, {"character", start + 7}}},
                        {"end", {{"line", 0}, {"character", start + 9}}}};
    // The whole answer is compared, so an extra item or an extra key fails as surely as a wrong
    // one. The sort text is a digit followed by the label: compared as strings, "0x" for a local
    // comes before "3median".
    const Json expected = {
        {"isIncomplete", false},
        {"items",
         {{{"data", {{"name", "median"}, {"package", "stats"}, {"t", "Member"}}},
           {"filterText", "median"},
           {"kind", 3},
           {"label", "median"},
           {"labelDetails", {{"description", "stats"}, {"detail", "(x, na.rm = FALSE, ...)"}}},
           {"sortText", "3median"},
           {"textEdit", {{"newText", "median"}, {"range", range}}}}}}};
    EXPECT_EQ(answer, expected);
  }
}

// The answer after "stats::" above is complete, while one for a bare name is marked incomplete.
// Inside a comment the answer is null, neither an empty list nor an error.
TEST(CompletionAnswerTest, GeneralAnswersAreIncompleteAndNoneIsNull) {
  const Json general = complete("x <- 1\nx", {1, 1}, true);
  ASSERT_TRUE(general.is_object());
  EXPECT_EQ(general["isIncomplete"], true);
  EXPECT_EQ(general["items"][0]["label"], "x");
  EXPECT_EQ(general["items"][0]["sortText"], "0x");
  // A local without a signature has only the description, and its data is the tag alone, since a
  // Local item writes no name.
  EXPECT_EQ(general["items"][0]["labelDetails"], (Json{{"description", "local"}}));
  EXPECT_EQ(general["items"][0]["data"], (Json{{"t", "Local"}}));
  EXPECT_EQ(complete("# stats::", {0, 9}, true), Json());

  // Nothing typed: the best items only, still incomplete, a local first.
  const Json empty_prefix = complete("x <- 1\n", {1, 0}, true);
  ASSERT_TRUE(empty_prefix.is_object());
  EXPECT_EQ(empty_prefix["isIncomplete"], true);
  // The exact count holds only while the local and the help index together offer at least this
  // many candidates; shrinking the index could break this line.
  EXPECT_EQ(empty_prefix["items"].size(), ide::kEmptyPrefixItemLimit);
  EXPECT_EQ(empty_prefix["items"][0]["label"], "x");
  EXPECT_EQ(empty_prefix["items"][0]["sortText"], "0x");
}

// The list writer returns finished text, while completion_item_json builds a Json value for one
// entry. The two must agree byte for byte, so a key added to one of them has to be added to the
// other, in sorted position.
TEST(CompletionAnswerTest, WrittenListIsWhatTheCodecWritesOfItsItems) {
  const auto text = [](const char *t) { return SharedText(t); };
  ide::CompletionAnswer answer;
  // The entries cover label details with a description only, with neither part, with both and with
  // a signature only, and use each of the five tags. Quotes, a backslash, a control byte and
  // two-byte characters are spread over label, signature and package so that escaping is compared
  // in each of these places.
  answer.items = {
      {text("x"), text("local"), std::nullopt, ide::CompletionKind::Variable, 0, Tag::Local, {}},
      {text("fld"), std::nullopt, std::nullopt, ide::CompletionKind::Field, 0, Tag::Field, {}},
      {text("median"), text("stats"), text("(x, \"a\\b\")"), ide::CompletionKind::Function, 3,
       Tag::Member, text("stats")},
      {text("only_sig"), std::nullopt, text("()"), ide::CompletionKind::Value, 1, Tag::Member,
       text("p\xcf\x80")},
      {text("`q\"\x01\xcf\x80`"),
       text("base"),
       std::nullopt,
       ide::CompletionKind::Function,
       2,
       Tag::Bare,
       {}},
      {text("pkg"), std::nullopt, std::nullopt, ide::CompletionKind::Module, 0, Tag::Package, {}},
  };
  // Entries hold no range of their own; this one is passed in beside them and serves the whole
  // list.
  const protocol::Range replace{{1, 2}, {1, 4}};
  for (const bool incomplete : {true, false}) {
    answer.is_incomplete = incomplete;
    Json items = Json::array();
    for (const ide::CompletionEntry &entry : answer.items) {
      items.push_back(features::completion_item_json(entry, replace));
    }
    EXPECT_EQ(features::write_completion_list(answer, replace).text,
              transport::dump(Json{{"isIncomplete", incomplete}, {"items", items}}));
  }
  // The flag is still false from the last pass of the loop. An answer without items is written as
  // an empty list; turning "nothing to offer" into null is not this writer's work.
  answer.items.clear();
  EXPECT_EQ(features::write_completion_list(answer, replace).text,
            R"({"isIncomplete":false,"items":[]})");
}

// The answer to resolving the item of `text`; "invalid" when it does not
// read as an item.
Json resolve(const char *text, bool with_index = true) {
  // Decoding happens here, ahead of the handler, so "invalid" means that the handler was never
  // run.
  auto item = protocol::decode<protocol::CompletionItem>(Json::parse(text));
  if (!item) {
    return "invalid";
  }
  incremental::IncrementalDatabase db;
  if (with_index) {
    db.set_library_data(testing::help_test_index());
  }
  // No document is passed: what the lookup needs must come from the item's own data and the
  // database.
  const Json answer =
      testing::run_handler(&db, true, std::nullopt, protocol::RequestMethod::CompletionResolve,
                           &handlers::completion_resolve, std::move(*item));
  // A resolved item keeps its label, which is required for it to be read, so "code" without
  // "label" marks a failure.
  return answer.contains("code") && !answer.contains("label") ? Json("error") : answer;
}

TEST(CompletionResolveTest, EchoesTheItemItReads) {
  struct Case {
    const char *item;
    const char *answer;
  };
  // Data that cannot be read or names nothing in the index comes back unchanged, and so does the
  // old detail. An unknown kind such as 99 is kept, but 3.0 is not an integer and fails the item.
  // A text edit with a range and new text reads in that form and drops "insert" and "replace";
  // without new text neither form reads. Null members and unknown keys disappear, while an empty
  // labelDetails object stays.
  const Case cases[] = {
      {R"({"label": "x"})", R"({"label":"x"})"},
      {R"({"label": 5})", R"("invalid")"},
      {R"({"kind": 3})", R"("invalid")"},
      {R"({"label": "x", "kind": 99})", R"({"kind":99,"label":"x"})"},
      {R"({"label": "x", "kind": 3.0})", R"("invalid")"},
      {R"({"label": "x", "textEdit": {"range": {"start": {"line": 0, "character": 0},
          "end": {"line": 0, "character": 1}}, "newText": "y", "insert": 1, "replace": 2}})",
       R"({"label":"x","textEdit":{"newText":"y","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}}}})"},
      {R"({"label": "x", "textEdit": {"newText": "y",
          "insert": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}},
          "replace": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 2}}}})",
       R"({"label":"x","textEdit":{"insert":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"newText":"y","replace":{"end":{"character":2,"line":0},"start":{"character":0,"line":0}}}})"},
      {R"({"label": "x", "textEdit": {"range": {"start": {"line": 0, "character": 0},
          "end": {"line": 0, "character": 1}}, "insert": {"start": {"line": 0, "character": 0},
          "end": {"line": 0, "character": 1}}}})",
       R"("invalid")"},
      {R"({"label": "x", "labelDetails": {}})", R"({"label":"x","labelDetails":{}})"},
      {R"({"label": "x", "labelDetails": null, "data": null, "later": 1})", R"({"label":"x"})"},
      {R"({"label": "x", "data": 7})", R"({"data":7,"label":"x"})"},
      {R"({"label": "x", "detail": "d", "data": "Member"})",
       R"({"data":"Member","detail":"d","label":"x"})"},
      {R"({"label": "x", "detail": "d", "data": {"t": "member", "package": "stats", "name": "sd"}})",
       R"({"data":{"name":"sd","package":"stats","t":"member"},"detail":"d","label":"x"})"},
      {R"({"label": "x", "data": {"package": "stats", "name": "sd"}})",
       R"({"data":{"name":"sd","package":"stats"},"label":"x"})"},
      {R"({"label": "x", "data": {"t": "Local", "name": "sd"}})",
       R"({"data":{"name":"sd","t":"Local"},"label":"x"})"},
      {R"({"label": "x", "data": {"t": "Member", "package": "stats", "name": "nothere"}})",
       R"({"data":{"name":"nothere","package":"stats","t":"Member"},"label":"x"})"},
      {R"({"label": "x", "data": {"t": "Member", "package": "../stats", "name": "sd"}})",
       R"({"data":{"name":"sd","package":"../stats","t":"Member"},"label":"x"})"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(resolve(c.item).dump(), c.answer);
  }
}

TEST(CompletionResolveTest, FillsHelpAndSignatureFromTheIndex) {
  struct Case {
    const char *data;
    std::optional<std::string> detail;
  };
  // A backquoted name finds the same entry as the plain one, and the array form of the data works
  // like the object form. The dataset has help but no signature, so nullopt here means that the
  // "detail" key must be gone.
  const Case cases[] = {
      {R"({"t": "Member", "package": "stats", "name": "median"})", "median(x, na.rm = FALSE, ...)"},
      {R"({"t": "Member", "package": "stats", "name": "`median`"})",
       "median(x, na.rm = FALSE, ...)"},
      {R"(["Member", "stats", "sd"])", "sd(x, na.rm = FALSE)"},
      {R"({"t": "Bare", "name": "mean"})", "mean(x, ...)"},
      {R"({"t": "Member", "package": "toy", "name": "empty"})", "empty()"},
      {R"({"t": "Member", "package": "datasets", "name": "iris"})", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data);
    // The item arrives with a stale detail, so the test can tell a replaced or removed detail from
    // one left alone.
    const std::string item =
        std::string(R"({"label": "x", "detail": "old", "sortText": "2x", "data": )") + c.data + "}";
    const Json answer = resolve(item.c_str());
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["documentation"]["kind"], "markdown");
    EXPECT_FALSE(answer["documentation"]["value"].get<std::string>().empty());
    EXPECT_EQ(answer.contains("detail") ? std::optional(answer["detail"].get<std::string>())
                                        : std::nullopt,
              c.detail);
    EXPECT_EQ(answer["sortText"], "2x");
    // The data returns in the form it was sent: an array stays an array and the backquotes stay in
    // the name.
    EXPECT_EQ(answer["data"], Json::parse(c.data));
  }
  // Without library data the same item that resolved above is returned with nothing added. A
  // package item gets its name and version as documentation but keeps the detail it came with,
  // unlike the dataset above.
  EXPECT_EQ(resolve(R"({"label": "x", "data": {"t": "Bare", "name": "mean"}})", false).dump(),
            R"({"data":{"name":"mean","t":"Bare"},"label":"x"})");
  const Json package = resolve(R"({"label": "toy", "detail": "d", "data": ["Package", "toy"]})");
  EXPECT_EQ(package["documentation"]["value"], "**`toy`** 1.0");
  EXPECT_EQ(package["detail"], "d");
}

} // namespace
} // namespace orvex::lsp
