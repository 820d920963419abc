// The test client itself, against plain programs whose behaviour is known
// (`cat` echoes every framed message back): its framing, its deadlines and
// what it captures, so that a failure of the server tests is the server's.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/lsp_client.hpp"

namespace orvex::testing {
namespace {

ServerOptions program(const char *path, std::vector<std::string> arguments = {}) {
  ServerOptions options;
  options.program = path;
  options.arguments = std::move(arguments);
  return options;
}

TEST(LspClient, ReadsBackWhatAnEchoWrites) {
  LspServer echo(program("/bin/cat"));
  const Json request = request_message(18446744073709551615ULL, "a/b", {{"x", "\xc3\xa9"}});
  ASSERT_TRUE(echo.send(request));
  // Two messages in one write, then one split across writes.
  ASSERT_TRUE(echo.send_raw(frame(R"({"id":"s","result":null})") + frame(R"({"method":"n"})")));
  const std::string split = frame(R"({"id":-9223372036854775808,"error":{"code":1}})");
  ASSERT_TRUE(echo.send_raw(split.substr(0, 10)));
  ASSERT_TRUE(echo.send_raw(split.substr(10)));
  ASSERT_TRUE(echo.wait_for_messages(4));
  const auto received = echo.received();
  EXPECT_EQ(received[0].json, request);
  EXPECT_EQ(received[0].body, request.dump());
  EXPECT_EQ(received[2].json, Json({{"method", "n"}}));
  // Only responses count as answers; ids keep their JSON type.
  EXPECT_FALSE(echo.wait_for_response(18446744073709551615ULL, milliseconds(0)));
  EXPECT_TRUE(echo.wait_for_response("s", milliseconds(0)));
  EXPECT_FALSE(echo.wait_for_response(Json("-9223372036854775808"), milliseconds(0)));
  EXPECT_TRUE(echo.wait_for_response(Json(INT64_MIN), milliseconds(0)));
  EXPECT_EQ(echo.responses_per_id().size(), 2U);
  echo.close_input();
  EXPECT_EQ(echo.wait_for_exit(), 0) << echo.exit_reason();
  EXPECT_EQ(echo.framing_errors(), "");
}

TEST(LspClient, ReportsOutputThatIsNotFramed) {
  const struct {
    const char *output;
    const char *error;
  } cases[] = {
      {"hello\r\n\r\n", "bad header"},
      {"Content-Length: 3\r\n\r\n{x}", "not JSON"},
      {"Content-Length: 9\r\n\r\n{}", "ended inside a message"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    LspServer shell(program("/bin/sh", {"-c", std::string("printf '") + c.output + "'"}));
    EXPECT_EQ(shell.wait_for_exit(), 0);
    EXPECT_NE(shell.framing_errors().find(c.error), std::string::npos) << shell.framing_errors();
    EXPECT_TRUE(shell.received().empty());
  }
}

TEST(LspClient, DeadlinesEndEveryWait) {
  // `cat` stops reading once nobody reads what it writes: the write gives up.
  ServerOptions options = program("/bin/cat");
  options.read_while_writing = false;
  LspServer stuck(std::move(options));
  EXPECT_FALSE(stuck.send_raw(std::string(8 * 1024 * 1024, 'x'), milliseconds(300)));
  EXPECT_FALSE(stuck.wait_for_response(1, milliseconds(50)));

  LspServer sleeper(program("/bin/sleep", {"60"}));
  EXPECT_TRUE(sleeper.running());
  EXPECT_TRUE(sleeper.resident_kib().has_value());
  EXPECT_EQ(sleeper.wait_for_exit(milliseconds(100)), std::nullopt);
  EXPECT_EQ(sleeper.exit_reason(), "timed out");
  EXPECT_FALSE(sleeper.running());
  EXPECT_FALSE(sleeper.send_raw("x", milliseconds(100)));
}

TEST(LspClient, CapturesStandardErrorExitCodeAndEnvironment) {
  ServerOptions options = program("/bin/sh", {"-c", "echo \"$ORVEX_LOG|$EXTRA\" >&2; exit 3"});
  options.environment = quiet_environment({"EXTRA=given"});
  LspServer shell(std::move(options));
  EXPECT_EQ(shell.wait_for_exit(), 3);
  EXPECT_EQ(shell.exit_reason(), "exit 3");
  EXPECT_EQ(shell.standard_error(), "|given\n");
  EXPECT_THROW(LspServer(program("/nonexistent/orvex")), std::runtime_error);
}

} // namespace
} // namespace orvex::testing
