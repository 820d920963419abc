// The server's own messages: the watcher registration, work-done progress
// and the refresh requests, with one id sequence for all of them.
#include <gtest/gtest.h>

#include <string>

#include "src/lsp/protocol/server_messages.hpp"

namespace orvex::lsp::protocol {
namespace {

std::string dump(const OutgoingMessage &message) { return message_json(message).dump(); }

ClientFlags flags(bool registration, bool progress, bool inlay, bool pull) {
  ClientFlags f;
  f.watched_files_registration = registration;
  f.work_done_progress = progress;
  f.inlay_hint_refresh = inlay;
  f.pull_diagnostics = pull;
  f.diagnostic_refresh = pull;
  return f;
}

TEST(ServerMessages, RegistrationTakesTheFirstId) {
  RequestIds ids;
  EXPECT_FALSE(watched_files_registration(flags(false, true, true, true), ids));
  EXPECT_EQ(ids.count(), 0);
  const auto registration = watched_files_registration(flags(true, false, false, false), ids);
  ASSERT_TRUE(registration);
  EXPECT_EQ(dump(*registration),
            R"({"id":1,"jsonrpc":"2.0","method":"client/registerCapability","params":)"
            R"({"registrations":[{"id":"orvex-watched-files","method":)"
            R"("workspace/didChangeWatchedFiles","registerOptions":{"watchers":[)"
            R"({"globPattern":"**/*.{R,r}"},{"globPattern":"**/orvex.toml"},)"
            R"({"globPattern":"**/*.toml"},{"globPattern":"**/DESCRIPTION"},)"
            R"({"globPattern":"**/NAMESPACE"}]}}]}})");
  const auto next = diagnostic_refresh(flags(true, false, false, true), ids);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].id, NumberOrString(2));
}

TEST(ServerMessages, ProgressOfAFetchJob) {
  RequestIds ids;
  ProgressTokens tokens;
  const std::string token = tokens.next();
  EXPECT_EQ(token, "orvex/progress/0");
  EXPECT_EQ(tokens.next(), "orvex/progress/1");
  const ClientFlags client = flags(false, true, false, false);

  std::vector<std::string> sent;
  const auto post = [&](const WorkDoneProgress &value) {
    for (const OutgoingMessage &message : progress_messages(client, ids, token, value)) {
      sent.push_back(dump(message));
    }
  };
  post(progress_begin("Fetching R package exports", package_count(3)));
  const char *names[] = {"a", "b", "c"};
  for (std::size_t i = 0; i < 3; ++i) {
    post(fetch_report(names[i], i + 1, 3));
  }
  post(WorkDoneProgressEnd{});
  const std::vector<std::string> expected = {
      R"({"id":1,"jsonrpc":"2.0","method":"window/workDoneProgress/create",)"
      R"("params":{"token":"orvex/progress/0"}})",
      R"({"jsonrpc":"2.0","method":"$/progress","params":{"token":"orvex/progress/0","value":)"
      R"({"cancellable":false,"kind":"begin","message":"3 packages",)"
      R"("title":"Fetching R package exports"}}})",
      R"({"jsonrpc":"2.0","method":"$/progress","params":{"token":"orvex/progress/0","value":)"
      R"({"cancellable":false,"kind":"report","message":"a","percentage":33}}})",
      R"({"jsonrpc":"2.0","method":"$/progress","params":{"token":"orvex/progress/0","value":)"
      R"({"cancellable":false,"kind":"report","message":"b","percentage":66}}})",
      R"({"jsonrpc":"2.0","method":"$/progress","params":{"token":"orvex/progress/0","value":)"
      R"({"cancellable":false,"kind":"report","message":"c","percentage":100}}})",
      R"({"jsonrpc":"2.0","method":"$/progress","params":{"token":"orvex/progress/0","value":)"
      R"({"kind":"end"}}})",
  };
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(fetch_report("x", 1, 1).percentage, 100u);

  // A client without work-done progress gets nothing, and no id is used.
  RequestIds unused;
  EXPECT_TRUE(progress_messages(flags(false, false, true, true), unused, token,
                                progress_begin("Indexing R packages", package_count(1)))
                  .empty());
  EXPECT_EQ(unused.count(), 0);
}

TEST(ServerMessages, PackageCountsAndIndexingMessages) {
  EXPECT_EQ(package_count(1), "1 package");
  EXPECT_EQ(package_count(0), "0 packages");
  EXPECT_EQ(package_count(12), "12 packages");
  EXPECT_EQ(encode(WorkDoneProgress(WorkDoneProgressEnd{"Indexed " + package_count(12)})).dump(),
            R"({"kind":"end","message":"Indexed 12 packages"})");
  // Progress values also read back by their tag.
  const auto back = decode<WorkDoneProgress>(Json::parse(R"({"kind": "report", "percentage": 5})"));
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<WorkDoneProgressReport>(*back).percentage, 5u);
  EXPECT_EQ(decode<WorkDoneProgress>(Json::parse(R"({"kind": "done"})")).error().kind,
            DecodeFailure::UnknownValue);
}

TEST(ServerMessages, RefreshesCarryNoParams) {
  const struct {
    bool inlay;
    bool pull;
    std::vector<std::string> expected;
  } cases[] = {
      {false, false, {}},
      {true, false, {R"({"id":1,"jsonrpc":"2.0","method":"workspace/inlayHint/refresh"})"}},
      {false, true, {R"({"id":1,"jsonrpc":"2.0","method":"workspace/diagnostic/refresh"})"}},
      {true,
       true,
       {R"({"id":1,"jsonrpc":"2.0","method":"workspace/inlayHint/refresh"})",
        R"({"id":2,"jsonrpc":"2.0","method":"workspace/diagnostic/refresh"})"}},
  };
  for (const auto &c : cases) {
    RequestIds ids;
    std::vector<std::string> sent;
    for (const OutgoingRequest &request :
         diagnostic_refresh(flags(false, false, c.inlay, c.pull), ids)) {
      sent.push_back(dump(request));
    }
    EXPECT_EQ(sent, c.expected) << c.inlay << c.pull;
  }
  // A pulling client that cannot take the refresh request is not sent it.
  ClientFlags pull_only = flags(false, false, false, true);
  pull_only.diagnostic_refresh = false;
  RequestIds ids;
  EXPECT_TRUE(diagnostic_refresh(pull_only, ids).empty());
  EXPECT_EQ(ids.count(), 0);
}

} // namespace
} // namespace orvex::lsp::protocol
