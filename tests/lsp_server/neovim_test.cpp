// A real editor client against the server: headless Neovim drives a short
// session through its own LSP client (tests/lsp_server/neovim_client.lua).
// Outside CI a machine without nvim skips it; in CI it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/lsp_client.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

std::optional<std::filesystem::path> find_on_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const auto candidate = std::filesystem::path(directory.empty() ? "." : directory) / name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(NeovimClient, SessionWithTheServerEndsCleanly) {
  const auto nvim = find_on_path("nvim");
  if (!nvim) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  TempDir dir;
  const std::string result_path = dir / "result.json";
  const std::string server_stderr = dir / "server-stderr.txt";
  ServerOptions options;
  options.program = *nvim;
  options.arguments = {
      "--headless", "-u",   std::string(ORVEX_SOURCE_DIR) + "/tests/lsp_server/neovim_client.lua",
      "-i",         "NONE", "-n"};
  options.environment = quiet_environment({
      "ORVEX=" + orvex_program().string(),
      "SERVER_STDERR=" + server_stderr,
      "RESULT=" + result_path,
      "WORKSPACE=" + (dir / "ws"),
      // A fresh home for Neovim's state and its LSP log.
      "XDG_STATE_HOME=" + dir.make_directory("state"),
      "XDG_CACHE_HOME=" + dir.make_directory("cache"),
      "XDG_CONFIG_HOME=" + dir.make_directory("config"),
      "XDG_DATA_HOME=" + dir.make_directory("data"),
  });
  // The index the server reads, built first by `orvex index` for the
  // workspace (its help file attaches stats), when R is there to build it.
  const std::string workspace = dir.make_directory("ws");
  const std::string cache = dir.make_directory("orvex-cache");
  std::ofstream(workspace + "/help.R") << "library(stats)\n";
  const bool indexed = find_on_path("R").has_value() &&
                       std::system((orvex_program().string() + " index --cache-dir '" + cache +
                                    "' '" + workspace + "' > /dev/null 2>&1")
                                       .c_str()) == 0;
  options.environment.push_back("ORVEX_CACHE_DIR=" + cache);
  LspServer neovim(std::move(options));
  neovim.close_input();
  ASSERT_EQ(neovim.wait_for_exit(milliseconds(60'000)), 0) << neovim.exit_reason() << "\n"
                                                           << neovim.standard_error();

  Json result = Json::parse(read_file(result_path), nullptr, false);
  ASSERT_TRUE(result.is_object()) << read_file(result_path);
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"],
            Json({"started", "initialized", "answered", "helped", "formatted", "stopped"}));
  if (indexed) {
    const std::string hover = result["hover"].is_string() ? result["hover"] : "";
    EXPECT_TRUE(hover.starts_with("```r\nmedian(")) << result.dump();
    EXPECT_NE(hover.find("`stats::median` \xc2\xb7 function\n\n**Median Value**"),
              std::string::npos)
        << result.dump();
  }
  EXPECT_EQ(result["signature_label"].is_string() || !indexed, true) << result.dump();
  if (indexed) {
    EXPECT_EQ(result["active_parameter"], 1) << result.dump();
  }
  // The buffer as Neovim wrote it is what `orvex format` makes of the text.
  const std::string original =
      "x<-1\r\ns <- \"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\";t<-2\r\nf=function(a){a}\r\n";
  const std::string in = dir.write("format-input.R", original);
  const std::string out = dir / "format-output.R";
  ASSERT_EQ(
      std::system((orvex_program().string() + " format < '" + in + "' > '" + out + "'").c_str()),
      0);
  EXPECT_EQ(read_file(dir / "ws/format.R"), read_file(out));
  EXPECT_EQ(result["second_format_changed"], false) << result.dump();
  EXPECT_EQ(result["position_encoding"], "utf-16");
  EXPECT_EQ(result["offset_encoding"], "utf-16");
  EXPECT_EQ(result["unknown_error"]["code"], -32601) << result.dump();
  EXPECT_EQ(result["unknown_error"]["message"], "unhandled method: orvex/unknownMethod");
  // Stopping the client sent shutdown and exit, and the server took them.
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(result["exit_signal"], 0) << result.dump();
  EXPECT_EQ(read_file(server_stderr), "");

  const std::string log_path = result.value("log_path", "");
  ASSERT_TRUE(log_path.starts_with(dir.path())) << log_path;
  const std::string log = read_file(log_path);
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
}

} // namespace
} // namespace orvex::testing
