// A stand-in language server for recording what a real client sends: it
// reads Content-Length framed JSON-RPC messages from standard input, writes
// each message body as one line to the file named by its argument, answers
// `initialize` with the server's real capability document, every other
// request with a null result, and stops after `exit` or at the end of input.
// Used by scripts/record_neovim_session.sh and by the live Neovim test.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "src/lsp/server.hpp"

namespace {

using orvex::lsp::transport::Json;

// Reads one framed message body; false at the end of input.
bool read_message(std::string &body) {
  std::size_t length = 0;
  bool have_length = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty()) {
      if (!have_length) {
        continue;
      }
      body.assign(length, '\0');
      std::cin.read(body.data(), static_cast<std::streamsize>(length));
      return static_cast<std::size_t>(std::cin.gcount()) == length;
    }
    constexpr std::string_view kHeader = "Content-Length:";
    if (line.starts_with(kHeader)) {
      length = std::stoul(line.substr(kHeader.size()));
      have_length = true;
    }
  }
  return false;
}

void send(const Json &message) {
  const std::string body = message.dump();
  std::cout << "Content-Length: " << body.size() << "\r\n\r\n" << body << std::flush;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <recording.jsonl>\n", argv[0]);
    return 2;
  }
  std::ofstream recording(argv[1], std::ios::binary | std::ios::trunc);
  std::string body;
  while (read_message(body)) {
    Json message = Json::parse(body, nullptr, false);
    // One message per line: a body with a raw line break is written compact.
    recording << (body.find('\n') == std::string::npos ? body : message.dump()) << '\n'
              << std::flush;
    if (!message.is_object() || !message.contains("method")) {
      continue; // a reply of the client
    }
    const std::string method = message["method"].get<std::string>();
    if (method == "exit") {
      return 0;
    }
    if (!message.contains("id")) {
      continue; // a notification
    }
    Json reply = {{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", nullptr}};
    if (method == "initialize") {
      reply["result"] = orvex::lsp::server::initialize_result(
          orvex::lsp::server::read_client_facts(message.value("params", Json())));
    }
    send(reply);
  }
  return 0;
}
