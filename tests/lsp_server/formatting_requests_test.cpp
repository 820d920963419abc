// Formatting through the running server: the edits leave the buffer as
// `orvex format` leaves the text (a second call changes nothing), a text
// that does not parse gets null, and a broken configuration is an error for
// formatting while the other requests keep working.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/lsp_server/read_requests.hpp"

namespace orvex::testing {
namespace {

// The byte offset of a UTF-16 position in `text` (lines end at "\n").
std::size_t utf16_position_offset(const std::string &text, const Json &position) {
  std::size_t offset = 0;
  for (int line = position["line"].get<int>(); line > 0; --line) {
    offset = text.find('\n', offset) + 1;
  }
  for (int units = position["character"].get<int>(); units > 0;) {
    const auto lead = static_cast<unsigned char>(text[offset]);
    // The lead byte gives the length of the UTF-8 sequence, which holds only while the offset
    // stands on a character boundary. A four-byte sequence is a surrogate pair in UTF-16 and costs
    // two units: the six characters' worth of units in "été 😀" cover ten bytes.
    const int bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units -= bytes == 4 ? 2 : 1;
    offset += static_cast<std::size_t>(bytes);
  }
  return offset;
}

// Applies text edits as an editor does: from the last to the first.
std::string apply_edits(std::string text, const Json &edits) {
  // The ranges all refer to the unedited text. Going backwards, a replacement moves only what
  // follows it, so offsets worked out in the partly edited text still hold for the earlier edits.
  // This needs the edits listed in document order.
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    const std::size_t start = utf16_position_offset(text, (*edit)["range"]["start"]);
    const std::size_t end = utf16_position_offset(text, (*edit)["range"]["end"]);
    text.replace(start, end - start, (*edit)["newText"].get<std::string>());
  }
  return text;
}

// `orvex format` of `text` read from standard input.
std::string command_line_format(const TempDir &dir, const std::string &text) {
  const std::string in = dir.write("stdin.R", text);
  const std::string out = dir.path() + "/stdout.R";
  // The quotes keep a space in either path from splitting the redirection.
  const std::string command = orvex_program().string() + " format < '" + in + "' > '" + out + "'";
  // The function returns a value, so a fatal ASSERT cannot be used here; after a failure the
  // caller still compares whatever was written.
  EXPECT_EQ(std::system(command.c_str()), 0);
  // Binary mode keeps "\r\n" as it is, which the comparison with the CRLF text depends on.
  std::ifstream stream(out, std::ios::binary);
  std::stringstream read;
  read << stream.rdbuf();
  return read.str();
}

TEST_F(ReadRequestsTest, FormattingLeavesTheBufferAsTheCommandLineFormatsIt) {
  auto server = start();
  const std::string texts[] = {
      "x<-1\nf=function(a){a}\n",
      "x<-1\r\ns <- \"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\"\r\nf=function(a){a}\r\n",
  };
  int n = 0;
  for (const std::string &text : texts) {
    const std::string uri = "file://" + work_.path() + "/f" + std::to_string(++n) + ".R";
    server->notify("textDocument/didOpen", open_params(uri, text));
    const auto first = call_settled(*server, "textDocument/formatting", formatting(uri));
    // A reply without a result yields null here, so an error fails the check as well.
    ASSERT_TRUE(first && first->value("result", Json()).is_array())
        << (first ? first->dump() : "none");
    const std::string formatted = apply_edits(text, (*first)["result"]);
    EXPECT_EQ(formatted, command_line_format(work_, text));
    // A change without a range replaces the whole document, so the second request formats the text
    // the edits produced.
    server->notify("textDocument/didChange",
                   {{"textDocument", {{"uri", uri}, {"version", 2}}},
                    {"contentChanges", Json::array({{{"text", formatted}}})}});
    const auto second = call_settled(*server, "textDocument/formatting", formatting(uri));
    ASSERT_TRUE(second);
    // Nothing to change is an empty list, not null, which is kept for text that does not parse.
    EXPECT_EQ(second->value("result", Json()), Json::array()) << second->dump();
  }
  const std::string broken = "file://" + work_.path() + "/broken.R";
  server->notify("textDocument/didOpen", open_params(broken, "f(\n"));
  const auto unparsed = call_settled(*server, "textDocument/formatting", formatting(broken));
  ASSERT_TRUE(unparsed);
  // Asking for the key first keeps an error reply from passing as a null result.
  EXPECT_TRUE(unparsed->contains("result") && unparsed->at("result").is_null())
      << "a text that does not parse: " << unparsed->dump();
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(ReadRequestsTest, ABrokenConfigurationIsAnErrorForFormattingOnly) {
  work_.write("orvex.toml", "[format\nline-width = ");
  auto server = start();
  const std::string uri = "file://" + work_.path() + "/a.R";
  server->notify("textDocument/didOpen", open_params(uri, "x<-1\n"));
  for (const char *method : {"textDocument/formatting", "textDocument/rangeFormatting"}) {
    Json params = formatting(uri);
    params["range"] = {{"start", {{"line", 0}, {"character", 0}}},
                       {"end", {{"line", 1}, {"character", 0}}}};
    const auto reply = call_settled(*server, method, params);
    ASSERT_TRUE(reply) << method;
    // The reply is const, and indexing a missing key of a const Json is undefined, so the test
    // must stop here when there is no error.
    ASSERT_TRUE(reply->contains("error")) << reply->dump();
    EXPECT_EQ((*reply)["error"]["code"], -32803);
    EXPECT_FALSE((*reply)["error"]["message"].get<std::string>().empty());
  }
  const auto hover = call_settled(*server, "textDocument/hover", at(uri, 0, 0));
  ASSERT_TRUE(hover);
  // Only the presence of a result counts: a null hover passes too.
  EXPECT_TRUE(hover->contains("result")) << "other requests keep working";
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
