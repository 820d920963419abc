// Many messages at once: every request is answered exactly once, nothing is
// answered that should not be, and a client that writes everything before
// it reads never deadlocks the server.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "tests/lsp_server/server_support.hpp"

namespace orvex::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr milliseconds kLoadTimeout{60'000};

// One request of a mix that takes each answering road of the server: an
// unknown method, params that do not decode, a document that is not open.
Json mixed_request(const Json &id, int n) {
  switch (n % 3) {
  case 0:
    return request_message(id, "orvex/ping", Json::object());
  case 1:
    return request_message(id, "textDocument/hover", nullptr);
  default:
    return request_message(id, "textDocument/documentSymbol",
                           {{"textDocument", {{"uri", "file:///tmp/never-opened.R"}}}});
  }
}

Json expected_answer(const Json &id, int n) {
  switch (n % 3) {
  case 0:
    return error_response(id, -32601, "unhandled method: orvex/ping");
  case 1:
    return error_response(id, -32602, "invalid hover params");
  default:
    return result_response(id, nullptr);
  }
}

// Checks that the messages after `first` are exactly one answer to each of
// `ids`, as `expected` says, and nothing else.
void expect_each_answered_once(const std::vector<Received> &received, std::size_t first,
                               const std::vector<std::pair<Json, Json>> &expected) {
  std::unordered_map<std::string, std::vector<Json>> answers;
  std::size_t others = 0;
  for (std::size_t i = first; i < received.size(); ++i) {
    const Json &message = received[i].json;
    if (message.contains("id") && !message.contains("method")) {
      answers[message["id"].dump()].push_back(message);
    } else {
      ++others;
    }
  }
  EXPECT_EQ(others, 0U);
  std::size_t wrong = 0;
  for (const auto &[id, answer] : expected) {
    const auto found = answers.find(id.dump());
    if (found == answers.end() || found->second.size() != 1 || found->second.front() != answer) {
      if (++wrong <= 5) {
        ADD_FAILURE() << "id " << id.dump() << ": "
                      << (found == answers.end() ? "no answer" : Json(found->second).dump());
      }
    }
    if (found != answers.end()) {
      answers.erase(found);
    }
  }
  EXPECT_EQ(wrong, 0U);
  EXPECT_TRUE(answers.empty()) << answers.size() << " answers to ids never sent, e.g. "
                               << (answers.empty() ? "" : answers.begin()->first);
}

TEST(ServerLoad, BurstWrittenBeforeReadingIsAnsweredInFull) {
  for (const bool read_while_writing : {false, true}) {
    SCOPED_TRACE(read_while_writing ? "reading while writing" : "writing everything first");
    ServerOptions options;
    options.read_while_writing = read_while_writing;
    LspServer server(std::move(options));
    // The handshake reply is read only when the reader runs: send it blind.
    server.send(request_message(0, "initialize", LspServer::default_initialize_params()));
    server.notify("initialized");
    constexpr int kRequests = 6000;
    std::vector<std::pair<Json, Json>> expected;
    std::string all;
    for (int n = 1; n <= kRequests; ++n) {
      // String and integer ids alternate, and some reach past 32 bits.
      const Json id = n % 2 == 0   ? Json(n)
                      : n % 5 == 0 ? Json(4294967296LL + n)
                                   : Json("burst-" + std::to_string(n));
      all += frame(mixed_request(id, n).dump());
      expected.emplace_back(id, expected_answer(id, n));
    }
    // Several megabytes of answers pile up in the server while nothing reads.
    ASSERT_TRUE(server.send_raw(all, kLoadTimeout)) << "the server stopped reading";
    server.start_reading();
    ASSERT_TRUE(server.wait_for_messages(kRequests + 1, kLoadTimeout))
        << server.received().size() << " messages; stderr: " << server.standard_error();
    expect_still_answers(server);
    auto received = server.received();
    received.pop_back(); // the answer of the check above
    expect_each_answered_once(received, 1, expected);
    EXPECT_EQ(server.shutdown_and_exit(), 0) << server.exit_reason();
    EXPECT_EQ(server.standard_error(), "");
    EXPECT_EQ(server.framing_errors(), "");
  }
}

// Ten thousand cancellations of ids that are unknown, already answered or
// cancelled before, interleaved with requests: no cancellation gets an
// answer, every request gets one, and the server holds no memory for them
// once the storm is over.
TEST(ServerLoad, CancellationStormLosesAndKeepsNothing) {
  for (const bool read_while_writing : {true, false}) {
    SCOPED_TRACE(read_while_writing ? "reading while writing" : "writing everything first");
    ServerOptions options;
    options.read_while_writing = read_while_writing;
    LspServer server(std::move(options));
    server.send(request_message(0, "initialize", LspServer::default_initialize_params()));
    server.notify("initialized");
    // The idle figure is taken once the server has answered the handshake;
    // a client that writes everything first has not read that answer yet.
    if (read_while_writing) {
      ASSERT_TRUE(server.wait_for_response(0)) << server.standard_error();
      expect_still_answers(server, "idle");
    } else {
      ASSERT_TRUE(server.output_pending());
    }
    const auto idle_kib = server.resident_kib();
    ASSERT_TRUE(idle_kib.has_value());

    constexpr int kCancels = 10'000;
    std::vector<std::pair<Json, Json>> expected;
    std::string all;
    int requests = 0;
    for (int n = 0; n < kCancels; ++n) {
      Json cancelled;
      switch (n % 4) {
      case 0: // never sent
        cancelled = Json(1'000'000 + n);
        break;
      case 1: // answered already (or about to be)
        cancelled = requests == 0 ? Json(-1)
                                  : expected[static_cast<std::size_t>(n) % expected.size()].first;
        break;
      case 2: // the same id over and over
        cancelled = Json("repeated");
        break;
      default: // a string id that is never sent
        cancelled = Json("unknown-" + std::to_string(n));
        break;
      }
      all += frame(notification_message("$/cancelRequest", {{"id", cancelled}}).dump());
      if (n % 10 == 0) {
        const Json id = ++requests;
        all += frame(mixed_request(id, requests).dump());
        expected.emplace_back(id, expected_answer(id, requests));
        // A cancellation right after its request, before its answer is read.
        all += frame(notification_message("$/cancelRequest", {{"id", id}}).dump());
      }
      if (read_while_writing && all.size() > 16384) {
        ASSERT_TRUE(server.send_raw(all, kLoadTimeout));
        all.clear();
      }
    }
    ASSERT_TRUE(server.send_raw(all, kLoadTimeout)) << "the server stopped reading";
    server.start_reading();
    expect_still_answers(server, "drained");
    // After the initialize reply and the idle check.
    const std::size_t first = read_while_writing ? 2 : 1;
    auto received = server.received();
    received.pop_back();
    expect_each_answered_once(received, first, expected);

    // AddressSanitizer keeps freed memory in quarantine, so the server it
    // builds cannot give memory back; the plain build checks the figure.
    if (!kAddressSanitizer) {
      const auto after_kib = server.resident_kib();
      ASSERT_TRUE(after_kib.has_value());
      EXPECT_LE(*after_kib, *idle_kib + 8 * 1024)
          << "idle " << *idle_kib << " KiB, after the storm " << *after_kib << " KiB";
    }
    EXPECT_EQ(server.shutdown_and_exit(), 0) << server.exit_reason();
    EXPECT_EQ(server.standard_error(), "");
    EXPECT_EQ(server.framing_errors(), "");
  }
}

} // namespace
} // namespace orvex::testing
