// The DESCRIPTION features through the running server: a dependency shows
// what the package index knows of it in its hover, in an inlay hint after
// its entry and in the completion of the package names; an R document gets
// no such hints.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "tests/lsp_server/read_requests.hpp"

namespace orvex::testing {
namespace {

using namespace std::chrono_literals;

// Runs one server session in which each step builds on the one before. The hover is polled first,
// and once it answers, the later requests are each sent once with no retry. A whole-text edit then
// leaves an empty field to complete in, and a second document of another language checks that null
// comes back for it.
TEST_F(ReadRequestsTest, DescriptionDependenciesShowTheIndex) {
  auto server = start();
  const std::string uri = "file://" + work_.path() + "/DESCRIPTION";
  const std::string text = "Package: p\nDepends: R (>= 4.1)\nImports: toy (>= 0.5), stats\n";
  server->notify("textDocument/didOpen", open_params(uri, text, "dcf"));
  const Json position = {{"textDocument", {{"uri", uri}}},
                         {"position", {{"line", 2}, {"character", 10}}}};
  Json hover;
  // A null answer means the index may not be loaded yet, so the hover is asked again, for up to
  // 200 tries with 25 ms between them.
  for (int attempt = 0; attempt < 200 && !hover.is_object(); ++attempt) {
    hover = result_of(*server, "textDocument/hover", position);
    if (!hover.is_object()) {
      std::this_thread::sleep_for(25ms);
    }
  }
  ASSERT_TRUE(hover.is_object()) << server->standard_error();
  EXPECT_EQ(hover["contents"], (Json{{"kind", "markdown"}, {"value", "**`toy`** 1.0"}}));
  EXPECT_EQ(hover["range"], range(2, 9, 2, 12));
  EXPECT_EQ(
      result_of(*server, "textDocument/hover",
                {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 9}}}}),
      Json());

  const Json hints = result_of(*server, "textDocument/inlayHint",
                               {{"textDocument", {{"uri", uri}}}, {"range", range(0, 0, 3, 0)}});
  ASSERT_TRUE(hints.is_array()) << hints.dump();
  ASSERT_EQ(hints.size(), 2U) << hints.dump();
  // The hint sits after the version bound, not the name: `toy` starts at column 9 and `toy (>=
  // 0.5)` is 12 characters long, so 9 + 12 = 21.
  EXPECT_EQ(hints[0], (Json{{"position", {{"line", 2}, {"character", 21}}},
                            {"label", "1.0"},
                            {"tooltip", {{"kind", "markdown"}, {"value", "**`toy`** 1.0"}}},
                            {"paddingLeft", true}}));

  // A change without a range replaces the whole text; `Imports: ` is 9 characters, so the
  // completion below is asked at the end of its line.
  server->notify("textDocument/didChange",
                 {{"textDocument", {{"uri", uri}, {"version", 2}}},
                  {"contentChanges", Json::array({{{"text", "Package: p\nImports: \n"}}})}});
  const Json completion =
      result_of(*server, "textDocument/completion",
                {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 9}}}});
  ASSERT_TRUE(completion.is_object()) << completion.dump();
  const Json &items = completion["items"];
  const auto toy = std::find_if(items.begin(), items.end(),
                                [](const Json &item) { return item["label"] == "toy"; });
  // Must stop the test here, since the iterator is dereferenced next.
  ASSERT_NE(toy, items.end());
  EXPECT_EQ((*toy)["sortText"], "0toy");
  EXPECT_EQ((*toy)["labelDetails"]["detail"], " 1.0");

  const std::string r_uri = "file://" + work_.path() + "/a.R";
  server->notify("textDocument/didOpen", open_params(r_uri, "x <- 1\n"));
  EXPECT_EQ(result_of(*server, "textDocument/inlayHint",
                      {{"textDocument", {{"uri", r_uri}}}, {"range", range(0, 0, 1, 0)}}),
            Json());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
