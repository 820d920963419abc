// A storm of small edits on a large document through the built server: the
// answers after it are those of the final text (the outline a request reads
// and the diagnostics published for the last version, with UTF-16 columns
// past a surrogate pair the storm typed next to), and the memory the storm
// took goes back once it is over. And statements typed one character at a
// time, with the requests an editor makes between keystrokes: every one is
// answered, and the server lives to shut down. And reads of the package
// index (hover, signature help, formatting) among a stream of edits: each
// is answered once, with its answer or "content modified".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/lsp/protocol/file_uri.hpp"
#include "tests/lsp_server/read_requests.hpp"
#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/typed_statements.hpp"

namespace orvex::testing {
namespace {

constexpr milliseconds kStormTimeout{120'000};

// About 150 KB: a first line with a finding after a string holding "é😀",
// then plain functions.
std::string large_text() {
  std::string text = "g <- function(x) { \"\xc3\xa9\xf0\x9f\x98\x80\"; x == NA }\n";
  for (int i = 0; text.size() < 150'000; ++i) {
    const std::string n = std::to_string(i);
    text += "# helper " + n + "\nf" + n + " <- function(x, y = " + n + ") {\n  z <- x + y * " + n +
            "\n  if (z > 10) z else -z\n}\n\n";
  }
  return text;
}

Json change_at(const std::string &uri, int version, const Json &range, const std::string &text) {
  return {{"textDocument", {{"uri", uri}, {"version", version}}},
          {"contentChanges", Json::array({{{"range", range}, {"text", text}}})}};
}

// The start of the "equals-na" finding among `diagnostics`; null when none.
Json equals_na_start(const Json &diagnostics) {
  for (const Json &diagnostic : diagnostics) {
    if (diagnostic.value("code", "") == "equals-na") {
      return diagnostic["range"]["start"];
    }
  }
  return nullptr;
}

TEST(ServerEditStorm, ManySmallEditsEndInTheFinalTextAndGiveTheirMemoryBack) {
  const TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 0.1.0\n");
  const std::string text = large_text();
  const std::string path = dir.write("pkg/R/a.R", text);
  const std::string uri = lsp::protocol::path_to_file_uri(Path(path))->text();
  ServerOptions options;
  options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + (dir / "cache")});
  auto server = initialized_server(std::move(options));
  open(*server, uri, text);
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return !publications(received, uri).empty();
  })) << server->standard_error();
  const int last_line = static_cast<int>(std::ranges::count(text, '\n'));
  int version = 1;
  // A function at the end, whose name the storm lengthens.
  server->notify("textDocument/didChange",
                 change_at(uri, ++version, orvex::testing::range(last_line, 0, last_line, 0),
                           "storm <- function(x) x == NA\n"));
  expect_still_answers(*server, "before");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto before_kib = server->resident_kib();
  ASSERT_TRUE(before_kib.has_value());

  // Two thousand edits: a letter typed after the name, every third one
  // deleting the letter before; every tenth an "é" typed after the emoji of
  // the first line, where a column counts the emoji as two units.
  int name_length = 5;
  int typed_on_first_line = 0;
  for (int n = 0; n < 2'000; ++n) {
    if (n % 10 == 0) {
      const int column = 23 + typed_on_first_line; // after `g <- function(x) { "é😀`
      server->notify(
          "textDocument/didChange",
          change_at(uri, ++version, orvex::testing::range(0, column, 0, column), "\xc3\xa9"));
      ++typed_on_first_line;
    } else if (n % 3 == 0) {
      server->notify(
          "textDocument/didChange",
          change_at(uri, ++version,
                    orvex::testing::range(last_line, name_length - 1, last_line, name_length), ""));
      --name_length;
    } else {
      server->notify(
          "textDocument/didChange",
          change_at(uri, ++version,
                    orvex::testing::range(last_line, name_length, last_line, name_length), "a"));
      ++name_length;
    }
  }
  const std::string name = "storm" + std::string(static_cast<std::size_t>(name_length - 5), 'a');

  // The outline is that of the final text.
  const Json symbols =
      result_of(*server, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
  ASSERT_TRUE(symbols.is_array()) << symbols.dump();
  EXPECT_TRUE(std::ranges::any_of(symbols,
                                  [&](const Json &symbol) {
                                    return symbol["name"] == name &&
                                           symbol["range"]["start"]["line"] == last_line;
                                  }))
      << "no symbol " << name;

  // The diagnostics of the last version come, with its findings.
  const int last = version;
  ASSERT_TRUE(server->wait_until(
      [&](const std::vector<Received> &received) {
        const std::vector<Json> published = publications(received, uri);
        return !published.empty() && published.back().value("version", 0) == last;
      },
      kStormTimeout))
      << server->standard_error();
  const Json diagnostics = publications(server->received(), uri).back()["diagnostics"];
  EXPECT_EQ(equals_na_start(diagnostics),
            (Json{{"line", 0}, {"character", 26 + typed_on_first_line}}))
      << diagnostics.dump();
  bool storm_finding = false;
  for (const Json &diagnostic : diagnostics) {
    storm_finding =
        storm_finding || (diagnostic.value("code", "") == "equals-na" &&
                          diagnostic["range"]["start"] ==
                              Json{{"line", last_line}, {"character", name_length + 16}});
  }
  EXPECT_TRUE(storm_finding) << diagnostics.dump();

  // AddressSanitizer keeps freed memory in quarantine, so the server it
  // builds cannot give memory back, and ThreadSanitizer's shadow memory and
  // state per thread grow with every worker of the pool that a lint wakes;
  // the plain build checks the figure. A copy of the text per edit would be
  // 300 MB.
  // The server gives memory back once its last passes over the storm have
  // ended, which on a loaded machine can take longer than a moment: the
  // figure is read until it is within the bound, for up to five seconds.
  if (!kAddressSanitizer && !kThreadSanitizer) {
    const auto bound_kib = *before_kib + 48 * 1024;
    auto after_kib = server->resident_kib();
    for (int wait = 0; wait < 50 && after_kib && *after_kib > bound_kib; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      after_kib = server->resident_kib();
    }
    ASSERT_TRUE(after_kib.has_value());
    EXPECT_LE(*after_kib, bound_kib)
        << "before " << *before_kib << " KiB, after the storm " << *after_kib << " KiB";
  }
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// The UTF-16 units of `text`, as a column counts them.
int utf16_units(std::string_view text) {
  int units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0U) != 0x80U) {
      units += byte >= 0xF0U ? 2 : 1;
    }
  }
  return units;
}

// The length of the UTF-8 character that starts with `lead`.
std::size_t character_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  return byte < 0x80U ? 1 : byte < 0xE0U ? 2 : byte < 0xF0U ? 3 : 4;
}

// A failed expectation unless `answer` is a result, an error that a
// request overtaken by the next keystroke may get, or a request that fails
// with its reason (nothing to rename at the cursor).
void expect_answered(const std::optional<Received> &answer, const std::string &method,
                     std::string_view typed, LspServer &server) {
  ASSERT_TRUE(answer.has_value()) << method << " after typing `" << typed
                                  << "`: no answer; stderr: " << server.standard_error();
  const Json &json = answer->json;
  if (json.contains("error")) {
    const int code = json["error"].value("code", 0);
    EXPECT_TRUE(code == -32801 || code == -32800 || code == -32803)
        << method << " after typing `" << typed << "`: " << json.dump();
  } else {
    EXPECT_TRUE(json.contains("result")) << method << ": " << json.dump();
  }
}

TEST(ServerTyping, EveryKeystrokeOfEveryStatementIsAnsweredAndTheServerLives) {
  const TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 0.1.0\n");
  // The statements go between a definition and its use, so that each
  // keystroke is an edit with text after it.
  const std::string text = "helper <- function(v) v + 1\n\nout <- helper(2)\n";
  const std::string path = dir.write("pkg/R/typed.R", text);
  const std::string uri = lsp::protocol::path_to_file_uri(Path(path))->text();
  ServerOptions options;
  options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + (dir / "cache")});
  auto server = initialized_server(std::move(options));
  open(*server, uri, text);
  int version = 1;
  int line = 1;
  for (const std::string_view statement : kTypedStatements) {
    // Each statement on a line of its own, typed to its end and then the
    // line break, as an editor sends them: one insertion per character.
    const std::string whole = std::string(statement) + "\n";
    for (std::size_t end = 0; end < whole.size();) {
      const std::size_t length = character_length(whole[end]);
      const int column = utf16_units(whole.substr(0, end));
      server->notify("textDocument/didChange",
                     change_at(uri, ++version, orvex::testing::range(line, column, line, column),
                               whole.substr(end, length)));
      end += length;
      const std::string_view typed = std::string_view(whole).substr(0, end);
      // Where the cursor is now: past the typed text, or at the start of
      // the next line once the line break is in.
      const int cursor_line = typed.ends_with('\n') ? line + 1 : line;
      const int cursor = typed.ends_with('\n') ? 0 : utf16_units(typed);

      const Json document = {{"textDocument", {{"uri", uri}}}};
      const Json diagnostic_id = server->request("textDocument/diagnostic", document);
      const std::optional<Received> report = server->wait_for_response(diagnostic_id);
      expect_answered(report, "textDocument/diagnostic", typed, *server);
      if (::testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "the server " << (server->running() ? "still runs" : "has ended");
        return;
      }
      Json on_line = Json::array();
      if (report && report->json.contains("result")) {
        for (const Json &item : report->json["result"].value("items", Json::array())) {
          if (item["range"]["start"]["line"] == line) {
            on_line.push_back(item);
          }
        }
      }
      const std::vector<std::pair<std::string, Json>> requests = {
          {"textDocument/hover", at(uri, cursor_line, cursor)},
          {"textDocument/completion", at(uri, cursor_line, cursor)},
          {"textDocument/signatureHelp", at(uri, cursor_line, cursor)},
          {"textDocument/documentSymbol", document},
          {"textDocument/documentHighlight", at(uri, cursor_line, cursor)},
          {"textDocument/foldingRange", document},
          {"textDocument/semanticTokens/full", document},
          {"textDocument/formatting",
           {{"textDocument", {{"uri", uri}}},
            {"options", {{"tabSize", 2}, {"insertSpaces", true}}}}},
          {"textDocument/codeAction",
           {{"textDocument", {{"uri", uri}}},
            {"range", orvex::testing::range(line, 0, cursor_line, cursor)},
            {"context", {{"diagnostics", on_line}}}}},
          {"textDocument/inlayHint",
           {{"textDocument", {{"uri", uri}}},
            {"range", orvex::testing::range(0, 0, cursor_line + 2, 0)}}},
          {"textDocument/selectionRange",
           {{"textDocument", {{"uri", uri}}},
            {"positions", Json::array({{{"line", cursor_line}, {"character", cursor}}})}}},
          {"textDocument/definition", at(uri, cursor_line, cursor)},
          {"textDocument/prepareRename", at(uri, cursor_line, cursor)},
      };
      // Sent together, without waiting, as an editor sends them.
      std::vector<Json> ids;
      for (const auto &[method, params] : requests) {
        ids.push_back(server->request(method, params));
      }
      std::optional<Json> first_item;
      for (std::size_t i = 0; i < ids.size() && !::testing::Test::HasFatalFailure(); ++i) {
        const std::optional<Received> answer = server->wait_for_response(ids[i]);
        expect_answered(answer, requests[i].first, typed, *server);
        if (answer && requests[i].first == "textDocument/completion" &&
            answer->json.contains("result") && answer->json["result"].is_object() &&
            !answer->json["result"].value("items", Json::array()).empty()) {
          first_item = answer->json["result"]["items"][0];
        }
      }
      // The editor shows the help of the item it highlights.
      if (first_item && !::testing::Test::HasFatalFailure()) {
        const Json id = server->request("completionItem/resolve", *first_item);
        expect_answered(server->wait_for_response(id), "completionItem/resolve", typed, *server);
      }
      if (::testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "the server " << (server->running() ? "still runs" : "has ended");
        return;
      }
    }
    ++line;
  }
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason() << "\n"
                                            << server->standard_error();
}

TEST_F(ReadRequestsTest, RequestsAmongAStreamOfEditsAreAnsweredOnceEach) {
  auto server = start();
  const std::string uri = "file://" + work_.path() + "/edits.R";
  server->notify("textDocument/didOpen", open_params(uri, "y <- median(1:3)\nmean(y, )\n"));
  const char *methods[] = {"textDocument/hover", "textDocument/signatureHelp",
                           "textDocument/formatting"};
  int requests = 0;
  for (int version = 2; version < 100; ++version) {
    const std::string text = "y<-median(1:" + std::to_string(version) + ")\nmean(y, )\n";
    server->notify("textDocument/didChange",
                   {{"textDocument", {{"uri", uri}, {"version", version}}},
                    {"contentChanges", Json::array({{{"text", text}}})}});
    const char *method = methods[version % 3];
    Json params = std::string(method) == "textDocument/formatting" ? formatting(uri)
                                                                   : at(uri, version % 2, 6);
    server->send(request_message("edit-" + std::to_string(++requests), method, params));
  }
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return std::count_if(received.begin(), received.end(), [](const Received &message) {
             return message.json.contains("id") && message.json["id"].is_string() &&
                    message.json["id"].get<std::string>().starts_with("edit-");
           }) >= requests;
  })) << server->standard_error();
  for (const auto &[id, count] : server->responses_per_id()) {
    EXPECT_EQ(count, 1U) << id;
  }
  for (const Received &message : server->received()) {
    if (message.json.contains("error")) {
      EXPECT_EQ(message.json["error"]["code"], -32801) << message.json.dump();
    }
  }
  expect_still_answers(*server);
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
