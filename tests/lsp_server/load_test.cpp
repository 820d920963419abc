// Many messages at once: every request is answered exactly once, nothing is
// answered that should not be, a client that writes everything before it
// reads never deadlocks the server, and one that goes on sending without
// reading is held back instead of growing the server's memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tests/lsp_server/server_support.hpp"

namespace orvex::testing {
namespace {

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

    // AddressSanitizer keeps freed memory in quarantine and ThreadSanitizer
    // keeps shadow memory, so the servers they build cannot give memory
    // back; the plain build checks the figure.
    if (!kAddressSanitizer && !kThreadSanitizer) {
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

// An R file of `functions` definitions, each with a few local variables:
// its outline is a large document-symbol answer.
std::string outline_heavy_document(int functions) {
  std::string text;
  for (int n = 0; n < functions; ++n) {
    const std::string suffix = std::to_string(n);
    text += "compute_" + suffix + " <- function(data, weight = 1) {\n";
    text += "  total_" + suffix + " <- sum(data) * weight\n";
    text += "  scaled_" + suffix + " <- total_" + suffix + " / length(data)\n";
    text += "  helper_" + suffix + " <- function(x) x + scaled_" + suffix + "\n";
    text += "  helper_" + suffix + "(total_" + suffix + ")\n";
    text += "}\n\n";
  }
  return text;
}

// Before `start_reading()`: reads until the response to `id`, past the
// notifications the server sends meanwhile.
std::optional<Received> read_response(LspServer &server, const Json &id) {
  while (auto message = server.read_next()) {
    if (message->json.contains("id") && !message->json.contains("method") &&
        message->json["id"] == id) {
      return message;
    }
  }
  return std::nullopt;
}

// The resident memory of the server once it has stopped growing: the
// largest of the figures taken until two in a row, a while apart, differ
// by less than a megabyte.
long settled_resident_kib(const LspServer &server) {
  long peak = 0;
  long last = -1;
  for (int look = 0; look < 100; ++look) {
    const auto now = server.resident_kib();
    if (!now) {
      break;
    }
    peak = std::max(peak, *now);
    if (last >= 0 && std::abs(*now - last) < 1024) {
      break;
    }
    last = *now;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return peak;
}

// The server's limit on the answers waiting to be written.
constexpr std::size_t kLimitBytes = std::size_t{32} << 20;

// A server past the handshake with a large document open, whose output the
// client reads only through `read_next` so far, and the document-symbol
// answer each request on that document gets.
struct OutlineSession {
  std::unique_ptr<LspServer> server;
  Json params;
  Received answer;
};

void start_outline_session(OutlineSession &session) {
  ServerOptions options;
  options.read_while_writing = false;
  session.server = std::make_unique<LspServer>(std::move(options));
  LspServer &server = *session.server;
  // Only the bursts' requests have numbers for ids.
  server.send(request_message("init", "initialize", LspServer::default_initialize_params()));
  ASSERT_TRUE(read_response(server, "init")) << server.standard_error();
  server.notify("initialized");
  const std::string uri = "file:///tmp/outline-heavy.R";
  open(server, uri, outline_heavy_document(40));
  session.params = {{"textDocument", {{"uri", uri}}}};
  // Asked again while the background work after the handshake changes the
  // database under it.
  for (int attempt = 0; attempt < 400; ++attempt) {
    const Json id = "settle-" + std::to_string(attempt);
    server.send(request_message(id, "textDocument/documentSymbol", session.params));
    auto answer = read_response(server, id);
    ASSERT_TRUE(answer.has_value()) << server.standard_error();
    session.answer = std::move(*answer);
    if (!is_content_modified(session.answer.json)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(session.answer.json.contains("result")) << session.answer.json.dump();
  ASSERT_GT(session.answer.body.size(), 16U * 1024) << "the answers are meant to be large";
}

// `requests` document-symbol requests with the ids 1 to `requests`.
std::string outline_burst(const OutlineSession &session, std::size_t requests) {
  std::string all;
  for (std::size_t n = 1; n <= requests; ++n) {
    all += frame(request_message(Json(n), "textDocument/documentSymbol", session.params).dump());
  }
  return all;
}

// A client that goes on sending requests with large answers while it reads
// nothing: once the answers waiting pass the server's limit, the server
// stops reading (the client's writes block) and its memory stays within
// the limit and a margin over its idle figure, instead of growing with
// every answer. Once the client reads, every request is answered exactly
// once, with its full answer.
TEST(ServerLoad, ClientThatSendsWithoutReadingHoldsTheServerBack) {
  OutlineSession session;
  start_outline_session(session);
  if (HasFatalFailure()) {
    return;
  }
  LspServer &server = *session.server;
  const Json symbols = session.answer.json["result"];
  const std::size_t answer_bytes = session.answer.body.size();
  const auto idle_kib = server.resident_kib();
  ASSERT_TRUE(idle_kib.has_value());

  // Answers worth six times the limit: a server that kept them all would
  // pass the memory bound below by twice the limit. The sanitizer builds,
  // which check no memory figure, send four times the limit, in less time.
  const std::size_t bursts = kAddressSanitizer || kThreadSanitizer ? 4 : 6;
  const std::size_t requests = bursts * kLimitBytes / answer_bytes;
  const std::string all = outline_burst(session, requests);
  std::string_view rest = all;
  rest.remove_prefix(server.send_some(rest, std::chrono::milliseconds(1000)));
  const bool held_back = !rest.empty();
  const long peak_kib = settled_resident_kib(server);

  server.start_reading();
  ASSERT_TRUE(server.send_raw(rest, kLoadTimeout)) << "the server stopped reading for good";
  const auto answered = [&](const std::vector<Received> &received) {
    std::size_t count = 0;
    for (const Received &message : received) {
      count += message.json.contains("id") && message.json["id"].is_number() ? 1 : 0;
    }
    return count >= requests;
  };
  ASSERT_TRUE(server.wait_until(answered, kLoadTimeout)) << server.standard_error();
  expect_still_answers(server);

  std::vector<std::size_t> times_answered(requests + 1, 0);
  std::size_t wrong = 0;
  for (const Received &message : server.received()) {
    if (!message.json.contains("id") || !message.json["id"].is_number()) {
      continue;
    }
    const auto id = message.json["id"].get<std::size_t>();
    ASSERT_TRUE(id >= 1 && id <= requests) << "an answer to an id never sent: " << id;
    ++times_answered[id];
    if (message.json.value("result", Json()) != symbols && ++wrong <= 3) {
      ADD_FAILURE() << "id " << id << ": " << message.body.substr(0, 200);
    }
  }
  for (std::size_t id = 1; id <= requests; ++id) {
    EXPECT_EQ(times_answered[id], 1U) << "id " << id;
  }
  EXPECT_TRUE(held_back) << "the server read " << requests << " requests with "
                         << requests * answer_bytes / 1024 << " KiB of answers, none of them read";
  // AddressSanitizer keeps freed memory in quarantine, and
  // ThreadSanitizer's shadow memory grows with what the server touches;
  // the plain build checks the figure: the limit, the answers of the
  // requests in flight, and room for the allocator, whose per-thread arenas
  // keep more of what they freed on a loaded machine.
  if (!kAddressSanitizer && !kThreadSanitizer) {
    EXPECT_LE(peak_kib, *idle_kib + kLimitBytes / 1024 + 96 * 1024)
        << "idle " << *idle_kib << " KiB, while the client did not read " << peak_kib << " KiB";
  }
  EXPECT_EQ(server.shutdown_and_exit(), 0) << server.exit_reason();
  EXPECT_EQ(server.standard_error(), "");
  EXPECT_EQ(server.framing_errors(), "");
}

// A client the server holds back still ends the session: its `shutdown`,
// written behind the burst, is answered after every request once it reads,
// and `exit` then ends the process cleanly; and
// when it goes away instead (both pipes closed), the process ends by itself.
TEST(ServerLoad, SessionEndsWhileTheServerHoldsTheClientBack) {
  for (const bool goes_away : {false, true}) {
    SCOPED_TRACE(goes_away ? "the client goes away" : "the client shuts the server down");
    OutlineSession session;
    start_outline_session(session);
    if (HasFatalFailure()) {
      return;
    }
    LspServer &server = *session.server;
    // Answers worth twice the limit: the server stops reading halfway.
    const std::size_t requests = 2 * kLimitBytes / session.answer.body.size();
    std::string all = outline_burst(session, requests);
    all += frame(request_message("bye", "shutdown", kNoParams).dump());
    std::string_view rest = all;
    rest.remove_prefix(server.send_some(rest, std::chrono::milliseconds(1000)));
    ASSERT_FALSE(rest.empty()) << "the server read everything without holding the client back";
    if (goes_away) {
      server.close_output();
      server.close_input();
      EXPECT_TRUE(server.wait_for_exit(kLoadTimeout).has_value()) << server.exit_reason();
      continue;
    }
    server.start_reading();
    ASSERT_TRUE(server.send_raw(rest, kLoadTimeout)) << "the server stopped reading for good";
    // `shutdown` is answered once every request before it is.
    const auto bye = server.wait_for_response("bye", kLoadTimeout);
    ASSERT_TRUE(bye.has_value()) << server.standard_error();
    EXPECT_EQ(bye->json, result_response("bye", nullptr));
    server.notify("exit", kNoParams);
    EXPECT_EQ(server.wait_for_exit(kLoadTimeout), 0) << server.exit_reason();
    const auto answers = server.responses_per_id();
    for (std::size_t id = 1; id <= requests; ++id) {
      const auto found = answers.find(std::to_string(id));
      ASSERT_TRUE(found != answers.end() && found->second == 1) << "id " << id;
    }
    EXPECT_EQ(server.standard_error(), "");
    EXPECT_EQ(server.framing_errors(), "");
  }
}

} // namespace
} // namespace orvex::testing
