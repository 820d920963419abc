// Work-done progress on the main loop: a begin asks the client to create
// the token, and that token's values reach the client only once it has
// accepted it; a refused token, or a client without work-done progress,
// gets nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/lsp/owner/progress.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {
namespace {

using transport::Message;

// Plays the client against the server state's progress handling: a test posts progress values,
// answers the create request as a client would, and reads what came out of the client's channel.
// Draining that channel with sent() also records the id of the latest create request and the
// params of the latest progress notification, so answer(*last_create) needs a sent() before it.
// The last test turns to the job's side and checks which Progress events a handle posts when it is
// ended or dropped.
struct Harness {
  ServerState state;
  runtime::Receiver<Message> client;

  explicit Harness(bool work_done_progress) {
    // The state gets the sending end and the harness keeps the receiving end, so whatever the
    // state sends to its client can be read here without a transport.
    auto [client_sender, client_receiver] = runtime::channel<Message>();
    state.client = std::move(client_sender);
    client = std::move(client_receiver);
    state.client_flags.work_done_progress = work_done_progress;
  }

  // Every message sent so far, as "method" or "$/progress KIND".
  std::vector<std::string> sent() {
    // Each call empties the channel, so the result holds only what was sent since the previous
    // call, and an empty vector means nothing new went out.
    std::vector<std::string> out;
    for (;;) {
      auto next = client.try_recv();
      auto *message = std::get_if<Message>(&next);
      // try_recv gives a failure value instead of a message when the channel has nothing to hand
      // over, and that ends the drain.
      if (message == nullptr) {
        return out;
      }
      if (const auto *request = std::get_if<transport::Request>(message)) {
        // Requests are expected to carry a string `token`; at() throws on one that does not, which
        // fails the test.
        out.push_back(request->method + " " + request->params.at("token").get<std::string>());
        last_create = request->id;
      } else if (const auto *notification = std::get_if<transport::Notification>(message)) {
        out.push_back(notification->method + " " +
                      notification->params.at("value").at("kind").get<std::string>());
        last_progress = notification->params;
      }
    }
  }

  void answer(const RequestId &id, bool error) {
    // A JSON-RPC response holds either `error` or `result`, so just one of the two is added, and a
    // null `result` is still an acceptance.
    Json body{{"jsonrpc", "2.0"}, {"id", id.to_json()}};
    if (error) {
      body["error"] = {{"code", -32603}, {"message", "no"}};
    } else {
      body["result"] = nullptr;
    }
    take_client_response(state, transport::Response{id, Json(), body});
  }

  void post(std::string token, protocol::WorkDoneProgress value) {
    handle_server_event(state, Progress{std::move(token), std::move(value)});
  }

  std::optional<RequestId> last_create;
  Json last_progress;
};

const protocol::WorkDoneProgress kBegin =
    protocol::progress_begin("Indexing R packages", "1 package");
const protocol::WorkDoneProgress kReport = protocol::WorkDoneProgressReport{false, "a", 50};
const protocol::WorkDoneProgress kEnd = protocol::WorkDoneProgressEnd{"Indexed 1 package"};

TEST(ProgressRelayTest, ValuesWaitForTheClientToAcceptTheToken) {
  Harness harness(true);
  // The counter is raised before it is used: from 4, the create request must carry id 5.
  harness.state.next_request_id = 4;
  harness.post("orvex/progress/0", kBegin);
  harness.post("orvex/progress/0", kReport);
  EXPECT_EQ(harness.sent(),
            std::vector<std::string>{"window/workDoneProgress/create orvex/progress/0"});
  EXPECT_EQ(harness.last_create, RequestId(std::int64_t{5}));

  // Acceptance releases the two held values in the order they were posted; the end posted
  // afterwards goes straight out.
  harness.answer(*harness.last_create, false);
  EXPECT_EQ(harness.sent(), (std::vector<std::string>{"$/progress begin", "$/progress report"}));
  harness.post("orvex/progress/0", kEnd);
  EXPECT_EQ(harness.sent(), std::vector<std::string>{"$/progress end"});
  EXPECT_EQ(harness.last_progress,
            (Json{{"token", "orvex/progress/0"},
                  {"value", {{"kind", "end"}, {"message", "Indexed 1 package"}}}}));
  // Ended: nothing more goes out for the token.
  harness.post("orvex/progress/0", kReport);
  EXPECT_TRUE(harness.sent().empty());
}

TEST(ProgressRelayTest, AJobThatEndsBeforeTheAnswerIsSentWholeOnAcceptance) {
  Harness harness(true);
  harness.post("orvex/progress/3", kBegin);
  harness.post("orvex/progress/3", kEnd);
  (void)harness.sent();
  // Both values were still held when the answer came. Sending the held end must also take the
  // token out of progress_accepted, or finished jobs would pile up there.
  harness.answer(*harness.last_create, false);
  EXPECT_EQ(harness.sent(), (std::vector<std::string>{"$/progress begin", "$/progress end"}));
  EXPECT_TRUE(harness.state.progress_accepted.empty());
}

TEST(ProgressRelayTest, ARefusedTokenGetsNoProgress) {
  Harness harness(true);
  harness.post("orvex/progress/1", kBegin);
  (void)harness.sent();
  // The refusal must discard the held begin, and the report and end posted after it must not be
  // held again, so progress_held ends up empty.
  harness.answer(*harness.last_create, true);
  harness.post("orvex/progress/1", kReport);
  harness.post("orvex/progress/1", kEnd);
  EXPECT_TRUE(harness.sent().empty());
  EXPECT_TRUE(harness.state.progress_held.empty());
}

TEST(ProgressRelayTest, OtherAnswersAndUnknownTokensAreIgnored) {
  Harness harness(true);
  harness.post("orvex/progress/2", kBegin);
  (void)harness.sent();
  // No request was given id 99, so this answer must not release the held begin. Token 7 never had
  // a begin, so its report is neither sent nor held; the one entry left is token 2, still waiting.
  harness.answer(RequestId(std::int64_t{99}), false);
  harness.post("orvex/progress/7", kReport);
  EXPECT_TRUE(harness.sent().empty());
  EXPECT_EQ(harness.state.progress_held.size(), 1U);
}

TEST(ProgressRelayTest, AClientWithoutWorkDoneProgressGetsNothing) {
  Harness harness(false);
  harness.post("orvex/progress/0", kBegin);
  harness.post("orvex/progress/0", kEnd);
  EXPECT_TRUE(harness.sent().empty());
  // An unmoved counter shows that no create request was numbered at all, beyond nothing having
  // reached the channel.
  EXPECT_EQ(harness.state.next_request_id, 0);
}

// The job's side: one end per handle, whichever way the job stops.
TEST(ProgressHandleTest, EndsOnceWithItsMessageOrWithNoneWhenDropped) {
  auto [sender, receiver] = runtime::channel<ServerEvent>();
  protocol::ProgressTokens tokens;
  {
    // The handle is ended by hand and then destroyed at the closing brace; its destructor must not
    // post a second end.
    owner::ProgressHandle handle = owner::begin_progress(sender, tokens, "T", "2 packages");
    owner::end_progress(handle, "done");
  }
  { owner::ProgressHandle unwound = owner::begin_progress(sender, tokens, "T", std::nullopt); }
  std::vector<Progress> posted;
  for (;;) {
    auto next = receiver.try_recv();
    auto *event = std::get_if<ServerEvent>(&next);
    if (event == nullptr) {
      break;
    }
    posted.push_back(std::get<Progress>(*event));
  }
  // Two events for each handle, in order: begin and end of the first, then begin and end of the
  // second. A second end from the first handle would make five.
  ASSERT_EQ(posted.size(), 4U);
  EXPECT_EQ(std::get<protocol::WorkDoneProgressBegin>(posted[0].value).cancellable, false);
  EXPECT_EQ(std::get<protocol::WorkDoneProgressEnd>(posted[1].value).message, "done");
  // The second handle was only dropped, so its end comes from the destructor and has no message.
  EXPECT_EQ(std::get<protocol::WorkDoneProgressEnd>(posted[3].value).message, std::nullopt);
  // Each handle ends its own token; tokens come from one counter, so the
  // second is the next number.
  EXPECT_EQ(posted[1].token, posted[0].token);
  ASSERT_TRUE(posted[0].token.starts_with("orvex/progress/"));
  // The prefix "orvex/progress/" is 15 characters long, so the rest is the number:
  // "orvex/progress/0" gives 0, and the second handle must then use "orvex/progress/1". Reading
  // the number keeps the test free of any assumption about where the counter starts.
  const std::uint64_t number = std::stoull(posted[0].token.substr(15));
  EXPECT_EQ(posted[2].token, "orvex/progress/" + std::to_string(number + 1));
  EXPECT_EQ(posted[3].token, posted[2].token);
}

} // namespace
} // namespace orvex::lsp::state
