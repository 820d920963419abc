// The fixture of the tests of the requests that read the package index
// through the running server: the index comes from the test's own cache
// directory, and the requests wait until it is installed.
//
// The helpers are members of the fixture, so that the test files of each
// feature share them without their names meeting the helpers of the other
// files compiled in the same unit.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/help_index.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {

class ReadRequestsTest : public ::testing::Test {
protected:
  ReadRequestsTest() { write_help_test_index(Path(cache_.path())); }

  static Json open_params(const std::string &uri, const std::string &text,
                          const char *language = "r") {
    return {
        {"textDocument", {{"uri", uri}, {"languageId", language}, {"version", 1}, {"text", text}}}};
  }

  static Json formatting(const std::string &uri) {
    return {{"textDocument", {{"uri", uri}}},
            {"options", {{"tabSize", 2}, {"insertSpaces", true}}}};
  }

  // Asks until the answer is not null: the index is installed when the lint
  // thread takes the document in, which may come after the first request.
  static Json answer_once_indexed(LspServer &server, const std::string &method,
                                  const Json &params) {
    using namespace std::chrono_literals;
    Json result;
    for (int attempt = 0; attempt < 200 && result.is_null(); ++attempt) {
      const auto reply = server.call(method, params);
      if (!reply) {
        break;
      }
      result = reply->value("result", Json());
      if (result.is_null()) {
        std::this_thread::sleep_for(25ms);
      }
    }
    return result;
  }

  // A server with the test's index and the client `capabilities`, after the
  // handshake.
  std::unique_ptr<LspServer> start(const Json &capabilities = Json::object()) {
    auto server = std::make_unique<LspServer>(options());
    Json params = LspServer::default_initialize_params();
    params["capabilities"] = capabilities;
    EXPECT_TRUE(server->handshake(params)) << server->standard_error();
    return server;
  }

  // The package `pkg` in the work directory, whose NAMESPACE imports `toy`
  // and `two` whole and `dup` from `one` (which `two` exports too), with its
  // file R/g.R `kPackageText` open; its uri is `package_uri_`. Null when the
  // handshake fails.
  static constexpr const char *kPackageText = "g <- function(v) {\n  dup(v)\n  f3(v, )\n  f\n}\n";
  std::unique_ptr<LspServer> start_in_package() {
    work_.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 1.0\nImports: toy, one, two\n");
    work_.write("pkg/NAMESPACE", "import(toy)\nimport(two)\nimportFrom(one, dup)\n");
    package_uri_ = "file://" + work_.write("pkg/R/g.R", kPackageText);
    auto server = std::make_unique<LspServer>(options());
    Json params = LspServer::default_initialize_params();
    params["rootUri"] = "file://" + work_.path() + "/pkg";
    if (!server->handshake(params)) {
      ADD_FAILURE() << server->standard_error();
      return nullptr;
    }
    server->notify("textDocument/didOpen", open_params(package_uri_, kPackageText));
    return server;
  }

  TempDir cache_;
  TempDir work_;
  std::string package_uri_;

private:
  ServerOptions options() const {
    ServerOptions options;
    options.environment.push_back("ORVEX_CACHE_DIR=" + cache_.path());
    return options;
  }
};

} // namespace orvex::testing
