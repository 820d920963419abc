// Diagnostics on the main loop: result ids, acceptance of lint results by
// revision, publication to push clients, pulls answered from the cache or
// parked until the next result, cancellation and close of parked pulls,
// and the refreshes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/lsp/state/state.hpp"
#include "tests/lsp/owner_side.hpp"

namespace orvex::lsp::state {
namespace {

using transport::Message;

// The document that `change`, `close` and `result` of the harness work on. Another URI can be
// opened or pulled, but gets no result through the harness.
constexpr std::string_view kUri = "file:///nowhere/pkg/R/a.R";

// Spans one character. Severity, code and source are fixed, so two of these differ by position and
// message alone, which is what the result id tests vary.
protocol::Diagnostic diagnostic(std::uint32_t line, std::uint32_t character, std::string message) {
  protocol::Diagnostic out;
  out.range = protocol::Range{{line, character}, {line, character + 1}};
  out.severity = 2;
  out.code = protocol::NumberOrString(std::string("equals-na"));
  out.source = "orvex";
  out.message = std::move(message);
  return out;
}

// A server state whose two outgoing channels end in the harness. No lint runs: requests pile up in
// `lints`, and a test plays the linter's part by calling `result` or by handing in an event. Calls
// into the state run on the test's own thread, so their messages can be read right after them.
struct Harness {
  ServerState state;
  runtime::Receiver<Message> client;
  runtime::Receiver<LintRequest> lints;

  explicit Harness(bool pull, bool refresh = false, bool inlay = false) {
    auto [client_sender, client_receiver] = runtime::channel<Message>();
    auto [lint_sender, lint_receiver] = runtime::channel<LintRequest>();
    state.client = std::move(client_sender);
    state.lint_requests = std::move(lint_sender);
    client = std::move(client_receiver);
    lints = std::move(lint_receiver);
    // Set before a document is opened, since these flags decide whether a result is published or
    // waits for a pull, and which refresh requests go out.
    state.client_flags.pull_diagnostics = pull;
    state.client_flags.diagnostic_refresh = refresh;
    state.client_flags.inlay_hint_refresh = inlay;
  }

  // Opening a URI that is already open counts as a reopen: the document gets a new revision even
  // when the version stays the same.
  void open(std::string_view uri = kUri, std::int32_t version = 1) {
    did_open(state,
             Json{{"textDocument",
                   {{"uri", uri}, {"languageId", "r"}, {"version", version}, {"text", "x\n"}}}});
  }
  // The change carries no range, so by the protocol it replaces the whole text.
  void change(std::int32_t version) {
    did_change(state, Json{{"textDocument", {{"uri", kUri}, {"version", version}}},
                           {"contentChanges", Json::array({{{"text", "y\n"}}})}});
  }
  void close() { did_close(state, Json{{"textDocument", {{"uri", kUri}}}}); }
  void pull(Json id, std::optional<std::string> previous = std::nullopt,
            std::string_view uri = kUri) {
    Json params{{"textDocument", {{"uri", uri}}}};
    // Without a previous id the member is left out altogether, not sent as null.
    if (previous) {
      params["previousResultId"] = *previous;
    }
    handle_request(state, transport::Request{*RequestId::from_json(id), "textDocument/diagnostic",
                                             std::move(params), true});
  }
  // A cancellation is a notification and has no answer of its own; what a test sees is the error
  // sent for the cancelled request.
  void cancel(Json id) {
    handle_notification(
        state, transport::Notification{"$/cancelRequest", Json{{"id", std::move(id)}}, true});
  }

  // A lint result for the document's text at `revision` (its current one
  // when none is given).
  void result(std::vector<protocol::Diagnostic> diagnostics,
              std::optional<std::uint64_t> revision = std::nullopt) {
    // The document must be open, as `at` throws otherwise. For a closed one the event has to be
    // built by hand.
    const OpenDocument &document = state.documents.at(std::string(kUri));
    // Just the revision can be made old here. Version and text are those the document has now, so
    // when such a result is turned away, the revision is the reason.
    handle_server_event(
        state, LintResult{std::string(kUri), revision.value_or(document.revision), document.version,
                          std::make_shared<const std::vector<protocol::Diagnostic>>(
                              std::move(diagnostics)),
                          std::make_shared<const linter::Diagnostics>(), document.text.shared()});
  }

  // What reached the client since the last call, as JSON.
  std::vector<Json> sent() {
    // Empties the queue, so each call returns what came since the one before. Messages are written
    // out and parsed again, which compares what the client would read and not the server's own
    // types.
    std::vector<Json> out;
    for (;;) {
      auto message = client.try_recv();
      if (!std::holds_alternative<Message>(message)) {
        return out;
      }
      out.push_back(Json::parse(transport::message_text(std::get<Message>(message))));
    }
  }
  std::size_t lints_sent() {
    std::size_t count = 0;
    // `request` points into `next`, so it has to be used up before the loop step assigns `next`
    // again. The loop drains the queue, and the count covers the time since the last call.
    for (auto next = lints.try_recv(); auto *request = std::get_if<LintRequest>(&next);
         next = lints.try_recv()) {
      (void)testing_support::taken(std::move(*request));
      ++count;
    }
    return count;
  }
};

// A report without an id leaves the member out; that is the form expected for documents that are
// not open or are being closed.
Json full(const Json &id, std::optional<std::string> result_id, Json items) {
  Json report{{"kind", "full"}, {"items", std::move(items)}};
  if (result_id) {
    report["resultId"] = *result_id;
  }
  return Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(report)}};
}
Json unchanged(const Json &id, const std::string &result_id) {
  return Json{
      {"id", id}, {"jsonrpc", "2.0"}, {"result", {{"kind", "unchanged"}, {"resultId", result_id}}}};
}
Json error(const Json &id, int code, const std::string &message) {
  return Json{{"id", id}, {"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", message}}}};
}
// The version is left out when none is given, which is what a close is expected to send.
Json publish(std::optional<std::int32_t> version, Json diagnostics) {
  Json params{{"uri", kUri}, {"diagnostics", std::move(diagnostics)}};
  if (version) {
    params["version"] = *version;
  }
  return Json{{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", std::move(params)}};
}
std::string id_of(const std::vector<protocol::Diagnostic> &list) {
  return diagnostics_result_id(protocol::encode(list));
}

TEST(ResultIdTest, HashesTheListAsTheClientReceivesIt) {
  // A fixed value, so that a change to the hash or to how an empty list is written shows up here.
  EXPECT_EQ(diagnostics_result_id(Json::array()), "68905a04a683c9ec");
  const std::vector<protocol::Diagnostic> one{diagnostic(0, 3, "a")};
  // Two lists built separately with equal content share an id: it depends on the content, not on
  // the object.
  EXPECT_EQ(id_of(one), id_of({diagnostic(0, 3, "a")}));
  // The same bytes on another line (a line break moved): another id.
  EXPECT_NE(id_of(one), id_of({diagnostic(1, 3, "a")}));
  EXPECT_NE(id_of(one), id_of({diagnostic(0, 3, "b")}));
  // Invalid UTF-8 is hashed as the U+FFFD the client receives, not as
  // nothing: two such texts that differ elsewhere keep apart.
  EXPECT_EQ(id_of({diagnostic(0, 0, "x\xff")}), id_of({diagnostic(0, 0, "x\xef\xbf\xbd")}));
  EXPECT_NE(id_of({diagnostic(0, 0, "x\xff")}), id_of({diagnostic(0, 0, "y\xff")}));
  EXPECT_EQ(id_of(one).size(), 16U);
}

TEST(PushDiagnosticsTest, AcceptedByRevisionAndPublishedWithTheClientsVersion) {
  // Each case is one thing that can happen between the request for a lint and the arrival of its
  // result.
  struct Case {
    std::string name;
    // Applied after the document was opened at version 1 and before the
    // result for the revision of that open arrives.
    std::function<void(Harness &)> between;
    bool published;
  };
  const std::vector<Case> cases{
      {"current", [](Harness &) {}, true},
      {"edited since", [](Harness &h) { h.change(2); }, false},
      {"reopened with the same version", [](Harness &h) { h.open(kUri, 1); }, false},
      {"closed", [](Harness &h) { h.close(); }, false},
  };
  for (const Case &test_case : cases) {
    Harness harness(false);
    harness.open();
    // Taken before `between` runs, so the result below belongs to the text as first opened. The
    // version could not tell this: the reopened document has version 1 again, and just its
    // revision differs.
    const std::uint64_t revision = harness.state.documents.at(std::string(kUri)).revision;
    test_case.between(harness);
    (void)harness.sent();
    // After a close there is no document for `result` to read from, so that case builds the late
    // event itself.
    if (harness.state.documents.contains(std::string(kUri))) {
      harness.result({diagnostic(0, 0, "a")}, revision);
    } else {
      handle_server_event(harness.state,
                          LintResult{std::string(kUri), revision, 1,
                                     std::make_shared<const std::vector<protocol::Diagnostic>>(),
                                     std::make_shared<const linter::Diagnostics>(),
                                     text::SharedTextBuffer(*text::TextBuffer::create("x\n"))});
    }
    const std::vector<Json> sent = harness.sent();
    if (test_case.published) {
      EXPECT_EQ(sent,
                std::vector<Json>{publish(1, protocol::encode(std::vector{diagnostic(0, 0, "a")}))})
          << test_case.name;
    } else {
      EXPECT_TRUE(sent.empty()) << test_case.name;
    }
    // A result that is turned away must not reach the cache either, or a later reader would get
    // findings for a text that is gone.
    EXPECT_EQ(harness.state.lint_results.contains(std::string(kUri)), test_case.published)
        << test_case.name;
  }

  // An empty result is published as an empty list with its version; a
  // close publishes an empty list without one.
  Harness harness(false);
  // Opened at 7 and not at the default 1, which shows that the published version is the client's
  // own number.
  harness.open(kUri, 7);
  harness.result({});
  harness.close();
  EXPECT_EQ(harness.sent(),
            (std::vector<Json>{publish(7, Json::array()), publish(std::nullopt, Json::array())}));
}

TEST(PullDiagnosticsTest, PullsAreAnsweredFromTheCacheOrParkedUntilTheResult) {
  Harness harness(true);
  // Not open: an empty full report, nothing parked or linted.
  harness.pull(1, std::nullopt, "file:///nowhere/other.R");
  EXPECT_EQ(harness.sent(), std::vector<Json>{full(1, std::nullopt, Json::array())});

  harness.open();
  // Opening asks for a lint by itself, before a pull arrives.
  EXPECT_EQ(harness.lints_sent(), 1U);
  const std::vector<protocol::Diagnostic> list{diagnostic(0, 0, "a")};
  // The id depends on the list alone, so it can be computed before the server has seen a result,
  // and the first pull can already name it as its previous id.
  const std::string id = id_of(list);
  // Two early pulls park; one lint is asked for them.
  harness.pull(2, id);
  harness.pull("s", std::nullopt);
  EXPECT_TRUE(harness.sent().empty());
  EXPECT_EQ(harness.lints_sent(), 1U);
  // A result for an older text answers nobody.
  harness.change(2);
  (void)harness.lints_sent();
  harness.result(list, 1);
  EXPECT_TRUE(harness.sent().empty());
  harness.result(list);
  // One result answers both parked pulls, in the order they came. The first named the id that this
  // list has and gets `unchanged`; the second named none and gets the full list.
  EXPECT_EQ(harness.sent(),
            (std::vector<Json>{unchanged(2, id), full("s", id, protocol::encode(list))}));
  EXPECT_TRUE(harness.state.in_flight.empty());

  // From the cache: equal id, none, another case, another id.
  struct Case {
    std::optional<std::string> previous;
    bool unchanged;
  };
  // Ids are compared as exact strings, so the same digits in upper case count as another id and
  // bring the full report.
  std::string upper = id;
  for (char &c : upper) {
    // The cast to `unsigned char` is needed because `toupper` is undefined for negative values,
    // which a plain `char` may hold.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const Case cases[] = {{id, true}, {std::nullopt, false}, {upper, false}, {"0", false}};
  for (const Case &test_case : cases) {
    harness.pull(9, test_case.previous);
    EXPECT_EQ(harness.sent(),
              std::vector<Json>{test_case.unchanged ? unchanged(9, id)
                                                    : full(9, id, protocol::encode(list))})
        << test_case.previous.value_or("none");
  }
  EXPECT_EQ(harness.lints_sent(), 0U) << "a current pull asks nothing of the database owner";
}

TEST(PullDiagnosticsTest, AParkedPullIsCancelledClosedOrFailedOnce) {
  Harness harness(true);
  harness.open();
  harness.pull(1);
  harness.pull(2);
  harness.pull(3);
  harness.cancel(1);
  harness.cancel(1);
  // The second cancel finds nothing parked and stays silent, so request 1 gets exactly one answer.
  // The code is the protocol's number for a cancelled request.
  EXPECT_EQ(harness.sent(), std::vector<Json>{error(1, -32800, "request cancelled")});

  // A failed lint of the current text answers the rest with an error.
  const std::uint64_t revision = harness.state.documents.at(std::string(kUri)).revision;
  // A failure for an earlier revision says nothing about the current text, so the pulls stay
  // parked.
  handle_server_event(harness.state, LintFailed{std::string(kUri), revision - 1, "old"});
  EXPECT_TRUE(harness.sent().empty());
  handle_server_event(harness.state, LintFailed{std::string(kUri), revision, "boom"});
  // Requests 2 and 3 are answered in the order they were parked, and 1 is not answered again. The
  // code is the JSON-RPC number for an internal error.
  EXPECT_EQ(harness.sent(), (std::vector<Json>{error(2, -32603, "lint failed: boom"),
                                               error(3, -32603, "lint failed: boom")}));

  // Closing answers parked pulls in order with empty reports; a pull client
  // is published nothing.
  harness.pull(4);
  harness.pull(5);
  // Cancelled before the close, and its error is thrown away with the next line, so what follows
  // the close can be checked alone: just request 5 is still owed an answer.
  harness.cancel(4);
  (void)harness.sent();
  harness.close();
  EXPECT_EQ(harness.sent(), std::vector<Json>{full(5, std::nullopt, Json::array())});
  // Both records have to be empty. An entry left in either would stand for a request that was
  // already answered.
  EXPECT_TRUE(harness.state.in_flight.empty());
  EXPECT_TRUE(harness.state.pending_pulls.empty());
}

TEST(RefreshTest, PullClientsAreAskedToPullOrRelintedPushClientsRelinted) {
  struct Case {
    std::string name;
    bool pull;
    bool diagnostic_refresh;
    bool inlay_refresh;
    std::vector<std::string> requests;
    // Two documents are open in every case, so a relint counts 2 and a refresh sent to the client
    // in its place counts 0.
    std::size_t lints;
  };
  const Case cases[] = {
      {"push", false, false, false, {}, 2},
      {"push with inlay refresh", false, true, true, {"workspace/inlayHint/refresh"}, 2},
      {"pull with refresh", true, true, false, {"workspace/diagnostic/refresh"}, 0},
      {"pull with both",
       true,
       true,
       true,
       {"workspace/inlayHint/refresh", "workspace/diagnostic/refresh"},
       0},
      {"pull without refresh support", true, false, false, {}, 2},
  };
  for (const Case &test_case : cases) {
    Harness harness(test_case.pull, test_case.diagnostic_refresh, test_case.inlay_refresh);
    // Starting away from zero shows that the ids of the server's requests follow this counter.
    harness.state.next_request_id = 3;
    harness.open();
    harness.open("file:///nowhere/pkg/R/b.R");
    // Fills the cache for `a.R`, so that the last check of the loop can tell whether the refresh
    // emptied it.
    harness.result({});
    (void)harness.sent();
    (void)harness.lints_sent();
    handle_server_event(harness.state, DiagnosticRefresh{});
    std::vector<Json> expected;
    // The counter is raised before it is used: from 3, the first request gets id 4, and the case
    // with both refreshes ends at 5. The server's counter must end at the same number.
    std::int32_t next_id = 3;
    for (const std::string &method : test_case.requests) {
      expected.push_back(Json{{"id", ++next_id}, {"jsonrpc", "2.0"}, {"method", method}});
    }
    // The order counts: the inlay hint refresh goes out before the diagnostic one. A push client
    // is not sent the diagnostic refresh even when it supports it, because it does not pull; its
    // documents are linted again.
    EXPECT_EQ(harness.sent(), expected) << test_case.name;
    EXPECT_EQ(harness.state.next_request_id, next_id) << test_case.name;
    EXPECT_EQ(harness.lints_sent(), test_case.lints) << test_case.name;
    // A pull client's cache goes, so its next pull waits for a new result.
    EXPECT_EQ(harness.state.lint_results.contains(std::string(kUri)), !test_case.pull)
        << test_case.name;
  }
}

} // namespace
} // namespace orvex::lsp::state
