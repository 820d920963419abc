// The server's own messages: the watcher registration, the values of
// work-done progress and the refresh requests, with one id sequence for the
// requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/lsp/protocol/server_messages.hpp"

namespace orvex::lsp::protocol {
namespace {

// A request of the server as one line: its id, its method and its params.
std::string dump(const OutgoingRequest &request) {
  // The expected texts below list members by name, not in the order written here, because Json
  // keeps an object's members sorted by key. The comparison is of the whole text, so an extra or
  // absent member fails it.
  return Json{{"id", encode(request.id)}, {"method", request.method}, {"params", request.params}}
      .dump();
}

// The last argument sets two flags at once, pull_diagnostics and diagnostic_refresh. A test that
// needs them to differ has to change one of them on the returned value.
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
  // A client without dynamic registration gets no request, and the refusal must not use up an id:
  // the count stays 0, so the registration built next from the same sequence still gets id 1.
  EXPECT_FALSE(watched_files_registration(flags(false, true, true, true), ids));
  EXPECT_EQ(ids.count(), 0);
  const auto registration = watched_files_registration(flags(true, false, false, false), ids);
  ASSERT_TRUE(registration);
  EXPECT_EQ(dump(*registration),
            R"({"id":1,"method":"client/registerCapability","params":)"
            R"({"registrations":[{"id":"orvex-watched-files","method":)"
            R"("workspace/didChangeWatchedFiles","registerOptions":{"watchers":[)"
            R"({"globPattern":"**/*.{R,r}"},{"globPattern":"**/orvex.toml"},)"
            R"({"globPattern":"**/*.toml"},{"globPattern":"**/DESCRIPTION"},)"
            R"({"globPattern":"**/NAMESPACE"}]}}]}})");
  // Continues the sequence the registration began, hence id 2. The inlay flag is off, so the
  // single request is the diagnostic refresh.
  const auto next = diagnostic_refresh(flags(true, false, false, true), ids);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].id, NumberOrString(2));
}

TEST(ServerMessages, ProgressOfAFetchJob) {
  ProgressTokens tokens;
  // The first token is kept for all the values posted below. The second call shows that the
  // counter moves on from 0 to 1.
  const std::string token = tokens.next();
  EXPECT_EQ(token, "orvex/progress/0");
  EXPECT_EQ(tokens.next(), "orvex/progress/1");

  // The params of the `$/progress` notification of each value.
  std::vector<std::string> sent;
  // Encodes each value at once under the same token, so `sent` holds the texts in posting order.
  const auto post = [&](const WorkDoneProgress &value) {
    sent.push_back(encode(ProgressParams{token, value}).dump());
  };
  post(progress_begin("Fetching R package exports", package_count(3)));
  const char *names[] = {"a", "b", "c"};
  for (std::size_t i = 0; i < 3; ++i) {
    // The count passed is i + 1, so the package being named is already included. The percentage is
    // rounded down: 1 of 3 gives 33, 2 of 3 gives 66, 3 of 3 gives 100.
    post(fetch_report(names[i], i + 1, 3));
  }
  post(WorkDoneProgressEnd{});
  const std::vector<std::string> expected = {
      R"({"token":"orvex/progress/0","value":)"
      R"({"cancellable":false,"kind":"begin","message":"3 packages",)"
      R"("title":"Fetching R package exports"}})",
      R"({"token":"orvex/progress/0","value":)"
      R"({"cancellable":false,"kind":"report","message":"a","percentage":33}})",
      R"({"token":"orvex/progress/0","value":)"
      R"({"cancellable":false,"kind":"report","message":"b","percentage":66}})",
      R"({"token":"orvex/progress/0","value":)"
      R"({"cancellable":false,"kind":"report","message":"c","percentage":100}})",
      R"({"token":"orvex/progress/0","value":{"kind":"end"}})",
  };
  // An unset member is left out, not written as null: the begin value shows no percentage, and the
  // end value has no message.
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(fetch_report("x", 1, 1).percentage, 100u);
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
  // std::get throws if the tag selected another alternative, so this checks the choice by `kind`
  // as well as the number. The report decodes although it has no message and no `cancellable`.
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
      {true, false, {R"({"id":1,"method":"workspace/inlayHint/refresh","params":null})"}},
      {false, true, {R"({"id":1,"method":"workspace/diagnostic/refresh","params":null})"}},
      {true,
       true,
       {R"({"id":1,"method":"workspace/inlayHint/refresh","params":null})",
        R"({"id":2,"method":"workspace/diagnostic/refresh","params":null})"}},
  };
  for (const auto &c : cases) {
    // A new sequence for each case, so the expected ids start at 1 again. With both flags on, the
    // inlay hint refresh takes 1 and the diagnostic refresh 2.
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
  // Separates the two flags that flags() sets together.
  pull_only.diagnostic_refresh = false;
  RequestIds ids;
  EXPECT_TRUE(diagnostic_refresh(pull_only, ids).empty());
  EXPECT_EQ(ids.count(), 0);
}

} // namespace
} // namespace orvex::lsp::protocol
