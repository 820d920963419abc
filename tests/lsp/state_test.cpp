// The main loop's state and handlers, in-process: the dispatcher's answers,
// the in-flight map (cancellation, duplicates, sequence numbers, changed
// documents), the reply guard and the read-request fallback.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/log.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/runtime/task_pool.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {
namespace {

using transport::Message;
using transport::Response;

// The tests drive the handlers against a ServerState whose outgoing channels end in this struct,
// so what goes to the client, to the main loop and to the pool can be read back. A request goes in
// through `request`. An answer made through a ReplyGuard first becomes a queued ServerEvent and
// reaches the client only once `deliver_events` hands it to the handler. `sent` and `posted_a_job`
// consume what they read, so a check covers just what came since the previous one, and the order
// of calls matters.
struct Harness {
  ServerState state;
  runtime::Receiver<Message> client;
  runtime::Receiver<ServerEvent> events;
  /// The jobs posted to the pool, never run.
  runtime::Receiver<task_pool::PoolJob> jobs;

  // Senders go into the state and receivers stay here. `read_requests` is left as it is by
  // default, so requests meant for the database's owner find nobody and take the fallback that
  // answers null.
  Harness() {
    auto [client_sender, client_receiver] = runtime::channel<Message>();
    auto [events_sender, events_receiver] = runtime::channel<ServerEvent>();
    auto [jobs_sender, jobs_receiver] = runtime::channel<task_pool::PoolJob>();
    state.client = std::move(client_sender);
    state.events = std::move(events_sender);
    state.pool_jobs = std::move(jobs_sender);
    client = std::move(client_receiver);
    events = std::move(events_receiver);
    jobs = std::move(jobs_receiver);
  }

  // Whether a job was posted to the pool since the last call.
  bool posted_a_job() { return std::holds_alternative<task_pool::PoolJob>(jobs.try_recv()); }

  // What reached the client since the last call, as wire text.
  std::vector<std::string> sent() {
    // Returns an empty vector when nothing was sent, which the tests use to check that a step
    // stayed silent.
    std::vector<std::string> texts;
    for (;;) {
      auto message = client.try_recv();
      // Any result other than a message ends the drain, whether the queue is empty or closed.
      // Since `try_recv` does not wait, a missing answer shows up as a failed comparison and not
      // as a hang.
      if (!std::holds_alternative<Message>(message)) {
        return texts;
      }
      texts.push_back(transport::message_text(std::get<Message>(message)));
    }
  }

  // Hands every queued event to the main loop's handler.
  void deliver_events() {
    // The queue is asked again after each event, so an event that a handler queues while this runs
    // is delivered in the same call.
    for (;;) {
      auto event = events.try_recv();
      if (!std::holds_alternative<ServerEvent>(event)) {
        return;
      }
      handle_server_event(state, std::move(std::get<ServerEvent>(event)));
    }
  }

  void request(const std::string &method, Json params, RequestId id = RequestId(1)) {
    handle_request(state, transport::Request{std::move(id), method, std::move(params), true});
  }

  // The id is raw JSON and not a RequestId, so a test can send a number, a string or null, as a
  // client could on the wire.
  void cancel(Json id) {
    handle_notification(
        state, transport::Notification{"$/cancelRequest", Json{{"id", std::move(id)}}, true});
  }

  // The guard replies through `state.events`, so its answer stays invisible to `sent` until
  // `deliver_events` runs. `sequence` must come from the `track_request` call for this same id: a
  // reply carrying an older sequence is dropped.
  ReplyGuard guard_for(const RequestId &id, std::uint64_t sequence) {
    return ReplyGuard(state.events, id, sequence);
  }

  // Writes the map directly, without going through a notification handler, and replaces a document
  // already open under the same URI. The one-line text is long enough for the positions and the
  // range that the params below use.
  void open(const std::string &uri, std::int32_t version, DocumentKind kind) {
    state.documents.insert_or_assign(
        uri, OpenDocument{text::SharedTextBuffer(*text::TextBuffer::create("x <- 1\n")),
                          std::make_shared<DocumentOutline>(), version, kind});
  }
};

// The tests compare whole strings, so this relies on `dump` writing keys in sorted order without
// blanks: id 7 and a null result give {"id":7,"jsonrpc":"2.0","result":null}.
std::string result_text(const Json &id, const Json &result) {
  return Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", result}}.dump();
}

// The nested braces become a JSON object because each inner pair starts with a string. Sorted keys
// put "error" before "id", and "code" before "message" inside it.
std::string error_text(const Json &id, std::int64_t code, const std::string &message) {
  return Json{{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}}
      .dump();
}

// Kept as JSON so that it can be placed straight into params; code that needs the plain string
// calls `get<std::string>()`.
const Json kUri = "file:///w/a.R";
// Positions count from zero and the end is exclusive, so this covers just the first character of
// the first line.
const Json kRange =
    Json::parse(R"({"start":{"line":0,"character":0},"end":{"line":0,"character":1}})");

Json at_position() {
  return Json{{"textDocument", {{"uri", kUri}}}, {"position", {{"line", 0}, {"character", 0}}}};
}
Json whole_document() { return Json{{"textDocument", {{"uri", kUri}}}}; }
// Takes `base` by value, so calls can be nested to add several fields, and a key that is already
// there is overwritten.
Json with(Json base, const std::string &key, Json value) {
  base[key] = std::move(value);
  return base;
}

// Well-formed params for each of the dispatcher's methods, about kUri.
std::map<std::string, Json> well_formed_params() {
  // One item serves both the call hierarchy and the type hierarchy requests. The protocol wants
  // `selectionRange` to lie inside `range`, which equal ranges satisfy.
  const Json item = {
      {"name", "f"}, {"kind", 12}, {"uri", kUri}, {"range", kRange}, {"selectionRange", kRange}};
  const Json options = {{"tabSize", 2}, {"insertSpaces", true}};
  // A map keyed by method drops a second entry for the same key without a word; the size check in
  // the first test would then fail.
  return {
      {"textDocument/hover", at_position()},
      {"textDocument/signatureHelp", at_position()},
      {"textDocument/prepareCallHierarchy", at_position()},
      {"textDocument/rename", with(at_position(), "newName", "y")},
      {"textDocument/formatting", with(whole_document(), "options", options)},
      {"textDocument/rangeFormatting",
       with(with(whole_document(), "options", options), "range", kRange)},
      {"textDocument/foldingRange", whole_document()},
      {"textDocument/semanticTokens/full", whole_document()},
      {"textDocument/documentHighlight", at_position()},
      {"textDocument/documentSymbol", whole_document()},
      {"completionItem/resolve", {{"label", "mean"}}},
      {"callHierarchy/incomingCalls", {{"item", item}}},
      {"callHierarchy/outgoingCalls", {{"item", item}}},
      {"typeHierarchy/supertypes", {{"item", item}}},
      {"typeHierarchy/subtypes", {{"item", item}}},
      {"workspace/symbol", {{"query", ""}}},
      {"textDocument/completion", at_position()},
      {"textDocument/definition", at_position()},
      {"textDocument/references",
       with(at_position(), "context", Json{{"includeDeclaration", true}})},
      {"textDocument/inlayHint", with(whole_document(), "range", kRange)},
      {"textDocument/prepareTypeHierarchy", at_position()},
      {"workspace/willRenameFiles",
       {{"files", Json::array({{{"oldUri", kUri}, {"newUri", "file:///w/b.R"}}})}}},
      {"textDocument/codeAction", with(with(whole_document(), "range", kRange), "context",
                                       Json{{"diagnostics", Json::array()}})},
      {"textDocument/selectionRange", with(whole_document(), "positions", Json::array())},
      {"textDocument/prepareRename", at_position()},
      {"textDocument/documentColor", whole_document()},
      {"textDocument/colorPresentation",
       with(with(whole_document(), "range", kRange), "color",
            Json{{"red", 1}, {"green", 0}, {"blue", 0}, {"alpha", 1}})},
      {"textDocument/documentLink", whole_document()},
      {"textDocument/diagnostic", whole_document()},
  };
}

// Params that do not decode are refused before anything is posted or queued, so the error is in
// `sent` without delivering events.
TEST(DispatcherTest, EveryMethodAnswersItsOwnMessageForParamsThatDoNotDecode) {
  const auto params = well_formed_params();
  // A method added to the params above must be counted here as well.
  ASSERT_EQ(params.size(), 29U);
  for (const auto &[method, good] : params) {
    // The text comes from the protocol's own lookup, so this test ties each method to its message
    // without fixing the wording.
    const auto known = protocol::find_request_method(method);
    ASSERT_TRUE(known) << method;
    const std::string message(protocol::invalid_params_message(*known));
    // Null, an array and a string have the wrong shape altogether. The empty object has the right
    // one and fails only because a field is missing, so each method in the map must require at
    // least one.
    for (const Json &bad : {Json(), Json::array(), Json("x"), Json::object()}) {
      Harness harness;
      harness.request(method, bad, RequestId("q"));
      EXPECT_EQ(harness.sent(), (std::vector<std::string>{error_text("q", -32602, message)}))
          << method << " with " << bad.dump();
    }
  }
}

// Three paths are told apart: a job posted to the pool, a null that comes back as an event, and an
// answer sent at once. A new harness for each method keeps leftovers of one from satisfying the
// checks of the next.
TEST(DispatcherTest, WellFormedRequestsAnswerNullForADocumentThatIsNotOpen) {
  for (const auto &[method, params] : well_formed_params()) {
    Harness harness;
    harness.request(method, params, RequestId(7));
    // A resolve, the hierarchy item requests and the workspace symbols name
    // no document: their handlers are posted to the pool whatever is open.
    if (method == "completionItem/resolve" || method.starts_with("callHierarchy/") ||
        method.starts_with("typeHierarchy/") || method == "workspace/symbol") {
      // The posted job is never run, so the request has no answer yet and must still have its
      // entry in the in-flight map.
      EXPECT_TRUE(harness.sent().empty()) << method;
      EXPECT_TRUE(harness.posted_a_job()) << method;
      EXPECT_FALSE(harness.state.in_flight.empty()) << method;
      continue;
    }
    // A file rename goes through the database's owner, gone here, which
    // answers null through the reply path.
    if (method == "workspace/willRenameFiles") {
      EXPECT_TRUE(harness.sent().empty());
      // Delivering the event does two things: it sends the null and removes the request's entry.
      harness.deliver_events();
      EXPECT_EQ(harness.sent(), std::vector<std::string>{result_text(7, Json())});
      EXPECT_TRUE(harness.state.in_flight.empty());
      continue;
    }
    // A pull for a document that is not open gets an empty full report.
    const std::string expected =
        method == "textDocument/diagnostic"
            ? result_text(7, Json{{"kind", "full"}, {"items", Json::array()}})
            : result_text(7, Json());
    // These answers are sent directly by the dispatcher, with no job behind them and no entry left
    // in the in-flight map.
    EXPECT_EQ(harness.sent(), std::vector<std::string>{expected}) << method;
    EXPECT_FALSE(harness.posted_a_job()) << method;
    EXPECT_TRUE(harness.state.in_flight.empty()) << method;
  }
}

TEST(DispatcherTest, MethodsMatchExactlyAndOthersAreUnhandledAsReceived) {
  // Near misses of known names: another letter case, a blank at either end, a missing last letter,
  // a longer path. The last name holds a two-byte UTF-8 character, which must come back unchanged
  // in the message.
  for (const std::string method :
       {"textDocument/Hover", "textDocument/hover ", " textDocument/hover", "workspace/symbo",
        "textDocument/semanticTokens/range", "textDocument/semanticTokens/full/delta", "initialize",
        "shutdown2", "", "caf\xc3\xa9"}) {
    Harness harness;
    harness.request(method, at_position(), RequestId("m"));
    EXPECT_EQ(harness.sent(),
              (std::vector<std::string>{error_text("m", -32601, "unhandled method: " + method)}))
        << method;
  }
}

// The same method can go either way by document kind: inlay hints are null on R and routed on
// DESCRIPTION, while signature help is the reverse. Hover and completion are routed on both.
TEST(DispatcherTest, TheLookupOfEachMethodDecidesWhatAnOpenDocumentGets) {
  // Null at once, or its handler posted to the pool.
  enum class Outcome : std::uint8_t { Null, Routed };
  struct Case {
    std::string method;
    DocumentKind kind;
    Outcome outcome;
  };
  const Case cases[] = {
      {"textDocument/hover", DocumentKind::Description, Outcome::Routed},
      {"textDocument/completion", DocumentKind::Description, Outcome::Routed},
      {"textDocument/completion", DocumentKind::R, Outcome::Routed},
      {"textDocument/rename", DocumentKind::Description, Outcome::Null},
      {"textDocument/definition", DocumentKind::Description, Outcome::Null},
      {"textDocument/signatureHelp", DocumentKind::Description, Outcome::Null},
      {"textDocument/rangeFormatting", DocumentKind::Description, Outcome::Null},
      {"textDocument/hover", DocumentKind::R, Outcome::Routed},
      {"textDocument/signatureHelp", DocumentKind::R, Outcome::Routed},
      {"textDocument/inlayHint", DocumentKind::R, Outcome::Null},
      {"textDocument/inlayHint", DocumentKind::Description, Outcome::Routed},
      {"textDocument/codeAction", DocumentKind::Description, Outcome::Null},
  };
  const auto params = well_formed_params();
  for (const Case &test_case : cases) {
    Harness harness;
    harness.open(kUri.get<std::string>(), 1, test_case.kind);
    // Uses the default id 1, which the expected null below repeats. `at` throws if the table names
    // a method that has no params.
    harness.request(test_case.method, params.at(test_case.method));
    const std::string where =
        test_case.method + (test_case.kind == DocumentKind::R ? " on R" : " on DESCRIPTION");
    if (test_case.outcome == Outcome::Routed) {
      EXPECT_TRUE(harness.sent().empty()) << where;
      EXPECT_TRUE(harness.posted_a_job()) << where;
      continue;
    }
    EXPECT_EQ(harness.sent(), std::vector<std::string>{result_text(1, Json())}) << where;
    EXPECT_FALSE(harness.posted_a_job()) << where;
  }
  Harness harness;
  // This URI differs from kUri in one letter's case, "A.R" against "a.R", so a lookup that ignored
  // case would wrongly find the document.
  harness.open("file:///w/A.R", 1, DocumentKind::R);
  EXPECT_FALSE(r_document_snapshot(harness.state, kUri.get<std::string>()))
      << "URIs compare byte for byte";
  // Shows that the document is open under its exact URI, so the miss above comes from the
  // comparison and not from a failed setup.
  EXPECT_TRUE(document_snapshot(harness.state, "file:///w/A.R"));
}

TEST(InFlightTest, CancellingARequestInFlightAnswersItOnceAndDropsItsLateReply) {
  Harness harness;
  // With `nullopt` the request is tied to no document, so edits and closes cannot affect its
  // answer.
  const auto sequence = track_request(harness.state, RequestId(7), std::nullopt);
  ASSERT_TRUE(sequence);
  ReplyGuard job = harness.guard_for(RequestId(7), *sequence);
  // Number and string ids are different keys. If they were compared as text, this cancel would end
  // request 7 too early.
  harness.cancel("7");
  EXPECT_TRUE(harness.sent().empty()) << "the string \"7\" is another id";
  harness.cancel(7);
  EXPECT_EQ(harness.sent(), std::vector<std::string>{error_text(7, -32800, "request cancelled")});
  // The first cancel removed the entry, so a repeat finds nothing, just like an unknown id or a
  // null one. A cancel is a notification, so none of these gets an answer.
  harness.cancel(7);
  harness.cancel(8);
  harness.cancel(Json());
  EXPECT_TRUE(harness.sent().empty());
  // The job does not know of the cancel and replies as usual. The event handler finds no entry for
  // the id and drops the reply; otherwise the client would get two answers to one request.
  job.send_result("late");
  harness.deliver_events();
  EXPECT_TRUE(harness.sent().empty());
}

// Once a request is cancelled its id is free again, while its job may still be running. The
// sequence number tells the two uses of the id apart.
TEST(InFlightTest, ALateReplyMadeForAnEarlierRequestWithTheSameIdIsDropped) {
  Harness harness;
  const auto first = track_request(harness.state, RequestId("r"), std::nullopt);
  ReplyGuard first_job = harness.guard_for(RequestId("r"), *first);
  harness.cancel("r");
  // Drains the answer to the cancel, so that the checks below start from nothing.
  harness.sent();
  const auto second = track_request(harness.state, RequestId("r"), std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  ReplyGuard second_job = harness.guard_for(RequestId("r"), *second);
  // An entry for "r" exists when this arrives, but with the second sequence. Matching on the id
  // alone would send the first job's result as the answer to the second request.
  first_job.send_result("from the first");
  harness.deliver_events();
  EXPECT_TRUE(harness.sent().empty());
  EXPECT_TRUE(harness.state.in_flight.contains(RequestId("r"))) << "the second keeps its entry";
  second_job.send_result("from the second");
  harness.deliver_events();
  EXPECT_EQ(harness.sent(), std::vector<std::string>{result_text("r", "from the second")});
}

TEST(InFlightTest, ADuplicateIdInFlightIsRefusedAndTheFirstRequestKeepsItsEntry) {
  Harness harness;
  const auto first = track_request(harness.state, RequestId(3), std::nullopt);
  ASSERT_TRUE(first);
  // `track_request` sends the error itself and returns no sequence, so the caller has nothing to
  // build a guard from and must stop there.
  EXPECT_FALSE(track_request(harness.state, RequestId(3), std::nullopt));
  EXPECT_EQ(harness.sent(),
            std::vector<std::string>{error_text(3, -32600, "duplicate request id")});
  EXPECT_TRUE(track_request(harness.state, RequestId("3"), std::nullopt)) << "another id";
  // The temporary guard is destroyed at the end of this statement. Having replied, it adds no
  // internal error, so the check below sees a single answer.
  harness.guard_for(RequestId(3), *first).send_result(1);
  harness.deliver_events();
  EXPECT_EQ(harness.sent(), std::vector<std::string>{result_text(3, 1)});
}

// The document changes after the request is tracked and before its reply is delivered. A tracked
// document must still be open at the same revision, or the result is replaced by an error, since
// its positions may no longer fit the text.
TEST(InFlightTest, AReplyForADocumentClosedOrChangedSinceBecomesContentModified) {
  struct Case {
    std::string name;
    // Whether the request is tied to the document; if not, the result goes out whatever happened
    // to it.
    bool tracked_document;
    // The document at the reply: its version and revision; none: closed.
    std::optional<std::pair<std::int32_t, std::uint64_t>> at_reply;
    bool modified;
  };
  // The revision decides, not the version. A document reopened with version 4 again has revision 9
  // against the tracked 7, so its reply counts as modified although the versions agree.
  const Case cases[] = {
      {"unchanged", true, std::pair(4, 7U), false},
      {"edited", true, std::pair(5, 8U), true},
      {"reopened with the same version", true, std::pair(4, 9U), true},
      {"a version that goes back", true, std::pair(3, 8U), true},
      {"closed", true, std::nullopt, true},
      {"tracked without a document, edited", false, std::pair(5, 8U), false},
      {"tracked without a document, closed", false, std::nullopt, false},
  };
  const std::string uri = kUri.get<std::string>();
  for (const Case &test_case : cases) {
    Harness harness;
    harness.open(uri, 4, DocumentKind::R);
    // `open` does not set a revision, so it is set here to the 7 that the request is tracked with.
    harness.state.documents.at(uri).revision = 7;
    std::optional<TrackedDocument> document;
    if (test_case.tracked_document) {
      document = TrackedDocument{uri, 7};
    }
    const auto sequence = track_request(harness.state, RequestId(1), document);
    ReplyGuard job = harness.guard_for(RequestId(1), *sequence);
    if (test_case.at_reply) {
      OpenDocument &open = harness.state.documents.at(uri);
      // Changes both fields in place, as an edit would, without running the edit handler.
      std::tie(open.version, open.revision) = *test_case.at_reply;
    } else {
      harness.state.documents.erase(uri);
    }
    job.send_result(Json::array({1, 2}));
    harness.deliver_events();
    const std::string expected = test_case.modified ? error_text(1, -32801, "content modified")
                                                    : result_text(1, Json::array({1, 2}));
    EXPECT_EQ(harness.sent(), std::vector<std::string>{expected}) << test_case.name;
    // The entry goes in both cases: an error for modified content is a final answer too.
    EXPECT_TRUE(harness.state.in_flight.empty()) << test_case.name;
  }
}

TEST(ReplyGuardTest, AJobThatEndsOrThrowsWithoutReplyingAnswersInternalErrorOnce) {
  Harness harness;
  // Request 1 ends without a reply, request 2 throws on a pool worker, and request 3 replies after
  // its guard was moved.
  const auto quiet = track_request(harness.state, RequestId(1), std::nullopt);
  const auto failing = track_request(harness.state, RequestId(2), std::nullopt);
  const auto moved = track_request(harness.state, RequestId(3), std::nullopt);
  { ReplyGuard job = harness.guard_for(RequestId(1), *quiet); }
  {
    ReplyGuard first = harness.guard_for(RequestId(3), *moved);
    // Both guards are destroyed at the end of the block. The one moved from must stay silent, or
    // request 3 would get an internal error besides its result.
    ReplyGuard second = std::move(first);
    second.send_result("once");
  }
  log::install(log::Filter::parse("orvex::lsp=error"), log::Style::Never);
  ::testing::internal::CaptureStderr();
  {
    task_pool::TaskPool pool("orvex-test-job", 1);
    // The closure owns the guard, so the guard goes away with the job after the throw and answers
    // from its destructor. A false value from `send` means that the job was accepted.
    EXPECT_FALSE(pool.sender().send([guard = harness.guard_for(RequestId(2), *failing)]() mutable {
      throw std::runtime_error("job failed");
    }));
    // Waits for the worker, so that its log line and its reply are both complete before they are
    // read.
    pool.join();
  }
  const std::string logged = ::testing::internal::GetCapturedStderr();
  log::install(log::Filter::parse("off"), log::Style::Never);
  harness.deliver_events();
  // Replies keep the order in which they were queued: the guard of 1 died first, then 3 replied,
  // then the pool ran 2. The outer parentheses keep the macro from splitting the list at its
  // commas.
  EXPECT_EQ(harness.sent(), (std::vector<std::string>{error_text(1, -32603, "internal error"),
                                                      result_text(3, "once"),
                                                      error_text(2, -32603, "internal error")}));
  EXPECT_NE(logged.find("LSP task pool worker caught panic: job failed"), std::string::npos);
}

TEST(ReplyGuardTest, AHandlerThatThrowsOnTheMainThreadIsAnsweredOnceAndLogged) {
  Harness harness;
  log::install(log::Filter::parse("orvex::lsp=error"), log::Style::Never);
  ::testing::internal::CaptureStderr();
  // Lives outside the handler, so the throw does not destroy the guard. The internal error for
  // request 9 must therefore come from `run_request_guarded` and not from the guard's destructor.
  std::optional<ReplyGuard> started;
  run_request_guarded(harness.state, RequestId(9), [&] {
    const auto sequence = track_request(harness.state, RequestId(9), std::nullopt);
    started.emplace(harness.guard_for(RequestId(9), *sequence));
    throw std::runtime_error("handler failed");
  });
  // A handler that answered before it failed is not answered again.
  run_request_guarded(harness.state, RequestId(10), [&] {
    send_response(harness.state, Response::result(RequestId(10), Json()));
    // An int carries no message, so the log has to fall back on a placeholder text.
    throw 1;
  });
  const std::string logged = ::testing::internal::GetCapturedStderr();
  log::install(log::Filter::parse("off"), log::Style::Never);
  // Request 9 was already answered with the internal error, so this reply must be dropped on
  // delivery.
  started->send_result("too late");
  harness.deliver_events();
  EXPECT_EQ(harness.sent(), (std::vector<std::string>{error_text(9, -32603, "internal error"),
                                                      result_text(10, Json())}));
  EXPECT_NE(
      logged.find(
          "ERROR orvex::lsp::lint_thread: lint thread caught panic in request: handler failed"),
      std::string::npos)
      << logged;
  EXPECT_NE(logged.find("ERROR orvex::lsp::lint_thread: lint thread caught panic in request: "
                        "<non-string panic payload>"),
            std::string::npos)
      << logged;
}

TEST(ReadRequestTest, ARequestForALintThreadThatHasEndedIsAnsweredNull) {
  Harness harness;
  auto [read_sender, read_receiver] = runtime::channel<ReadRequest>();
  // Gives up the only receiver, so a send on this channel fails as it would after the thread has
  // ended.
  read_receiver.release();
  harness.state.read_requests = std::move(read_sender);
  const std::string uri = kUri.get<std::string>();
  // With the document open, and of the R kind, the null cannot be the dispatcher's answer for a
  // document that is not open.
  harness.open(uri, 2, DocumentKind::R);
  // A rename needs every open text, so it goes through the owner.
  harness.request("textDocument/rename",
                  {{"textDocument", {{"uri", uri}}},
                   {"position", {{"line", 0}, {"character", 0}}},
                   {"newName", "y"}},
                  RequestId(4));
  // The null comes back as an event, so without this call nothing would have reached the client.
  harness.deliver_events();
  EXPECT_EQ(harness.sent(), std::vector<std::string>{result_text(4, Json())});
}

} // namespace
} // namespace orvex::lsp::state
