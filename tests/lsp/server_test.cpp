// The server in-process on pipes: the handshake, the shutdown and the ways
// a run ends, seen as the editor sees them.
#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/version.hpp"
#include "src/lsp/server.hpp"
#include "src/lsp/transport/framing.hpp"
#include "tests/support/memory_source.hpp"
#include "tests/support/server_capabilities.hpp"

namespace orvex::lsp::server {
namespace {

using transport::Json;

// The length counts the bytes of the body, without the header, and the empty line ends the header.
std::string framed(const std::string &body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string request(const Json &id, const std::string &method, const Json &params = Json()) {
  Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  // Null params leave the member out altogether, so `request(3, "textDocument/hover")` is a
  // request without params, not one whose params are null.
  if (!params.is_null()) {
    message["params"] = params;
  }
  return framed(message.dump());
}

std::string notification(const std::string &method) {
  return framed(Json{{"jsonrpc", "2.0"}, {"method", method}}.dump());
}

// Uses id 1, which initialize_answer() expects back. Its params name no position encodings, so
// sessions that open with it are answered with utf-16.
const std::string kInitialize = request(1, "initialize", Json::object());
const std::string kInitialized = notification("initialized");

struct Session {
  // Only a starting value, since Result needs one; run_session() overwrites it with what the run
  // returned.
  Result<Stop> outcome = Stop::Clean;
  std::vector<Json> answers;
};

// Writes all of `bytes` to `fd`, as far as the reader takes them.
void write_all(int fd, const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take fewer bytes than offered, so each round goes on from `done`. An error or a
    // count of 0 ends the loop quietly, and the rest of the bytes is dropped.
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count <= 0) {
      break;
    }
    done += static_cast<std::size_t>(count);
  }
}

// Runs the server on `input`; with `keep_open` the input stays open until
// the run has ended, as a silent client would keep it.
Session run_session(const std::string &input, Options options = {}, bool keep_open = false) {
  // The server reads in[0] and writes out[1]; the test plays the editor on the other two ends,
  // in[1] and out[0].
  int in[2];
  int out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  // Writing needs its own thread because a pipe holds a limited amount: a long input would block
  // here before run_on() had started to read it.
  std::thread feeder([&] {
    write_all(in[1], input);
    // Closing the write end is what the server sees as the end of its input, after the last byte
    // has been read.
    if (!keep_open) {
      ::close(in[1]);
    }
  });
  std::string output;
  // Drains the output while the server runs, so that the server does not stall on a full pipe. The
  // loop ends when read() returns 0, which needs the write end to be closed.
  std::thread collector([&] {
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(out[0], buffer, sizeof buffer)) > 0) {
      output.append(buffer, static_cast<std::size_t>(count));
    }
  });
  // These two values replace whatever the caller passed; the rest of `options`, such as the exit
  // timeout, is kept.
  options.pool_threads = 2;
  options.wait_for_output = true;
  Session session;
  session.outcome = run_on(in[0], out[1], options);
  // Joined before in[1] is closed below, so the descriptor is not closed while the feeder still
  // writes to it.
  feeder.join();
  if (keep_open) {
    ::close(in[1]);
  }
  ::close(out[1]);
  // Must come after out[1] is closed, or the collector would wait in read() for ever. Once it is
  // joined, `output` can be read here without a race.
  collector.join();
  ::close(out[0]);
  // The read end of the input stays open on purpose: after a failed run the
  // reader thread is left to itself and may still be reading it.
  if (session.outcome) {
    ::close(in[0]);
  }
  testing::MemorySource source(output);
  transport::FrameReader frames(source);
  while (auto frame = frames.next()) {
    // The server's output has to be well framed JSON: std::get throws on a frame that is not a
    // body, and parse() throws on a bad body, and either one fails the test.
    session.answers.push_back(Json::parse(std::get<std::string>(*frame)));
  }
  return session;
}

// The id is null where the message had none that could be read, as for a body that does not parse.
Json error_answer(const Json &id, std::int64_t code, const std::string &message) {
  return Json{{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

// A null result is still a member of the answer, so an answer that leaves out `result` does not
// compare equal.
Json result_answer(const Json &id, const Json &result) {
  return Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", result}};
}

Json initialize_answer(const std::string &encoding) {
  return result_answer(1, {{"capabilities", testing::expected_capabilities(encoding)},
                           {"serverInfo", {{"name", "orvex"}, {"version", kVersion}}}});
}

TEST(ServerTest, AFullSessionAnswersInOrderAndEndsCleanly) {
  // Offers utf-16 first and utf-8 second. The answer expected below is utf-8, so the client's
  // order does not decide the choice.
  const Json utf8_client = {
      {"capabilities", {{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}}}};
  // One message of each sort: a hover on a document that was never opened gives null, a hover
  // without params gives -32602, and the one-byte body `{` gives -32700 with a null id. The
  // session goes on after each of them.
  const Session session =
      run_session(request(1, "initialize", utf8_client) + kInitialized +
                  request("h", "textDocument/hover",
                          {{"textDocument", {{"uri", "file:///a.R"}}},
                           {"position", {{"line", 0}, {"character", 0}}}}) +
                  request(3, "textDocument/hover") + notification("$/cancelRequest") +
                  "Content-Length: 1\r\n\r\n{" + request(4, "shutdown") + notification("exit"));
  ASSERT_TRUE(session.outcome) << session.outcome.error().to_string();
  EXPECT_EQ(*session.outcome, Stop::Clean);
  // Comparing the whole list fixes the order and the number of the answers, so a reply to
  // `$/cancelRequest` or another notification would fail it too. The string id "h" comes back as a
  // string.
  EXPECT_EQ(
      session.answers,
      (std::vector<Json>{initialize_answer("utf-8"), result_answer("h", Json()),
                         error_answer(3, -32602, "invalid hover params"),
                         error_answer(Json(), -32700, "parse error"), result_answer(4, Json())}));
}

TEST(ServerTest, BeforeInitializeRequestsAreRefusedAndTheWaitGoesOn) {
  // Four kinds of input while the server waits: the hover is refused with -32002, the didOpen is
  // dropped without an answer, `[]` parses but is no message and gives -32600, and then initialize
  // is accepted as usual. The refusal quotes the request with sorted keys, so "a" stands before
  // "b" there although it was sent after it.
  const Session session =
      run_session(request(5, "textDocument/hover", {{"b", 1}, {"a", 2}}) +
                  notification("textDocument/didOpen") + framed("[]") + kInitialize + kInitialized +
                  request(6, "shutdown") + notification("exit"));
  ASSERT_TRUE(session.outcome);
  EXPECT_EQ(
      session.answers,
      (std::vector<Json>{error_answer(5, -32002,
                                      R"(expected initialize request, got {"id":5,"jsonrpc":"2.0",)"
                                      R"("method":"textDocument/hover","params":{"a":2,"b":1}})"),
                         error_answer(Json(), -32600, "invalid request"),
                         initialize_answer("utf-16"), result_answer(6, Json())}));
}

TEST(ServerTest, EachWayARunEndsGivesItsOutcome) {
  struct Case {
    std::string name;
    std::string input;
    bool keep_open;
    std::optional<Stop> stop; // none: the run fails with `error`
    std::string error;
  };
  const std::string shutdown = request(9, "shutdown");
  // The end of the input means something different at each stage: a failure before the handshake
  // is complete, a clean stop after it, and again a failure once shutdown has been answered and
  // exit is due. Likewise `exit` fails the run before initialize but gives ExitWithoutShutdown
  // after the handshake.
  const std::vector<Case> cases = {
      {"exit before initialize", notification("exit"), false, std::nullopt,
       R"(expected initialize request, got {"jsonrpc":"2.0","method":"exit"})"},
      {"a response before initialize", framed(R"({"jsonrpc":"2.0","id":4,"result":null})"), false,
       std::nullopt, R"(expected initialize request, got {"id":4,"jsonrpc":"2.0","result":null})"},
      {"no input at all", "", false, std::nullopt, "disconnected channel"},
      {"input ends before initialized", kInitialize, false, std::nullopt, "disconnected channel"},
      {"a request instead of initialized", kInitialize + request(2, "shutdown"), false,
       std::nullopt,
       R"(expected initialized notification, got: {"id":2,"jsonrpc":"2.0","method":"shutdown"})"},
      {"input ends after the handshake", kInitialize + kInitialized, false, Stop::Clean, ""},
      {"exit without shutdown", kInitialize + kInitialized + notification("exit"), false,
       Stop::ExitWithoutShutdown, ""},
      {"input ends after shutdown", kInitialize + kInitialized + shutdown, false, std::nullopt,
       "channel disconnected waiting for exit notification"},
      {"no exit after shutdown", kInitialize + kInitialized + shutdown, true, std::nullopt,
       "timed out waiting for exit notification"},
  };
  for (const Case &test_case : cases) {
    Options options;
    // Keeps the test short. The last case is the one that runs into this timeout, since its input
    // stays open and no exit comes.
    options.exit_timeout = std::chrono::milliseconds(50);
    const Session session = run_session(test_case.input, options, test_case.keep_open);
    // ASSERT on the outcome comes first in both branches, because the value may be read only after
    // success and the error only after failure.
    if (test_case.stop) {
      ASSERT_TRUE(session.outcome) << test_case.name << ": " << session.outcome.error().to_string();
      EXPECT_EQ(*session.outcome, *test_case.stop) << test_case.name;
    } else {
      ASSERT_FALSE(session.outcome) << test_case.name;
      EXPECT_EQ(session.outcome.error().to_string(), test_case.error) << test_case.name;
    }
  }
}

TEST(ServerTest, AfterShutdownRequestsAreRefusedUntilExit) {
  // After the shutdown answer, a request is refused with -32600, while the notification and the
  // stray response get no answer. The exit that follows still gives a clean stop.
  const Session session =
      run_session(kInitialize + kInitialized + request(2, "shutdown") +
                  request(3, "textDocument/hover") + notification("textDocument/didSave") +
                  framed(R"({"jsonrpc":"2.0","id":1,"result":null})") + notification("exit"));
  ASSERT_TRUE(session.outcome);
  EXPECT_EQ(*session.outcome, Stop::Clean);
  EXPECT_EQ(session.answers,
            (std::vector<Json>{initialize_answer("utf-16"), result_answer(2, Json()),
                               error_answer(3, -32600, "server is shutting down")}));
}

// The shutdown answer queued behind a message larger than the output pipe:
// the editor cannot send `exit` before it has read it, however long it
// takes to read what stands before it. An editor that reads nothing for as
// long as the wait is given up on.
TEST(ServerTest, TheWaitForExitCountsFromWhenTheAnswerIsWritten) {
  using std::chrono::milliseconds;
  struct Case {
    std::string name;
    bool reads; // a page at a time, for longer than the wait in all; then sends `exit`
    std::optional<Stop> stop;
  };
  const std::vector<Case> cases = {{"a slow reader", true, Stop::Clean},
                                   {"a reader that never reads", false, std::nullopt}};
  for (const Case &test_case : cases) {
    SCOPED_TRACE(test_case.name);
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    // Shrinks the pipe so that the large answer cannot fit and the shutdown answer has to queue
    // behind it. The call returns the capacity actually set, which is why the check is for more
    // than 0.
    ASSERT_GT(::fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
    // Answered before the handshake with an error that quotes it whole.
    const std::string input =
        request(5, "textDocument/hover", {{"pad", std::string(512 * 1024, 'x')}}) + kInitialize +
        kInitialized + request(9, "shutdown");
    // The input is over 512 KiB, more than the pipe holds, so writing it on this thread would
    // block before run_on() starts.
    std::thread feeder([&] { write_all(in[1], input); });
    // Reads until the shutdown answer has come, pausing before each page.
    const auto read_to_the_answer = [&](milliseconds pause) {
      std::string output;
      char buffer[4096];
      ssize_t count;
      // Searches all that has been read so far, not just the last page, because the marker may be
      // split between two reads. The comma holds because `jsonrpc` follows `id` in the sorted
      // answer.
      while (output.find(R"("id":9,)") == std::string::npos) {
        // The pauses add up to more than the wait: the quoted padding alone is 512 * 1024 / 4096 =
        // 128 pages, and 128 pauses of 5 ms make 640 ms against a timeout of 300 ms. A wait
        // counted from the moment the answer was queued would therefore run out.
        std::this_thread::sleep_for(pause);
        if ((count = ::read(out[0], buffer, sizeof buffer)) <= 0) {
          break;
        }
        output.append(buffer, static_cast<std::size_t>(count));
      }
    };
    std::thread editor;
    if (test_case.reads) {
      // Has to be running before run_on(), which returns only when the run is over.
      editor = std::thread([&] {
        read_to_the_answer(milliseconds(5));
        const std::string exit = notification("exit");
        // The feeder has finished by now, since the shutdown answer cannot come before the last
        // request was read. So `exit` does not land in the middle of the feeder's bytes.
        EXPECT_EQ(::write(in[1], exit.data(), exit.size()), static_cast<ssize_t>(exit.size()));
      });
    }
    Options options;
    options.exit_timeout = milliseconds(300);
    options.pool_threads = 2;
    // A failed run would wait for a writer that only the read below unblocks.
    options.wait_for_output = test_case.reads;
    const Result<Stop> outcome = run_on(in[0], out[1], options);
    if (test_case.reads) {
      editor.join();
    } else {
      // Lets the blocked writer get rid of its queued messages before the descriptors are closed
      // below.
      read_to_the_answer(milliseconds(0));
    }
    feeder.join();
    ::close(in[1]);
    ::close(out[1]);
    ::close(out[0]);
    if (test_case.stop) {
      ASSERT_TRUE(outcome) << outcome.error().to_string();
      EXPECT_EQ(*outcome, *test_case.stop);
      ::close(in[0]);
    } else {
      // in[0] stays open here for the same reason as in run_session(): the reader thread may still
      // be using it.
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().to_string(), "timed out waiting for exit notification");
    }
  }
}

TEST(ServerTest, AClientThatTakesDynamicRegistrationGetsTheWatchersUnderId1) {
  const Json client = {
      {"capabilities",
       {{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}}}};
  const Session session =
      run_session(request(1, "initialize", client) + kInitialized + notification("exit"));
  // Guards the index below. The two messages are the initialize answer and then the server's own
  // request.
  ASSERT_EQ(session.answers.size(), 2U);
  const Json &registration = session.answers[1];
  // The server counts its own request ids apart from the client's, so 1 is right although the
  // initialize request used 1 as well.
  EXPECT_EQ(registration["id"], 1);
  EXPECT_EQ(registration["method"], "client/registerCapability");
  const Json &entry = registration["params"]["registrations"][0];
  EXPECT_EQ(entry["id"], "orvex-watched-files");
  EXPECT_EQ(entry["method"], "workspace/didChangeWatchedFiles");
  Json globs = Json::array();
  for (const Json &watcher : entry["registerOptions"]["watchers"]) {
    globs.push_back(watcher["globPattern"]);
  }
  EXPECT_EQ(globs, Json::parse(R"(["**/*.{R,r}","**/orvex.toml","**/*.toml","**/DESCRIPTION",)"
                               R"("**/NAMESPACE"])"));
}

TEST(ClientFactsTest, TheHandshakeKeepsRootsFlagsAndTheEncoding) {
  // Null params still give usable facts: no roots, utf-16 and the flags checked here off.
  const ClientFacts none = read_client_facts(Json());
  EXPECT_TRUE(none.roots.empty());
  EXPECT_EQ(none.encoding, text::PositionEncoding::Utf16);
  EXPECT_FALSE(none.flags.pull_diagnostics || none.flags.watched_files_registration ||
               none.flags.work_done_progress || none.flags.inlay_hint_refresh);

  // Of the three folders just the second counts: the first is not a file URI and 7 is not an
  // object. As one root was found, rootUri is ignored.
  const ClientFacts facts = read_client_facts(Json::parse(R"({
    "rootUri": "file:///ignored",
    "workspaceFolders": [{"uri": "https://example.com/x", "name": "web"},
                         {"uri": "file:///home/a%20b", "name": "home"}, 7],
    "initializationOptions": {"lineWidth": 100},
    "capabilities": {"textDocument": {"diagnostic": {}},
                     "window": {"workDoneProgress": true},
                     "workspace": {"inlayHint": {"refreshSupport": true},
                                   "didChangeWatchedFiles": {"dynamicRegistration": "yes"}},
                     "general": {"positionEncodings": ["UTF-8"]}}})"));
  ASSERT_EQ(facts.roots.size(), 1U);
  // The path is percent-decoded, so `%20` has become a space.
  EXPECT_EQ(facts.roots[0], Path("/home/a b"));
  EXPECT_EQ(facts.settings.line_width, 100U);
  EXPECT_TRUE(facts.flags.pull_diagnostics);
  EXPECT_TRUE(facts.flags.work_done_progress);
  EXPECT_TRUE(facts.flags.inlay_hint_refresh);
  // The client sent the string "yes" where a boolean belongs, which leaves the flag off without
  // spoiling the others.
  EXPECT_FALSE(facts.flags.watched_files_registration);
  EXPECT_EQ(facts.encoding, text::PositionEncoding::Utf16) << "the encoding name compares exactly";

  // An empty folder list counts as no folders, so the root comes from rootUri.
  const ClientFacts from_root =
      read_client_facts(Json::parse(R"({"workspaceFolders": [], "rootUri": "file:///r"})"));
  ASSERT_EQ(from_root.roots.size(), 1U);
  EXPECT_EQ(from_root.roots[0], Path("/r"));
}

} // namespace
} // namespace orvex::lsp::server
