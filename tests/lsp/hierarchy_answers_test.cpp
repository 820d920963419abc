// Call and type hierarchy answers of the executor: the items' JSON, the data
// a call item carries and how a returned item is read back, and the answers
// for items the server never made.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "src/incremental/database.hpp"
#include "src/lsp/handlers/hierarchy_items.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "tests/lsp/shared_buffer.hpp"
#include "tests/support/handler_run.hpp"

namespace orvex::lsp {
namespace {

using protocol::RequestMethod;
using transport::Json;
using Names = std::vector<std::string>;

// A returned payload is accepted or rejected as a whole: one bad member drops a good path, so
// `{"path": ["f"], "script": 1}` yields the item's name, not `f`. `script` set to true is decided
// before the path is looked at, which is why `[7, true]` still gives the top level. The object
// form ignores an unknown key, while the array form, path first and script second, falls back when
// a third element follows.
TEST(ItemData, AReturnedPayloadFallsBackToTheItemsName) {
  const struct {
    const char *data; // JSON text; nullptr for no data
    // `nullopt` here stands for the top-level item, not for a failed read; a failed read gives the
    // one-element path `{"name"}`.
    std::optional<Names> path;
  } cases[] = {
      {nullptr, Names{"name"}},
      {"null", Names{"name"}},
      {R"({"path": ["f"]})", Names{"f"}},
      {R"({"path": ["f"], "script": false})", Names{"f"}},
      {R"({"path": ["f"], "script": true})", std::nullopt},
      {R"({"path": [], "script": true})", std::nullopt},
      {R"({"path": ["f", "g"], "extra": 1})", (Names{"f", "g"})},
      // A key given twice keeps its last value.
      {R"({"path": ["f"], "path": ["g"]})", Names{"g"}},
      {R"([["a", "b"]])", (Names{"a", "b"})},
      {R"([["a", "b"], false])", (Names{"a", "b"})},
      {R"([["a"], true])", std::nullopt},
      // A top-level item whatever its path has become.
      {R"({"path": {}, "script": true})", std::nullopt},
      {R"([7, true])", std::nullopt},
      // Fallbacks: an empty path, a malformed array, a wrong type.
      {R"({"path": []})", Names{"name"}},
      {R"({"script": false})", Names{"name"}},
      {R"({"path": ["f"], "script": null})", Names{"name"}},
      {R"({"path": ["f"], "script": 1})", Names{"name"}},
      {R"({"path": "f"})", Names{"name"}},
      {R"({"path": ["f", 1]})", Names{"name"}},
      {"[]", Names{"name"}},
      {R"([["a"], false, 1])", Names{"name"}},
      {R"([["a"], "yes"])", Names{"name"}},
      {"\"f\"", Names{"name"}},
      {"7", Names{"name"}},
  };
  for (const auto &c : cases) {
    // The text "null" becomes an engaged optional holding a JSON null, which differs from the
    // `nullopt` of absent data; the table expects both to fall back to the name.
    const std::optional<Json> data =
        c.data == nullptr ? std::nullopt : std::optional<Json>(Json::parse(c.data));
    EXPECT_EQ(handlers::parse_item_data("name", data), c.path) << (c.data ? c.data : "no data");
  }
}

// The written forms are ones `parse_item_data` reads back: `{"path":["f","g"]}` as that path, and
// an empty path with `script` as the top level. The path is written even when empty. Comparing
// dumped text also pins the key order and the lack of spaces.
TEST(ItemData, WritesScriptOnlyWhenSet) {
  EXPECT_EQ(handlers::item_data_json({{"f", "g"}, false}).dump(), R"({"path":["f","g"]})");
  EXPECT_EQ(handlers::item_data_json({{}, true}).dump(), R"({"path":[],"script":true})");
}

// Prepares items at a position. `document` must hold a value, as it is dereferenced here. The
// database comes in as a base pointer so that the tests can pass either the live database or a
// snapshot.
Json run(incremental::IncrementalDb *db, std::optional<handlers::Document> document,
         RequestMethod method, protocol::Position at) {
  return testing::prepare_hierarchy(db, true, *document, method, at);
}

Json run(incremental::IncrementalDb *db, RequestMethod method, protocol::HierarchyItem item) {
  return testing::follow_item(db, true, method, std::move(item));
}

Json range(std::uint32_t line, std::uint32_t start, std::uint32_t end_line, std::uint32_t end) {
  return Json{{"start", {{"line", line}, {"character", start}}},
              {"end", {{"line", end_line}, {"character", end}}}};
}

// Reads an item the way one sent back by a client is read. A non-fatal EXPECT is used because
// gtest's ASSERT macros need a function returning void; after a failed decode the test goes on
// with a default item.
protocol::HierarchyItem item_of(Json json) {
  auto decoded = protocol::decode<protocol::HierarchyItem>(std::move(json));
  EXPECT_TRUE(decoded.has_value());
  return decoded ? std::move(*decoded) : protocol::HierarchyItem{};
}

// Holds one R file both as a database source and as an open document, with the same text and path,
// so positions in the document line up with what the database knows. Tests first call `prepare`,
// which answers with an array or null, then hand one element of that array to `follow`.
class HierarchyExecutorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The buffer has to exist before the next line, which takes the database's text from it.
    buffer_ = buffer_of(text_);
    const incremental::SourceFile file = db_.upsert_source_file(Path("/w/a.R"), (*buffer_)->text());
    db_.set_workspace({file}, {});
  }
  [[nodiscard]] handlers::Document document() const {
    return handlers::Document{"file:///w/a.R", Path("/w/a.R"), handlers::DocumentKind::R, 1,
                              *buffer_,        nullptr};
  }
  Json prepare(RequestMethod method, std::uint32_t line, std::uint32_t character) {
    return run(&db_, document(), method, protocol::Position{line, character});
  }
  // Goes through `item_of`, so each follow-up request starts from decoded JSON and not from a
  // server-side object.
  Json follow(RequestMethod method, Json item) {
    return run(&db_, method, item_of(std::move(item)));
  }

  const std::string text_ = "f <- function() {\n"     // 0
                            "  g()\n"                 // 1
                            "  g()\n"                 // 2
                            "}\n"                     // 3
                            "g <- function() 1\n"     // 4
                            "g()\n"                   // 5
                            "stats::g()\n"            // 6
                            "outer <- function() {\n" // 7
                            "  inner <- function() f()\n"
                            "}\n";
  incremental::IncrementalDatabase db_;
  std::optional<text::SharedTextBuffer> buffer_;
};

TEST_F(HierarchyExecutorTest, ItemsCarryTheirPathAndKeysInByteOrder) {
  const Json g = prepare(RequestMethod::PrepareCallHierarchy, 1, 2);
  EXPECT_EQ(g.dump(),
            R"([{"data":{"path":["g"]},"kind":12,"name":"g",)"
            R"("range":{"end":{"character":17,"line":4},"start":{"character":0,"line":4}},)"
            R"("selectionRange":{"end":{"character":1,"line":4},)"
            R"("start":{"character":0,"line":4}},"uri":"file:///w/a.R"}])");
  const Json inner = prepare(RequestMethod::PrepareCallHierarchy, 8, 3);
  ASSERT_TRUE(inner.is_array() && inner.size() == 1) << inner;
  EXPECT_EQ(inner[0]["name"], "inner");
  EXPECT_EQ(inner[0]["detail"], "outer");
  EXPECT_EQ(inner[0]["data"], (Json{{"path", {"outer", "inner"}}}));
  // `stats::g` names no project function.
  EXPECT_EQ(prepare(RequestMethod::PrepareCallHierarchy, 6, 8), Json());
}

TEST_F(HierarchyExecutorTest, IncomingCallsComeFromFunctionsAndTheTopLevel) {
  const Json g = prepare(RequestMethod::PrepareCallHierarchy, 4, 0);
  ASSERT_TRUE(g.is_array() && g.size() == 1) << g;
  const Json incoming = follow(RequestMethod::IncomingCalls, g[0]);
  ASSERT_TRUE(incoming.is_array() && incoming.size() == 2) << incoming;
  EXPECT_EQ(incoming[0]["from"]["name"], "f");
  EXPECT_EQ(incoming[0]["fromRanges"], Json::array({range(1, 2, 1, 3), range(2, 2, 2, 3)}));
  // The top level is an item of its own: it is named after the file, spans the whole text, has an
  // empty selection at the start, and carries `script` with an empty path.
  const Json top = incoming[1]["from"];
  EXPECT_EQ(top, (Json{{"data", {{"path", Json::array()}, {"script", true}}},
                       {"detail", "top level"},
                       {"kind", 1},
                       {"name", "a.R"},
                       {"range", range(0, 0, 10, 0)},
                       {"selectionRange", range(0, 0, 0, 0)},
                       {"uri", "file:///w/a.R"}}));
  EXPECT_EQ(incoming[1]["fromRanges"], Json::array({range(5, 0, 5, 1)}));

  // No callers is an empty list; null is kept for items that cannot be found.
  EXPECT_EQ(follow(RequestMethod::IncomingCalls, top), Json::array());
  const Json outgoing = follow(RequestMethod::OutgoingCalls, top);
  ASSERT_TRUE(outgoing.is_array() && outgoing.size() == 1) << outgoing;
  EXPECT_EQ(outgoing[0]["to"]["name"], "g");
  EXPECT_EQ(outgoing[0]["fromRanges"], Json::array({range(5, 0, 5, 1)}));

  // The nested function's caller list and callees.
  const Json inner = prepare(RequestMethod::PrepareCallHierarchy, 8, 3);
  const Json calls = follow(RequestMethod::OutgoingCalls, inner[0]);
  ASSERT_TRUE(calls.is_array() && calls.size() == 1) << calls;
  EXPECT_EQ(calls[0]["to"]["name"], "f");
}

// With `data` gone the path becomes `{"g"}`, which finds the same two callers. A nested function
// could not be found this way: `inner` needs the path `{"outer", "inner"}`.
TEST_F(HierarchyExecutorTest, AnItemWithoutDataIsTheTopLevelFunctionOfItsName) {
  Json g = prepare(RequestMethod::PrepareCallHierarchy, 4, 0)[0];
  g.erase("data");
  const Json incoming = follow(RequestMethod::IncomingCalls, g);
  ASSERT_TRUE(incoming.is_array()) << incoming;
  EXPECT_EQ(incoming.size(), 2U);
}

TEST_F(HierarchyExecutorTest, ItemsOfNoRegisteredFileAnswerNull) {
  Json g = prepare(RequestMethod::PrepareCallHierarchy, 4, 0)[0];
  // Two URIs that name no local file, and one that does but whose path was never given to the
  // database.
  for (const char *uri : {"untitled:Untitled-1", "https://example.com/a.R", "file:///w/b.R"}) {
    g["uri"] = uri;
    for (const RequestMethod method : {RequestMethod::IncomingCalls, RequestMethod::OutgoingCalls,
                                       RequestMethod::Supertypes, RequestMethod::Subtypes}) {
      EXPECT_EQ(follow(method, g), Json()) << uri << " " << protocol::method_name(method);
    }
  }
  // A path the file does not define.
  g["uri"] = "file:///w/a.R";
  // The URI is valid again by now, so the unknown path alone causes the null.
  g["data"] = Json{{"path", {"nowhere"}}};
  EXPECT_EQ(follow(RequestMethod::OutgoingCalls, g), Json());
}

TEST_F(HierarchyExecutorTest, ACancelledSnapshotAnswersContentModified) {
  // Prepared from the live database, so the item itself is good and the cancelled snapshot
  // accounts for the answers below.
  const Json g = prepare(RequestMethod::PrepareCallHierarchy, 4, 0)[0];
  const std::unique_ptr<incremental::Snapshot> snapshot = db_.snapshot();
  snapshot->cancellation_token().cancel();
  // -32801 is the protocol's ContentModified error code.
  const Json modified{{"code", -32801}, {"message", "content modified"}};
  for (const RequestMethod method : {RequestMethod::IncomingCalls, RequestMethod::OutgoingCalls,
                                     RequestMethod::Supertypes, RequestMethod::Subtypes}) {
    EXPECT_EQ(run(snapshot.get(), method, item_of(g)), modified) << protocol::method_name(method);
  }
  // The document the database holds, and a free name of another that asks
  // the project.
  const handlers::Document free{"file:///w/b.R",    Path("/w/b.R"), handlers::DocumentKind::R, 1,
                                buffer_of("h()\n"), nullptr};
  // Position 0:0 is on the definition of `f` in the first document and on the call of `h` in the
  // second.
  for (const handlers::Document &at : {document(), free}) {
    EXPECT_EQ(
        run(snapshot.get(), at, RequestMethod::PrepareCallHierarchy, protocol::Position{0, 0}),
        modified)
        << at.uri;
  }
}

// Reuses the base helpers with another text. Its `SetUp` replaces the base one without calling it,
// so `text_` is never loaded and positions here refer to `classes_`.
class TypeHierarchyExecutorTest : public HierarchyExecutorTest {
protected:
  void SetUp() override {
    buffer_ = buffer_of(classes_);
    const incremental::SourceFile file = db_.upsert_source_file(Path("/w/a.R"), (*buffer_)->text());
    db_.set_workspace({file}, {});
  }
  const std::string classes_ = "Person <- R6Class(\"Person\")\n"
                               "Student <- R6Class(\"Student\", inherit = Person)\n"
                               "setClass(\"Shape\", contains = \"Base\")\n"
                               "Account <- setRefClass(\"Account\")\n";
};

TEST_F(TypeHierarchyExecutorTest, ClassItemsNameTheirFamily) {
  // The cursor is on the variable, but the selection is the class name string with its quotes,
  // characters 18 to 26; the range takes in the whole assignment, 27 characters.
  const Json person = prepare(RequestMethod::PrepareTypeHierarchy, 0, 1);
  EXPECT_EQ(person, Json::array({{{"detail", "R6 class"},
                                  {"kind", 5},
                                  {"name", "Person"},
                                  {"range", range(0, 0, 0, 27)},
                                  {"selectionRange", range(0, 18, 0, 26)},
                                  {"uri", "file:///w/a.R"}}}));
  // Character 11 lies inside the string "Shape", whereas the next check starts from the assigned
  // variable.
  EXPECT_EQ(prepare(RequestMethod::PrepareTypeHierarchy, 2, 11)[0]["detail"], "S4 class");
  EXPECT_EQ(prepare(RequestMethod::PrepareTypeHierarchy, 3, 1)[0]["detail"], "reference class");
  EXPECT_EQ(prepare(RequestMethod::PrepareTypeHierarchy, 2, 2), Json()) << "on setClass itself";

  const Json student = prepare(RequestMethod::PrepareTypeHierarchy, 1, 1);
  // The link is followed both ways: `inherit = Person` gives Student its parent, and gives Person
  // its one subtype below.
  const Json parents = follow(RequestMethod::Supertypes, student[0]);
  ASSERT_TRUE(parents.is_array() && parents.size() == 1) << parents;
  EXPECT_EQ(parents[0]["name"], "Person");
  EXPECT_EQ(follow(RequestMethod::Subtypes, person[0]).size(), 1U);
  // A parent no file defines: no item, and an empty list.
  EXPECT_EQ(
      follow(RequestMethod::Supertypes, prepare(RequestMethod::PrepareTypeHierarchy, 2, 11)[0]),
      Json::array());
}

} // namespace
} // namespace orvex::lsp
