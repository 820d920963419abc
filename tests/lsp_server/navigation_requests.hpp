// The fixture of the tests of navigation through the running server: a small
// package whose R/b.R calls the `helper` that R/a.R defines, with the
// package as the workspace and R/b.R open.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {

class NavigationRequests : public ::testing::Test {
protected:
  static constexpr const char *kHelperText = "helper <- function(v) {\n  v * 2\n}\n";
  static constexpr const char *kRunText = "run <- function(x) {\n  helper(x) + stats::sd(x)\n}\n";

  // The server with the package open as above; null when the handshake
  // fails.
  std::unique_ptr<LspServer> open_package() {
    package_.write("DESCRIPTION", "Package: nav\nVersion: 0.1\n");
    package_.write("R/a.R", kHelperText);
    package_.write("R/b.R", kRunText);
    Json params = LspServer::default_initialize_params();
    params["rootUri"] = "file://" + package_.path();
    auto server = std::make_unique<LspServer>();
    if (!server->handshake(params)) {
      ADD_FAILURE() << server->standard_error();
      return nullptr;
    }
    open(*server, b_uri_, kRunText);
    return server;
  }

  // Where `helper` is defined.
  [[nodiscard]] Json helper_location() const {
    return {{"uri", a_uri_}, {"range", range(0, 0, 0, 6)}};
  }

  TempDir package_;
  const std::string a_uri_ = "file://" + package_ / "R/a.R";
  const std::string b_uri_ = "file://" + package_ / "R/b.R";
};

} // namespace orvex::testing
