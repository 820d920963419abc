// The messages of a real client decode with our readers: a session of
// headless Neovim 0.7 (tests/lsp/neovim_session.lua) against the recording
// stand-in server, committed as tests/lsp/data/neovim-0.7.jsonl and, when
// nvim is installed, run again live. Its didOpen and didChange messages,
// replayed through the notification handler, leave the server holding the
// editor's buffer byte for byte after every edit
// (tests/lsp/data/neovim-0.7.buffers.json).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "src/lsp/protocol/capabilities.hpp"
#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/protocol/signature_help.hpp"
#include "src/lsp/protocol/sync.hpp"
#include "src/lsp/protocol/workspace.hpp"
#include "src/lsp/state/state.hpp"
#include "src/lsp/transport/message.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::lsp::protocol {
namespace {

using text::PositionEncoding;

std::vector<Json> read_recording(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Json> messages;
  std::string line;
  while (std::getline(in, line)) {
    messages.push_back(Json::parse(line));
  }
  return messages;
}

template <typename T> std::string decode_failure_of(Json params) {
  const auto got = decode<T>(std::move(params));
  return got ? "" : got.error().to_string();
}

// "$/cancelRequest" names its request by the id under `id`.
std::string cancel_failure_of(Json params) {
  const bool named = params.is_object() && params.contains("id") &&
                     transport::RequestId::from_json(params["id"]).has_value();
  return named ? "" : "no request id";
}

// Decodes the parameters of one client message by its method with the
// reader the server uses. Gives the failure text, "" when it decodes, or
// none for a method that has no reader here (the handshake messages and
// the requests whose records are built with their results).
std::optional<std::string> decode_params(const std::string &method, Json params) {
  static const std::map<std::string, std::string (*)(Json)> readers = {
      {"textDocument/didOpen", &decode_failure_of<DidOpenTextDocumentParams>},
      {"textDocument/didChange", &decode_failure_of<DidChangeTextDocumentParams>},
      {"textDocument/didClose", &decode_failure_of<DidCloseTextDocumentParams>},
      {"workspace/didChangeConfiguration", &decode_failure_of<DidChangeConfigurationParams>},
      {"$/cancelRequest", &cancel_failure_of},
      {"workspace/didChangeWorkspaceFolders", &decode_failure_of<DidChangeWorkspaceFoldersParams>},
      {"workspace/didChangeWatchedFiles", &decode_failure_of<DidChangeWatchedFilesParams>},
      {"workspace/didRenameFiles", &decode_failure_of<DidRenameFilesParams>},
      {"workspace/willRenameFiles", &decode_failure_of<RenameFilesParams>},
      {"textDocument/completion", &decode_failure_of<CompletionParams>},
      {"textDocument/hover", &decode_failure_of<HoverParams>},
      {"textDocument/definition", &decode_failure_of<GotoDefinitionParams>},
      {"textDocument/references", &decode_failure_of<ReferenceParams>},
      {"textDocument/documentHighlight", &decode_failure_of<DocumentHighlightParams>},
      {"textDocument/documentSymbol", &decode_failure_of<DocumentSymbolParams>},
      {"workspace/symbol", &decode_failure_of<WorkspaceSymbolParams>},
      {"textDocument/prepareRename", &decode_failure_of<PrepareRenameParams>},
      {"textDocument/codeAction", &decode_failure_of<CodeActionParams>},
      {"textDocument/signatureHelp", &decode_failure_of<SignatureHelpParams>},
      {"textDocument/rename", &decode_failure_of<RenameParams>},
      {"textDocument/formatting", &decode_failure_of<DocumentFormattingParams>},
      {"textDocument/rangeFormatting", &decode_failure_of<DocumentRangeFormattingParams>},
  };
  const auto reader = readers.find(method);
  if (reader == readers.end()) {
    return std::nullopt;
  }
  return reader->second(std::move(params));
}

// UTF-16 code units of a UTF-8 text: four-byte characters count two.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) {
      units += byte >= 0xF0 ? 2 : 1;
    }
  }
  return units;
}

void check_session(const std::vector<Json> &messages) {
  ASSERT_FALSE(messages.empty());
  std::map<std::string, int> decoded;
  std::vector<std::string> without_reader;
  for (const Json &message : messages) {
    ASSERT_TRUE(message.contains("method")) << message.dump();
    const std::string method = message["method"];
    SCOPED_TRACE(method);
    if (method == "initialize") {
      // Neovim 0.7 offers no position encodings, so it gets UTF-16.
      EXPECT_EQ(choose_position_encoding(message["params"]), PositionEncoding::Utf16);
      EXPECT_TRUE(read_client_flags(message["params"]).prepare_rename);
      continue;
    }
    const auto failure = decode_params(method, message.value("params", Json()));
    if (!failure) {
      without_reader.push_back(method);
      continue;
    }
    EXPECT_EQ(*failure, "") << message.dump();
    ++decoded[method];
  }
  for (const char *method :
       {"textDocument/didOpen", "textDocument/didChange", "textDocument/didClose",
        "workspace/didChangeConfiguration", "$/cancelRequest",
        "workspace/didChangeWorkspaceFolders", "textDocument/hover", "textDocument/definition",
        "textDocument/references", "textDocument/documentHighlight", "textDocument/prepareRename",
        "textDocument/rename", "textDocument/formatting", "textDocument/rangeFormatting",
        "textDocument/completion", "textDocument/documentSymbol", "workspace/symbol",
        "textDocument/codeAction", "textDocument/signatureHelp"}) {
    EXPECT_GT(decoded[method], 0) << method << " was not sent";
  }
  // The rest are the handshake and requests of the method table whose
  // records come with their results.
  for (const std::string &method : without_reader) {
    EXPECT_TRUE(method == "initialized" || method == "shutdown" || method == "exit" ||
                find_request_method(method))
        << method;
  }

  // The change that appends " é" after the emoji of the comment line gives
  // its column in UTF-16 code units, not bytes or code points.
  bool found = false;
  for (const Json &message : messages) {
    if (message["method"] != "textDocument/didChange") {
      continue;
    }
    auto change = decode<DidChangeTextDocumentParams>(Json(message["params"]));
    ASSERT_TRUE(change);
    for (const auto &event : change->content_changes) {
      if (event.text == " \xc3\xa9" && event.range) {
        const std::string line = "  # gr\xc3\xb6\xc3\x9f"
                                 "e \xe2\x80\x94 \xc3\xbcn\xc3\xaf"
                                 "code \xf0\x9f\x98\x80";
        EXPECT_EQ(event.range->start.character, utf16_length(line));
        EXPECT_NE(event.range->start.character, line.size());
        found = true;
      }
    }
  }
  EXPECT_TRUE(found) << "no change after the emoji was recorded";
}

// The buffer's text by the version the client gave it.
std::map<std::int64_t, std::string> read_buffers(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::map<std::int64_t, std::string> buffers;
  for (const Json &entry : Json::parse(in)) {
    buffers.emplace(entry.at("version").get<std::int64_t>(), entry.at("text").get<std::string>());
  }
  return buffers;
}

void check_replay(const std::vector<Json> &messages,
                  const std::map<std::int64_t, std::string> &buffers) {
  ASSERT_FALSE(buffers.empty());
  // Neovim 0.7 offers no position encodings: the columns are UTF-16. Nobody
  // receives the lint requests, so they are dropped.
  state::ServerState server;
  server.encoding = text::PositionEncoding::Utf16;
  std::map<std::int64_t, std::string> held;
  for (const Json &message : messages) {
    const std::string method = message["method"];
    if (method != "textDocument/didOpen" && method != "textDocument/didChange") {
      continue;
    }
    const Json &document = message["params"]["textDocument"];
    const std::string uri = document["uri"];
    const std::int64_t version = document["version"];
    state::handle_notification(server, transport::Notification{method, message["params"], true});
    const auto open = server.documents.find(uri);
    ASSERT_NE(open, server.documents.end()) << uri;
    EXPECT_EQ(open->second.version, version);
    held[version] = std::string(open->second.text.shared()->text().view());
  }
  // Every state of the buffer was reached, and only those.
  EXPECT_EQ(held, buffers);
}

TEST(NeovimSession, RecordedMessagesDecode) {
  check_session(
      read_recording(std::filesystem::path(ORVEX_SOURCE_DIR) / "tests/lsp/data/neovim-0.7.jsonl"));
}

TEST(NeovimSession, ReplayedChangesKeepTheEditorsText) {
  const std::filesystem::path data = std::filesystem::path(ORVEX_SOURCE_DIR) / "tests/lsp/data";
  check_replay(read_recording(data / "neovim-0.7.jsonl"),
               read_buffers(data / "neovim-0.7.buffers.json"));
}

TEST(NeovimSession, LiveSessionDecodes) {
  if (std::system("command -v nvim >/dev/null 2>&1") != 0) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("orvex-nvim-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(std::hash<std::string>{}(ORVEX_BINARY_DIR)));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path recording = dir / "session.jsonl";
  const std::string command =
      "STAND_IN='" + std::string(ORVEX_BINARY_DIR) + "/tests/lsp_recording_stand_in' RECORDING='" +
      recording.string() + "' WORKSPACE='" + (dir / "ws").string() + "' BUFFERS='" +
      (dir / "buffers.json").string() +
      "' timeout 60 nvim --headless -u NONE -i NONE -n -c 'luafile " + ORVEX_SOURCE_DIR +
      "/tests/lsp/neovim_session.lua' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  check_session(read_recording(recording));
  check_replay(read_recording(recording), read_buffers(dir / "buffers.json"));
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orvex::lsp::protocol
