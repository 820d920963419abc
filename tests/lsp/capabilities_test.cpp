// The initialize result: the position encoding chosen from what the client
// offers, and the whole capability document the server builds from its
// request table, for a UTF-8 and a UTF-16 client.
#include <gtest/gtest.h>

#include <string>

#include "orvex-base/version.hpp"
#include "src/lsp/protocol/capabilities.hpp"
#include "src/lsp/server.hpp"
#include "tests/support/server_capabilities.hpp"

namespace orvex::lsp::protocol {
namespace {

using text::PositionEncoding;

// `offered` is pasted in verbatim, so a case can pass a bare string or a list of mixed types as
// well as a proper array. It has to be valid JSON by itself, since the parse throws otherwise.
Json with_encodings(const char *offered) {
  return Json::parse(std::string(R"({"capabilities": {"general": {"positionEncodings": )") +
                     offered + "}}}");
}

// One element equal to "utf-8" is enough, wherever it stands in the array and whatever stands
// beside it. The match is exact in case and spacing, and everything else falls back to UTF-16,
// even a client that lists only "utf-32".
TEST(Capabilities, Utf8WhereverTheClientOffersIt) {
  const struct {
    Json params;
    PositionEncoding expected;
  } cases[] = {
      {with_encodings(R"(["utf-16", "utf-8"])"), PositionEncoding::Utf8},
      {with_encodings(R"([1, {"a": "utf-8"}, "utf-8"])"), PositionEncoding::Utf8},
      {with_encodings(R"(["utf-32"])"), PositionEncoding::Utf16},
      {with_encodings(R"(["UTF-8"])"), PositionEncoding::Utf16},
      {with_encodings(R"(["utf-8 "])"), PositionEncoding::Utf16},
      {with_encodings(R"("utf-8")"), PositionEncoding::Utf16},
      {with_encodings("[]"), PositionEncoding::Utf16},
      {Json::parse(R"({"capabilities": {}})"), PositionEncoding::Utf16},
      {Json::parse(R"({"capabilities": {"general": []}})"), PositionEncoding::Utf16},
      {Json::parse("null"), PositionEncoding::Utf16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.params.dump());
    EXPECT_EQ(choose_position_encoding(c.params), c.expected);
    // The same parameters also go through the full reply, so the encoding announced to the client
    // cannot drift from the one the chooser returns.
    EXPECT_EQ(server::initialize_result(
                  server::read_client_facts(c.params))["capabilities"]["positionEncoding"],
              c.expected == PositionEncoding::Utf8 ? "utf-8" : "utf-16");
  }
}

// The whole reply: the capability document the tests share and the
// server's name and version.
Json reply_for(const std::string &encoding, bool prepare_rename) {
  return Json{{"capabilities", testing::expected_capabilities(encoding, prepare_rename)},
              {"serverInfo", {{"name", "orvex"}, {"version", std::string(kVersion)}}}};
}

// Equality covers the whole document, so a capability added, dropped or changed on one side only
// fails here.
TEST(Capabilities, GoldenDocumentForAUtf8Client) {
  const Json params = Json::parse(R"({"capabilities": {
      "general": {"positionEncodings": ["utf-8", "utf-16"]},
      "textDocument": {"rename": {"prepareSupport": true}}}})");
  EXPECT_EQ(server::initialize_result(server::read_client_facts(params)), reply_for("utf-8", true));
}

// Two fallbacks meet here: without a `general` section the encoding is UTF-16, and "yes" is a
// string rather than the boolean true, so prepare rename stays off.
TEST(Capabilities, GoldenDocumentForAUtf16ClientWithoutPrepareRename) {
  const Json params = Json::parse(R"({"capabilities": {
      "textDocument": {"rename": {"prepareSupport": "yes"}}}})");
  EXPECT_EQ(server::initialize_result(server::read_client_facts(params)),
            reply_for("utf-16", false));
}

TEST(Capabilities, ClientFlagsAreTrueOnlyForTrue) {
  const ClientFlags all = read_client_flags(Json::parse(R"({"capabilities": {
      "window": {"workDoneProgress": true},
      "workspace": {"inlayHint": {"refreshSupport": true},
                    "diagnostics": {"refreshSupport": true},
                    "didChangeWatchedFiles": {"dynamicRegistration": true}},
      "textDocument": {"diagnostic": {}, "rename": {"prepareSupport": true}}}})"));
  // `pull_diagnostics` is set by the mere presence of the `diagnostic` object, even an empty one.
  // The other five flags need a boolean true at their own key.
  EXPECT_TRUE(all.work_done_progress && all.inlay_hint_refresh && all.pull_diagnostics &&
              all.diagnostic_refresh && all.watched_files_registration && all.prepare_rename);
  // Each flag gets a near miss: the number 1, the string "true", false, or a missing key. For
  // `diagnostic` the near miss is true itself, because that flag wants an object.
  const ClientFlags none = read_client_flags(Json::parse(R"({"capabilities": {
      "window": {"workDoneProgress": 1},
      "workspace": {"inlayHint": {"refreshSupport": "true"},
                    "diagnostics": {"refreshSupport": 1},
                    "didChangeWatchedFiles": {"dynamicRegistration": false}},
      "textDocument": {"diagnostic": true, "rename": {}}}})"));
  EXPECT_FALSE(none.work_done_progress || none.inlay_hint_refresh || none.pull_diagnostics ||
               none.diagnostic_refresh || none.watched_files_registration || none.prepare_rename);
}

} // namespace
} // namespace orvex::lsp::protocol
