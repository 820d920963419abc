// A real editor client against the server: headless Neovim drives a short
// session through its own LSP client (tests/lsp_server/neovim_client.lua).
// Outside CI a machine without nvim skips it; in CI it fails.
#include <gtest/gtest.h>

#include <algorithm>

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

// Runs `script` (a file of tests/lsp_server/) in headless Neovim against
// the built server, with a workspace "ws" under `dir`, and returns the
// result file it wrote (a JSON object, or discarded when it wrote none).
Json run_neovim(const TempDir &dir, const std::string &script) {
  const auto nvim = find_on_path("nvim");
  if (!nvim) {
    ADD_FAILURE() << "nvim is not installed";
    return Json(Json::value_t::discarded);
  }
  const std::string result_path = dir / "result.json";
  ServerOptions options;
  options.program = *nvim;
  options.arguments = {
      "--headless", "-u",   std::string(ORVEX_SOURCE_DIR) + "/tests/lsp_server/" + script,
      "-i",         "NONE", "-n"};
  options.environment = quiet_environment({
      "ORVEX=" + orvex_program().string(),
      "SERVER_STDERR=" + (dir / "server-stderr.txt"),
      "RESULT=" + result_path,
      "WORKSPACE=" + dir.make_directory("ws"),
      // A fresh home for Neovim's state and its LSP log, and no package
      // index cache of the machine.
      "XDG_STATE_HOME=" + dir.make_directory("state"),
      "XDG_CACHE_HOME=" + dir.make_directory("cache"),
      "XDG_CONFIG_HOME=" + dir.make_directory("config"),
      "XDG_DATA_HOME=" + dir.make_directory("data"),
      "ORVEX_CACHE_DIR=" + dir.make_directory("orvex-cache"),
  });
  LspServer neovim(std::move(options));
  neovim.close_input();
  EXPECT_EQ(neovim.wait_for_exit(milliseconds(90'000)), 0) << neovim.exit_reason() << "\n"
                                                           << neovim.standard_error();
  return Json::parse(read_file(result_path), nullptr, false);
}

TEST(NeovimClient, SessionWithTheServerEndsCleanly) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  TempDir dir;
  const std::string result_path = dir / "result.json";
  const std::string server_stderr = dir / "server-stderr.txt";
  // The index the server reads, built first by `orvex index` for the
  // workspace (its help file attaches stats), when R is there to build it.
  const std::string workspace = dir.make_directory("ws");
  const std::string cache = dir.make_directory("orvex-cache");
  std::ofstream(workspace + "/help.R") << "library(stats)\n";
  const bool indexed = find_on_path("R").has_value() &&
                       std::system((orvex_program().string() + " index --cache-dir '" + cache +
                                    "' '" + workspace + "' > /dev/null 2>&1")
                                       .c_str()) == 0;
  (void)run_neovim(dir, "neovim_client.lua");

  Json result = Json::parse(read_file(result_path), nullptr, false);
  ASSERT_TRUE(result.is_object()) << read_file(result_path);
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"], Json({"started", "initialized", "answered", "text requests", "helped",
                                   "formatted", "stopped"}));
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
  const Json &text = result["text_answers"];
  EXPECT_EQ(text["folds"], Json::parse(R"([{"startLine":2,"endLine":4},
                                           {"startLine":0,"endLine":1,"kind":"comment"}])"));
  EXPECT_EQ(text["selection"][0]["range"],
            Json::parse(R"({"start":{"line":3,"character":2},"end":{"line":3,"character":3}})"));
  // f, the parameter x and its read first.
  const Json tokens = text["tokens"]["data"];
  ASSERT_GE(tokens.size(), 15U) << text.dump();
  EXPECT_EQ(Json(std::vector<Json>(tokens.begin(), tokens.begin() + 15)),
            Json({2, 0, 1, 0, 1, 0, 14, 1, 2, 1, 1, 2, 1, 2, 0}));
  ASSERT_EQ(text["colors"].size(), 1U) << text.dump();
  EXPECT_EQ(text["colors"][0]["color"],
            Json({{"red", 1}, {"green", 0}, {"blue", 0}, {"alpha", 1}}));
  // The data file beside the document is a link; "/etc/passwd" is not.
  ASSERT_EQ(text["links"].size(), 1U) << text.dump();
  EXPECT_TRUE(text["links"][0]["target"].get<std::string>().ends_with("/ws/R/data.csv"))
      << text.dump();
  EXPECT_EQ(text["highlights"].size(), 2U) << text.dump();
  ASSERT_EQ(text["highlights_after_edit"].size(), 3U) << text.dump();
  EXPECT_EQ(text["highlights_after_edit"][2]["range"]["start"],
            Json({{"line", 4}, {"character", 2}}));
  EXPECT_EQ(text["highlights_after_edit"][2]["kind"], 2);
  // Stopping the client sent shutdown and exit, and the server took them.
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(result["exit_signal"], 0) << result.dump();
  EXPECT_EQ(read_file(server_stderr), "");

  const std::string log_path = result.value("log_path", "");
  ASSERT_TRUE(log_path.starts_with(dir.path())) << log_path;
  const std::string log = read_file(log_path);
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
}

TEST(NeovimClient, DiagnosticsFollowTheBuffer) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  TempDir dir;
  Json result = run_neovim(dir, "neovim_diagnostics.lua");
  ASSERT_TRUE(result.is_object());
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"],
            Json({"attached", "opened", "added", "undone", "burst", "closed", "stopped"}))
      << result.dump();
  // The `equals-na` findings of each step, as line and byte column. `x ==
  // NA` on line 1 follows `f <- function(x) { "é😀"; `: the server sends
  // 26 UTF-16 units, which Neovim places at byte 29; a warning.
  const auto equals_na = [&](const char *step) {
    Json found = Json::array();
    for (const Json &d : result[step]) {
      if (d["code"] == "equals-na") {
        EXPECT_EQ(d["severity"], 2) << step;
        found.push_back({d["line"], d["byte_col"]});
      }
    }
    return found;
  };
  EXPECT_EQ(equals_na("opened"), Json::parse("[[1, 29]]")) << result.dump();
  EXPECT_EQ(equals_na("added"), Json::parse("[[1, 29], [2, 17]]")) << result.dump();
  EXPECT_EQ(equals_na("burst"), Json::parse("[[1, 29], [2, 17]]")) << result.dump();
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(read_file(dir / "server-stderr.txt"), "");
}

TEST(NeovimClient, AFolderAddedAndRemovedChangesWhatIsUsed) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  TempDir dir;
  Json result = run_neovim(dir, "neovim_folders.lua");
  ASSERT_TRUE(result.is_object());
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"], Json({"unused", "used", "unused again", "stopped"})) << result.dump();
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(read_file(dir / "server-stderr.txt"), "");
}

TEST(NeovimClient, NavigationCrossesTheFilesOfAPackage) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  TempDir dir;
  Json result = run_neovim(dir, "neovim_navigation.lua");
  ASSERT_TRUE(result.is_object());
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"],
            Json({"loaded", "jumped", "referenced", "renamed", "symbols", "stopped"}))
      << result.dump();
  // The definition is a.R's `helper`, and the jump puts the cursor on it.
  EXPECT_EQ(result["definition"]["range"],
            Json::parse(R"({"start":{"line":0,"character":0},"end":{"line":0,"character":6}})"))
      << result.dump();
  EXPECT_EQ(result["cursor_after_jump"], Json({1, 0})) << result.dump();
  EXPECT_EQ(result["reference_files"], Json({"b.R", "a.R"})) << result.dump();
  // The rename asked prepareRename first, and edited both buffers.
  const Json requests = result["rename_requests"];
  ASSERT_TRUE(requests.is_array()) << result.dump();
  const auto prepare = std::find(requests.begin(), requests.end(), "textDocument/prepareRename");
  const auto rename = std::find(requests.begin(), requests.end(), "textDocument/rename");
  EXPECT_TRUE(prepare != requests.end() && rename != requests.end() && prepare < rename)
      << result.dump();
  EXPECT_EQ(result["a_lines"], Json({"new_name <- function(v) {", "  v * 2", "}"}));
  EXPECT_EQ(result["b_lines"], Json({"run <- function(x) {", "  new_name(x) + 1", "}"}));
  EXPECT_EQ(result["document_symbols"], Json({"run"})) << result.dump();
  EXPECT_EQ(result["workspace_symbols"], Json({"run"})) << result.dump();
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(read_file(dir / "server-stderr.txt"), "");
}

} // namespace
} // namespace orvex::testing
