// The editor's settings: how the handshake and configuration changes decode
// them, and what a change does to the configuration cache.
#include <gtest/gtest.h>

#include <string>

#include "src/lsp/server.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {
namespace {

using U32 = std::optional<std::uint32_t>;
using U64 = std::optional<std::uint64_t>;
// A bare nullopt converts to both optional types, so one name serves the 32-bit and the 64-bit
// columns.
constexpr std::nullopt_t kUnset = std::nullopt;

TEST(EditorSettingsTest, DecodingKeepsAllMembersOrNone) {
  // value as JSON text -> lineWidth, indentWidth, linkFileSizeLimit
  const struct {
    std::string json;
    U32 line_width;
    U32 indent_width;
    U64 link_limit;
  } cases[] = {
      {R"({"orvex": {"lineWidth": 100}})", 100, kUnset, kUnset},
      {R"({"lineWidth": 100})", 100, kUnset, kUnset},
      {R"({"lineWidth": 100, "indentWidth": 4, "linkFileSizeLimit": 18446744073709551615})", 100, 4,
       18446744073709551615ULL},
      // Only the inner object is read.
      {R"({"orvex": {"lineWidth": 100}, "indentWidth": 4})", 100, kUnset, kUnset},
      // An "orvex" member that is no object is one more unknown member.
      {R"({"orvex": 5, "lineWidth": 100})", 100, kUnset, kUnset},
      {R"({"orvex": [100]})", kUnset, kUnset, kUnset},
      {R"({"lineWidth": 100, "indentWidth": "4"})", kUnset, kUnset, kUnset},
      {R"({"lineWidth": 120.0})", kUnset, kUnset, kUnset},
      {R"({"lineWidth": 4294967296})", kUnset, kUnset, kUnset},
      {R"({"lineWidth": 4294967295})", 4294967295U, kUnset, kUnset},
      {R"({"lineWidth": -1})", kUnset, kUnset, kUnset},
      {R"({"linkFileSizeLimit": 1e3})", kUnset, kUnset, kUnset},
      {R"({"lineWidth": true})", kUnset, kUnset, kUnset},
      {R"({"lineWidth": null, "indentWidth": 4})", kUnset, 4, kUnset},
      {R"({"lineWidth": 0})", 0, kUnset, kUnset},
      {R"({"other": [1, 2]})", kUnset, kUnset, kUnset},
      {R"([100, 4])", 100, 4, kUnset},
      {R"([null, 4, 1024])", kUnset, 4, 1024},
      {R"([100, 4, 1024, 5])", kUnset, kUnset, kUnset},
      {R"([100, "4"])", kUnset, kUnset, kUnset},
      {R"([])", kUnset, kUnset, kUnset},
      {R"(null)", kUnset, kUnset, kUnset},
      {R"(100)", kUnset, kUnset, kUnset},
      {R"("lineWidth")", kUnset, kUnset, kUnset},
  };
  // A member of the wrong type or out of range empties the whole result: with "indentWidth": "4"
  // the valid lineWidth of 100 is lost too. A null member is merely unset and spares the others.
  // 4294967295 is the largest 32-bit value and is kept, 4294967296 is one too many. An array is
  // read by position and may be short, but a fourth element makes it fail.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    const EditorSettings settings = editor_settings_from_value(Json::parse(c.json));
    EXPECT_EQ(settings.line_width, c.line_width);
    EXPECT_EQ(settings.indent_width, c.indent_width);
    EXPECT_EQ(settings.link_file_size_limit, c.link_limit);
  }
}

TEST(EditorSettingsTest, TheHandshakeDecodesTheInitializationOptions) {
  const struct {
    std::string params;
    U32 line_width;
  } cases[] = {
      {R"({"initializationOptions": {"orvex": {"lineWidth": 90}}})", 90},
      {R"({"initializationOptions": null})", kUnset},
      {R"({})", kUnset},
      {R"({"initializationOptions": {"lineWidth": "wide"}})", kUnset},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.params);
    // Options that are absent, null or wrong all end in unset settings; read_client_facts()
    // reports no error for them.
    EXPECT_EQ(server::read_client_facts(Json::parse(c.params)).settings.line_width, c.line_width);
  }
}

// A state with one cached directory, and the settings it was made with.
struct CachedState {
  ServerState state;
  // Writes the settings straight into the state, without going through a notification, so the
  // cache entry added next is still there when change() is called.
  CachedState(EditorSettings settings) {
    state.settings = settings;
    state.config_cache.emplace(Path("/p"),
                               std::make_shared<const ConfigCacheEntry>(
                                   ConfigCacheEntry{Path("/p"), DocumentConfig{}, {}, {}, {}}));
  }
  void change(const std::string &params) {
    // Hands the notification directly to the handler, so the test needs no pipes or threads and
    // can look at the state right afterwards.
    handle_notification(state, transport::Notification{"workspace/didChangeConfiguration",
                                                       Json::parse(params), true});
  }
};

TEST(EditorSettingsTest, OnlyADifferentValueReplacesTheSettingsAndClearsTheCache) {
  // Three different numbers, so a mix-up of members would show. The first two cases send the same
  // values, once by name and once by position, and both must leave the cache alone.
  const EditorSettings given{100, 4, 1000};
  // notification params -> cache kept, settings afterwards
  const struct {
    std::string params;
    bool cache_kept;
    EditorSettings after;
  } cases[] = {
      {R"({"settings": {"lineWidth": 100, "indentWidth": 4, "linkFileSizeLimit": 1000}})", true,
       given},
      {R"({"settings": [100, 4, 1000]})", true, given},
      {R"({"settings": {"lineWidth": 100, "indentWidth": 4, "linkFileSizeLimit": 1001}})",
       false,
       {100, 4, 1001}},
      {R"({"settings": null})", false, {}},
      {R"({"settings": {"lineWidth": "x", "indentWidth": 4}})", false, {}},
      // Params that do not decode drop the notification.
      {R"({"other": {}})", true, given},
      {R"(7)", true, given},
      {R"([{"lineWidth": 1}])", false, {1, std::nullopt, std::nullopt}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.params);
    // A new state for each case, because a change may replace the settings and empty the cache.
    CachedState cached(given);
    cached.change(c.params);
    // The state starts with one entry, so 1 means kept and 0 means cleared.
    EXPECT_EQ(cached.state.config_cache.size(), c.cache_kept ? 1U : 0U);
    // Settings that do not decode count as empty settings, which differ from the given ones and so
    // clear the cache. Params that do not decode, such as 7, change nothing. Params may also be an
    // array, whose first element is then the settings: `[{"lineWidth": 1}]` leaves a width of 1
    // and the other two unset.
    EXPECT_EQ(cached.state.settings, c.after);
  }
}

} // namespace
} // namespace orvex::lsp::state
