// The transport: framing, the reading of a body into a message, the echo of
// ids, the rendering, and the two threads on pipes.
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "src/lsp/transport/framing.hpp"
#include "src/lsp/transport/message.hpp"
#include "src/lsp/transport/transport.hpp"
#include "tests/support/memory_source.hpp"

namespace orvex::lsp::transport {
namespace {

// Bytes are cut into frames, each body is read into a message, and messages are rendered back to
// text, first from memory and then over real pipes. Most checks compare exact strings, so they pin
// both the recovery after bad input and the wire format. The pipe tests also pin how the threads
// end: the sender is released before the join, and a pipe that is read to its end needs its write
// end closed first.
std::string framed(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The frames of `input`, a framing error written as "!".
std::vector<std::string> frames_of(std::string_view input, std::size_t chunk) {
  // `chunk` sets how many bytes one read hands over, so the same input can be split at different
  // places.
  testing::MemorySource source(input, chunk);
  FrameReader reader(source);
  std::vector<std::string> frames;
  // An empty result means the end of input. A framing error is a value like any other and does not
  // end the loop.
  while (auto frame = reader.next()) {
    // A body that is itself "!" would look like an error here, so no case uses one.
    if (const auto *body = std::get_if<std::string>(&*frame)) {
      frames.push_back(*body);
    } else {
      frames.emplace_back("!");
    }
  }
  return frames;
}

// One bad header block gives one error, after which the reader looks for the next Content-Length.
// Input that ends inside a header or a body gives neither a frame nor an error.
TEST(FramingTest, FramesBodiesAndSkipsBadFramingToTheNextContentLength) {
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> frames;
  };
  // The line is 11 + 9000 + 2 = 9013 bytes long, past the limit of 8192 on its own, wherever it
  // stands in the block.
  const std::string long_header = "X-Padding: " + std::string(9000, 'a') + "\r\n";
  // For the length too small, one byte is taken as the body "{", the left-over "}" spoils the next
  // header block and gives "!", and "[]" is then found. For the length too large, 90 bytes are
  // announced and only 50 follow, among them two whole messages: both must survive, after one
  // error.
  const std::vector<Case> cases = {
      {"one message", framed("{}"), {"{}"}},
      {"two messages back to back", framed("{}") + framed("[1]"), {"{}", "[1]"}},
      {"other headers and any case",
       "content-type: application/vscode-jsonrpc\r\nCONTENT-LENGTH:  2 \r\n\r\n{}",
       {"{}"}},
      {"no blank after the colon", "Content-Length:2\r\n\r\n{}", {"{}"}},
      {"the same length twice", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", {"{}"}},
      {"no Content-Length", "Content-Type: x\r\n\r\n{}\r\n" + framed("[]"), {"!", "[]"}},
      {"a length that is not decimal digits",
       "Content-Length: 2x\r\n\r\n{}\r\n" + framed("[]"),
       {"!", "[]"}},
      {"a negative length", "Content-Length: -2\r\n\r\n{}\r\n" + framed("[]"), {"!", "[]"}},
      {"two different lengths",
       "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}\r\n" + framed("[]"),
       {"!", "[]"}},
      {"a header line without a colon",
       "Content-Length: 2\r\nbogus\r\n\r\n{}\r\n" + framed("[]"),
       {"!", "[]"}},
      {"a header block over 8 KiB", long_header + "\r\n" + framed("{}"), {"!", "{}"}},
      // Its body is dropped with it: the message gets one answer, the error.
      {"a header block over 8 KiB with its length",
       long_header + "Content-Length: 4\r\n\r\n[{}]" + framed("[]"),
       {"!", "[]"}},
      {"a length before the long header",
       "Content-Length: 4\r\n" + long_header + "\r\n[{}]" + framed("[]"),
       {"!", "[]"}},
      {"garbage before a message", "hello\r\nworld\r\n" + framed("{}"), {"!", "{}"}},
      // A compact body ends without a line feed: the next header is found
      // right after it.
      {"the next header right after a skipped body",
       "Content-Type: x\r\n\r\n{}Content-Length: 2\r\n\r\n[]" + framed("{}"),
       {"!", "[]", "{}"}},
      // A length too small leaves the rest of the body before the next
      // header; one too large would take the next message in.
      {"a length too small", "Content-Length: 1\r\n\r\n{}" + framed("[]"), {"{", "!", "[]"}},
      {"a length too large",
       "Content-Length: 90\r\n\r\n{}" + framed("[1]") + framed("[2]"),
       {"!", "[1]", "[2]"}},
      {"a body that quotes a header",
       framed(R"({"t":"Content-Length: 12"})"),
       {R"({"t":"Content-Length: 12"})"}},
      {"every bad header block of a row",
       "Content-Length: -5\r\n\r\n{}Content-Length: Nabc\r\n\r\n{}" + framed("[]"),
       {"!", "!", "[]"}},
      {"the end of input inside a header", "Content-Length: 2\r\n", {}},
      {"the end of input inside a body", "Content-Length: 5\r\n\r\n{}", {}},
      {"the end of input after a message", framed("{}") + "Content-Len", {"{}"}},
      {"no input", "", {}},
  };
  for (const Case &test_case : cases) {
    // One byte at a time splits each header name, line end and body across reads, seven puts the
    // splits at odd places, and 65536 delivers any of these inputs in one read.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      EXPECT_EQ(frames_of(test_case.input, chunk), test_case.frames)
          << test_case.name << ", read " << chunk << " bytes at a time";
    }
  }
}

TEST(FramingTest, ABodyOver64MiBIsReadAndDroppedThenReadingGoesOn) {
  // One byte over the limit, the smallest body that must be refused.
  const std::size_t size = kMaxBodyBytes + 1;
  std::string input = "Content-Length: " + std::to_string(size) + "\r\n\r\n";
  // The body really is in the input, so the reader has to skip all of it. The message right behind
  // it shows that reading resumes at the right place.
  input.append(size, ' ');
  input += framed("{}");
  EXPECT_EQ(frames_of(input, 65536), (std::vector<std::string>{"!", "{}"}));
}

// A flat form of a message that can be compared field by field. `code` stays 0 for anything but a
// malformed body, and `id` is null both when there was none and when it could not be used.
struct Classified {
  std::string kind; // "request", "notification", "response" or "malformed"
  std::int64_t code = 0;
  Json id;
};

Classified classify(std::string_view body) {
  const Message message = read_message(body);
  if (const auto *request = std::get_if<Request>(&message)) {
    return {"request", 0, request->id.to_json()};
  }
  if (std::holds_alternative<Notification>(message)) {
    return {"notification", 0, Json()};
  }
  if (const auto *response = std::get_if<Response>(&message)) {
    return {"response", 0, response->id ? response->id->to_json() : Json()};
  }
  // Whatever is left must be Malformed: `std::get` throws for any other alternative, so a new kind
  // of message needs its own branch above.
  const auto &malformed = std::get<Malformed>(message);
  return {"malformed", malformed.code, malformed.id ? malformed.id->to_json() : Json()};
}

// A body that cannot be parsed gives a parse error, and one that parses but is no valid message
// gives an invalid request. Either way a usable id, a string or an integer, is kept for the
// answer; a fraction, null, a boolean, an array or an object gives null.
TEST(ReadMessageTest, ClassifiesBodiesAndGivesMalformedOnesTheirAnswer) {
  struct Case {
    std::string body;
    Classified expected;
  };
  // Exactly as many brackets as the limit allows. This much parses and then fails for not being an
  // object, an invalid request; one level more is a parse error. Placed inside an object's params
  // it is one level too deep as well.
  const std::string deepest(kMaxNesting, '[');
  const std::string closing(kMaxNesting, ']');
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{}})", {"request", 0, 1}},
      {R"({"jsonrpc":"2.0","id":"1","method":"m"})", {"request", 0, "1"}},
      {R"({"jsonrpc":"2.0","method":"m"})", {"notification", 0, Json()}},
      {R"({"jsonrpc":"2.0","id":1,"result":null})", {"response", 0, 1}},
      {R"({"jsonrpc":"2.0","id":2,"error":{"code":1,"message":"x"}})", {"response", 0, 2}},
      {"{", {"malformed", kParseError, Json()}},
      {R"({"jsonrpc":"2.0","id":1,"method":"m"} x)", {"malformed", kParseError, Json()}},
      {"\"\xff\"", {"malformed", kParseError, Json()}},
      {deepest + "[" + "]" + closing, {"malformed", kParseError, Json()}},
      {deepest + closing, {"malformed", kInvalidRequest, Json()}},
      // Too deep to read, but the id at the top level is answered with.
      {R"({"jsonrpc":"2.0","method":"m","params":)" + deepest + closing + R"(,"id":7})",
       {"malformed", kParseError, 7}},
      {R"({"id":"a","params":)" + deepest + closing + "}", {"malformed", kParseError, "a"}},
      {"[]", {"malformed", kInvalidRequest, Json()}},
      {"17", {"malformed", kInvalidRequest, Json()}},
      {R"({"id":3,"method":"m"})", {"malformed", kInvalidRequest, 3}},
      {R"({"jsonrpc":"1.0","id":3,"method":"m"})", {"malformed", kInvalidRequest, 3}},
      {R"({"jsonrpc":2,"id":"a","method":"m"})", {"malformed", kInvalidRequest, "a"}},
      {R"({"jsonrpc":"2.0","id":3,"method":5})", {"malformed", kInvalidRequest, 3}},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", {"malformed", kInvalidRequest, Json()}},
      {R"({"jsonrpc":"2.0","id":null,"method":"m"})", {"malformed", kInvalidRequest, Json()}},
      {R"({"jsonrpc":"2.0","id":true,"method":"m"})", {"malformed", kInvalidRequest, Json()}},
      {R"({"jsonrpc":"2.0","id":[1],"method":"m"})", {"malformed", kInvalidRequest, Json()}},
      {R"({"jsonrpc":"2.0","id":{},"method":"m"})", {"malformed", kInvalidRequest, Json()}},
      {R"({"jsonrpc":"2.0","id":4})", {"malformed", kInvalidRequest, 4}},
      {R"({"jsonrpc":"2.0"})", {"malformed", kInvalidRequest, Json()}},
  };
  for (const Case &test_case : cases) {
    const Classified got = classify(test_case.body);
    // The nesting cases are long runs of brackets, so only the first 80 bytes go into a failure
    // message.
    EXPECT_EQ(got.kind, test_case.expected.kind) << test_case.body.substr(0, 80);
    EXPECT_EQ(got.code, test_case.expected.code) << test_case.body.substr(0, 80);
    EXPECT_EQ(got.id, test_case.expected.id) << test_case.body.substr(0, 80);
  }
  // A malformed message renders directly as the error response to send, with a null id when none
  // could be read.
  EXPECT_EQ(message_text(read_message("{")),
            R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(message_text(read_message(R"({"jsonrpc":"1.0","id":"q","method":"m"})")),
            R"({"error":{"code":-32600,"message":"invalid request"},"id":"q","jsonrpc":"2.0"})");
}

TEST(RequestIdTest, IdsAreEchoedExactlyAndNumbersAndStringsStayApart) {
  // Each id is raw JSON text, quotes included. The numbers cover both ends of the signed 64-bit
  // range, the first value beyond it, which needs an unsigned type, and the largest unsigned one;
  // a detour through floating point would change several of them.
  for (const std::string id :
       {"0", "4294967296", "-9223372036854775808", "9223372036854775807", "9223372036854775808",
        "18446744073709551615", "\"1\"", "\"caf\xc3\xa9 \\\"x\\\"\"", "\"\""}) {
    const Message message = read_message(R"({"jsonrpc":"2.0","method":"m","id":)" + id + "}");
    ASSERT_TRUE(std::holds_alternative<Request>(message)) << id;
    const Response answer = Response::result(std::get<Request>(message).id, Json());
    // Comparing the text and not the value also catches an id that is rewritten on the way, such
    // as a number turned into a string.
    EXPECT_EQ(message_text(answer), R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":null})");
  }
  EXPECT_NE(RequestId(1), RequestId("1"));
  // The same number is the same id whether it was built as signed or unsigned, so a lookup does
  // not depend on how it was parsed.
  EXPECT_EQ(RequestId::from_unsigned(5), RequestId(5));
  EXPECT_EQ(RequestId::from_json(Json::parse("18446744073709551615")),
            RequestId::from_unsigned(18446744073709551615ULL));
  // Both have the same 64 bits, so a comparison that merely cast one to the other's type would
  // take them for equal.
  EXPECT_NE(RequestId::from_unsigned(18446744073709551615ULL), RequestId(-1));
}

TEST(RenderingTest, MessagesRenderAsCompactJsonWithSortedKeys) {
  EXPECT_EQ(
      message_text(read_message(
          R"({"method":"textDocument/hover","params":{"z":1,"a":[1, 2]},"id":1,"jsonrpc":"2.0"})")),
      R"({"id":1,"jsonrpc":"2.0","method":"textDocument/hover","params":{"a":[1,2],"z":1}})");
  // Params that are absent stay absent, while an explicit null in the next check is written out as
  // null. The two must not be merged.
  EXPECT_EQ(message_text(read_message(R"({"jsonrpc":"2.0","method":"exit"})")),
            R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_EQ(message_text(read_message(R"({"jsonrpc":"2.0","method":"exit","params":null})")),
            R"({"jsonrpc":"2.0","method":"exit","params":null})");
  EXPECT_EQ(message_text(read_message(R"({"result":{"b":1,"a":2},"jsonrpc":"2.0","id":9})")),
            R"({"id":9,"jsonrpc":"2.0","result":{"a":2,"b":1}})");
  EXPECT_EQ(
      message_text(Response::error(RequestId("r"), kMethodNotFound, "unhandled method: x")),
      R"({"error":{"code":-32601,"message":"unhandled method: x"},"id":"r","jsonrpc":"2.0"})");
}

// Owns both ends of a pipe. An end set to -1 is closed, so a test can close one early to signal
// the end of input and leave the rest to the destructor.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    // An EXPECT and not an ASSERT, because ASSERT returns from the function and cannot be used in
    // a constructor.
    EXPECT_EQ(::pipe(fds), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  void close_write() {
    if (write_end >= 0) {
      ::close(write_end);
      // Without this the destructor would close the same number again, which by then may belong to
      // another open file.
      write_end = -1;
    }
  }
  void close_read() {
    if (read_end >= 0) {
      ::close(read_end);
      read_end = -1;
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
};

// Returns at the end of input or on an error. On a pipe the end comes only when no write end is
// open any more, so the caller has to see to that.
std::string read_all(int fd) {
  std::string out;
  char buffer[65536];
  ssize_t count;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(count));
  }
  return out;
}

TEST(TransportTest, OutgoingMessagesQueueWithoutBoundWhileNobodyReadsTheOutput) {
  Pipe input;
  Pipe output;
  // Nothing reads `output` until all messages are sent, so the writer gets stuck on a full pipe
  // while the queue grows.
  auto transport = open_transport(input.read_end, output.write_end);
  ASSERT_TRUE(transport);
  // Far more than a pipe holds: the sends must not wait for the writer.
  constexpr int kMessages = 5000;
  // The padding alone is 5000 × 64 = 320000 bytes. If `send` waited for the writer, this loop
  // would never finish.
  for (int i = 0; i < kMessages; ++i) {
    EXPECT_FALSE(transport->connection.sender.send(
        Response::result(RequestId(i), Json(std::string(64, 'x')))));
  }
  // Tells the writer that no more messages will come. Those already queued must still be written,
  // as the count at the end checks.
  transport->connection.sender.release();
  std::string written;
  // Has to run before the join below: the writer can finish only once somebody empties the pipe.
  std::thread reader([&] { written = read_all(output.read_end); });
  // Gives the transport's reading thread its end of input, so that it can end too.
  input.close_write();
  ASSERT_TRUE(transport->threads.join());
  // Must come after the join, when all is written, and before `reader.join()`, since `read_all`
  // returns only once the write end is closed.
  output.close_write();
  reader.join();
  testing::MemorySource source(written);
  FrameReader frames(source);
  int count = 0;
  while (auto frame = frames.next()) {
    ASSERT_TRUE(std::holds_alternative<std::string>(*frame));
    const Message message = read_message(std::get<std::string>(*frame));
    ASSERT_TRUE(std::holds_alternative<Response>(message));
    // Ids were given out from 0 upwards, so this checks that the order of sending is kept and that
    // no message is lost or repeated.
    EXPECT_EQ(std::get<Response>(message).id, RequestId(count));
    ++count;
  }
  EXPECT_EQ(count, kMessages);
}

TEST(TransportTest, TheReaderTurnsBadInputIntoItemsAndEndsAfterExit) {
  Pipe input;
  Pipe output;
  // Five pieces go in and four items come out: the request, a parse error for "nope", an invalid
  // request for the bad header, and the exit. What follows the exit must not appear.
  const std::string stream = framed(R"({"jsonrpc":"2.0","id":1,"method":"m"})") + framed("nope") +
                             "Content-Length: x\r\n\r\n" +
                             framed(R"({"jsonrpc":"2.0","method":"exit"})") +
                             framed(R"({"jsonrpc":"2.0","method":"after"})");
  // Written before anybody reads, which works only because these few hundred bytes fit into the
  // pipe's buffer.
  ASSERT_EQ(::write(input.write_end, stream.data(), stream.size()),
            static_cast<ssize_t>(stream.size()));
  auto transport = open_transport(input.read_end, output.write_end);
  ASSERT_TRUE(transport);
  std::vector<std::string> seen;
  // The write end of `input` is still open, so this loop ends because the reader stops after the
  // exit message and not because the input ran out.
  while (auto message = transport->connection.receiver.recv()) {
    seen.push_back(message_text(*message));
  }
  EXPECT_EQ(
      seen,
      (std::vector<std::string>{
          R"({"id":1,"jsonrpc":"2.0","method":"m"})",
          R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})",
          R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})",
          R"({"jsonrpc":"2.0","method":"exit"})"}));
  // The writer waits for messages as long as there is a sender, so the join needs this release
  // first.
  transport->connection.sender.release();
  EXPECT_TRUE(transport->threads.join());
}

} // namespace
} // namespace orvex::lsp::transport
