// A storm of small edits on a large document through the built server: the
// answers after it are those of the final text (the outline a request reads
// and the diagnostics published for the last version, with UTF-16 columns
// past a surrogate pair the storm typed next to), and the memory the storm
// took goes back once it is over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "src/lsp/protocol/file_uri.hpp"
#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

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
  // builds cannot give memory back; the plain build checks the figure. A
  // copy of the text per edit would be 300 MB.
  if (!kAddressSanitizer) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto after_kib = server->resident_kib();
    ASSERT_TRUE(after_kib.has_value());
    EXPECT_LE(*after_kib, *before_kib + 48 * 1024)
        << "before " << *before_kib << " KiB, after the storm " << *after_kib << " KiB";
  }
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
