// Shared pieces of the end-to-end tests of `orvex lsp`: the exact shapes of
// the answers they expect, and a server that has been through the handshake.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/lsp_client.hpp"

namespace orvex::testing {

/// Whether the tests run under AddressSanitizer, which makes the server
/// several times slower and larger.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

/// Whether they run under ThreadSanitizer, whose shadow memory grows with
/// every allocation too.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

/// An error response exactly as the server writes it (no `data`).
inline Json error_response(const Json &id, int code, const std::string &message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

inline Json result_response(const Json &id, const Json &result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}

/// Params that are left out of a message altogether.
inline const Json kNoParams = Json(Json::value_t::discarded);

/// A running server past `initialize` and `initialized`.
inline std::unique_ptr<LspServer> initialized_server(ServerOptions options = {}) {
  auto server = std::make_unique<LspServer>(std::move(options));
  EXPECT_TRUE(server->handshake()) << server->standard_error();
  return server;
}

/// The answer to one request sent as it stands; none on time-out.
inline std::optional<Json> answer_to(LspServer &server, const Json &message,
                                     milliseconds timeout = kAnswerTimeout) {
  server.send(message);
  auto response = server.wait_for_response(message["id"], timeout);
  if (!response) {
    return std::nullopt;
  }
  return response->json;
}

/// Checks that the server still answers: an unknown method gets -32601.
inline void expect_still_answers(LspServer &server, const Json &id = "still-there",
                                 milliseconds timeout = kAnswerTimeout) {
  const auto answer = answer_to(server, request_message(id, "orvex/ping", Json::object()), timeout);
  ASSERT_TRUE(answer.has_value()) << "no answer; stderr: " << server.standard_error();
  EXPECT_EQ(*answer, error_response(id, -32601, "unhandled method: orvex/ping"));
}

/// Whether `answer` is the error "content modified".
inline bool is_content_modified(const Json &answer) {
  return answer.contains("error") && answer["error"].value("code", 0) == -32801;
}

/// The answer to a request, asked again while it is "content modified": work
/// the server does in the background after the handshake (loading the
/// workspace, installing the package index) changes the database under the
/// first requests. None on time-out.
inline std::optional<Json> call_settled(LspServer &server, const std::string &method,
                                        const Json &params) {
  std::optional<Json> answer;
  for (int attempt = 0; attempt < 400; ++attempt) {
    answer = server.call(method, params);
    if (!answer || !is_content_modified(*answer)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return answer;
}

/// The parameters of a request at `line`:`character` of `uri`.
inline Json at(const std::string &uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}},
          {"position", {{"line", line}, {"character", character}}}};
}

inline Json range(int l0, int c0, int l1, int c1) {
  return {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}};
}

inline void open(LspServer &server, const std::string &uri, const std::string &text,
                 const std::string &language = "r") {
  server.notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", language}, {"version", 1}, {"text", text}}}});
}

/// The result of a request once the workspace has settled (see
/// `call_settled`); null, and a failed expectation, when there is none.
inline Json result_of(LspServer &server, const std::string &method, const Json &params) {
  const auto answer = call_settled(server, method, params);
  EXPECT_TRUE(answer.has_value()) << method << ": no answer; " << server.standard_error();
  if (!answer) {
    return nullptr;
  }
  EXPECT_TRUE(answer->contains("result")) << answer->dump();
  return answer->value("result", Json());
}

/// The diagnostics published for `uri` among `received`, in order.
inline std::vector<Json> publications(const std::vector<Received> &received,
                                      const std::string &uri) {
  std::vector<Json> out;
  for (const Received &message : received) {
    if (message.json.value("method", "") == "textDocument/publishDiagnostics" &&
        message.json["params"]["uri"] == uri) {
      out.push_back(message.json["params"]);
    }
  }
  return out;
}

/// Asks until the result is `wanted`, as a test must while the workspace
/// loads after the handshake; the last result.
inline Json answer_when(LspServer &server, const std::string &method, const Json &params,
                        const Json &wanted) {
  Json result;
  for (int attempt = 0; attempt < 400; ++attempt) {
    const auto answer = call_settled(server, method, params);
    EXPECT_TRUE(answer.has_value()) << method << ": no answer; " << server.standard_error();
    if (!answer) {
      return result;
    }
    EXPECT_TRUE(answer->contains("result")) << answer->dump();
    result = answer->value("result", Json());
    if (result == wanted) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return result;
}

} // namespace orvex::testing
