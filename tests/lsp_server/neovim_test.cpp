// A real editor client against the server: headless Neovim drives a short
// session through its own LSP client (tests/lsp_server/neovim_client.lua).
// Outside CI a machine without nvim skips it; in CI it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "src/rindex/index_meta.hpp"
#include "src/rindex/package_index.hpp"
#include "tests/quillon/installed_packages.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

using ::orvex::test::find_on_path;

std::string read_file(const std::string &path) { return read_text(path); }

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

TEST(NeovimClient, CallAndTypeHierarchiesFollowTheItemsNeovimSendsBack) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  TempDir dir;
  Json result = run_neovim(dir, "neovim_hierarchy.lua");
  ASSERT_TRUE(result.is_object());
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"], Json({"prepared", "called", "top level", "types", "stopped"}))
      << result.dump();
  const auto range = [](int line, int start, int end_line, int end) {
    return Json{{"start", {{"line", line}, {"character", start}}},
                {"end", {{"line", end_line}, {"character", end}}}};
  };
  const auto file_of = [](const Json &item) {
    const std::string uri = item.value("uri", "");
    return uri.substr(uri.rfind('/') + 1);
  };
  EXPECT_EQ(result["item"]["name"], "helper") << result.dump();
  // The callers: run in the same file, go (two calls) and the top-level
  // code of use.R, each with its call ranges.
  const Json &incoming = result["incoming"];
  ASSERT_EQ(incoming.size(), 3U) << result.dump();
  EXPECT_EQ(incoming[0]["from"]["name"], "run");
  EXPECT_EQ(file_of(incoming[0]["from"]), "lib.R");
  EXPECT_EQ(incoming[0]["fromRanges"], Json::array({range(1, 18, 1, 24)}));
  EXPECT_EQ(incoming[1]["from"]["name"], "go");
  EXPECT_EQ(file_of(incoming[1]["from"]), "use.R");
  EXPECT_EQ(incoming[1]["fromRanges"], Json::array({range(1, 2, 1, 8), range(2, 2, 2, 8)}));
  EXPECT_EQ(incoming[2]["from"]["name"], "use.R");
  EXPECT_EQ(incoming[2]["from"]["detail"], "top level");
  EXPECT_EQ(incoming[2]["from"]["kind"], 1);
  EXPECT_EQ(incoming[2]["fromRanges"], Json::array({range(4, 0, 4, 6)}));
  // run calls helper; the top-level item has no callers and calls helper.
  ASSERT_EQ(result["outgoing"].size(), 1U) << result.dump();
  EXPECT_EQ(result["outgoing"][0]["to"]["name"], "helper");
  EXPECT_EQ(result["outgoing"][0]["fromRanges"], Json::array({range(1, 18, 1, 24)}));
  EXPECT_EQ(result["top_incoming"], Json::array()) << result.dump();
  ASSERT_EQ(result["top_outgoing"].size(), 1U) << result.dump();
  EXPECT_EQ(result["top_outgoing"][0]["to"]["name"], "helper");
  EXPECT_EQ(file_of(result["top_outgoing"][0]["to"]), "lib.R");
  // Child inherits from Base.
  EXPECT_EQ(result["class"]["detail"], "R6 class") << result.dump();
  ASSERT_EQ(result["supertypes"].size(), 1U) << result.dump();
  EXPECT_EQ(result["supertypes"][0]["name"], "Base");
  EXPECT_EQ(result["supertypes"][0]["selectionRange"], range(0, 16, 0, 22));
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(read_file(dir / "server-stderr.txt"), "");
}

TEST(NeovimClient, CodeActionsAndTheDescriptionOfAPackage) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  TempDir dir;
  // One installed package with a title, in the index the server reads.
  const Path cache(dir.make_directory("orvex-cache"));
  rindex::PackageIndex toyr;
  toyr.package = SharedText("toyr");
  toyr.version = SharedText("2.3.1");
  toyr.title = SharedText("Tools for Toys");
  ASSERT_TRUE(rindex::write_package_index(cache, toyr).has_value());
  const std::vector<std::pair<std::string, std::string>> versions{{"toyr", "2.3.1"}};
  ASSERT_TRUE(rindex::update_index_meta(cache, versions).has_value());

  Json result = run_neovim(dir, "neovim_actions.lua");
  ASSERT_TRUE(result.is_object());
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"],
            Json({"found", "fixed", "documented", "hovered", "completed", "stopped"}))
      << result.dump();
  EXPECT_EQ(result["fixed_line"], "y <- TRUE") << result.dump();
  EXPECT_EQ(result["documented"],
            Json({"y <- TRUE", "print(y)", "#' Title", "#'", "#' @param a", "#' @param b", "#'",
                  "#' @export", "add <- function(a, b) a + b"}))
      << result.dump();
  EXPECT_EQ(result["hover"], "**`toyr`** 2.3.1\n\nTools for Toys") << result.dump();
  EXPECT_EQ(result["completion_has_toyr"], true) << result.dump();
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(read_file(dir / "server-stderr.txt"), "");
}

// Completion as Neovim's omnifunc shows it, and resolving what it keeps of
// an item. The help needs the default packages in the index, which
// `orvex index` builds first when R is there.
TEST(NeovimClient, CompletionOffersLocalsFirstAndResolvesItsItems) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  TempDir dir;
  const std::string workspace = dir.make_directory("ws");
  const std::string cache = dir.make_directory("orvex-cache");
  std::filesystem::create_directories(workspace + "/R");
  std::ofstream(workspace + "/R/complete.R")
      << "library(stats)\nf <- function(mean_x) {\n  me\n}\nstats::\n";
  const bool indexed = find_on_path("R").has_value() &&
                       std::system((orvex_program().string() + " index --cache-dir '" + cache +
                                    "' '" + workspace + "' > /dev/null 2>&1")
                                       .c_str()) == 0;
  Json result = run_neovim(dir, "neovim_completion.lua");
  ASSERT_TRUE(result.is_object());
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"],
            Json({"attached", "completed in a function", "completed members", "stopped"}))
      << result.dump();

  EXPECT_EQ(result["general_incomplete"], true);
  const Json &general = result["general_words"];
  ASSERT_TRUE(general.is_array() && !general.empty()) << result.dump();
  EXPECT_EQ(general[0], "mean_x") << result.dump();
  EXPECT_NE(std::find(general.begin(), general.end(), Json("mean")), general.end())
      << result.dump();

  EXPECT_EQ(result["members_incomplete"], false);
  if (indexed) {
    const Json &members = result["members_words"];
    EXPECT_NE(std::find(members.begin(), members.end(), Json("median")), members.end())
        << result.dump();
    // The items come back from Neovim as it keeps them and get their help.
    for (const char *name : {"mean", "median"}) {
      SCOPED_TRACE(name);
      const Json &resolved = result[name];
      EXPECT_EQ(resolved["label"], name) << result.dump();
      EXPECT_EQ(resolved["kind"], "markdown") << result.dump();
      const std::string help =
          resolved["documentation"].is_string() ? resolved["documentation"].get<std::string>() : "";
      EXPECT_TRUE(help.starts_with("```r\n" + std::string(name) + "(")) << result.dump();
      EXPECT_TRUE(resolved["detail"].is_string() &&
                  resolved["detail"].get<std::string>().starts_with(std::string(name) + "("))
          << result.dump();
    }
  }
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(read_file(dir / "server-stderr.txt"), "");
}

// Help in a package file as R shows it: a function its NAMESPACE imports, a
// primitive and an S3 generic, and after `utils::` exactly what R exports.
TEST(NeovimClient, HelpInAPackageIsWhatRShows) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  TempDir dir;
  const std::string workspace = dir.make_directory("ws");
  const std::string cache = dir.make_directory("orvex-cache");
  std::filesystem::create_directories(workspace + "/R");
  std::ofstream(workspace + "/DESCRIPTION") << "Package: ws\nVersion: 0.1.0\nImports: jsonlite\n";
  std::ofstream(workspace + "/NAMESPACE") << "importFrom(jsonlite, toJSON)\n";
  std::ofstream(workspace + "/R/help.R")
      << "describe <- function(v) {\n  n <- length(v)\n  j <- toJSON(v)\n  print(j)\n}\nutils::\n";
  ASSERT_EQ(std::system((orvex_program().string() + " index --cache-dir '" + cache + "' '" +
                         workspace + "' > /dev/null 2>&1")
                            .c_str()),
            0);
  const auto exported = test::r_script_output(R"(writeLines(getNamespaceExports("utils")))");
  ASSERT_TRUE(exported.has_value());

  Json result = run_neovim(dir, "neovim_help.lua");
  ASSERT_TRUE(result.is_object());
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"], Json({"attached", "hovered", "completed members", "stopped"}))
      << result.dump();
  const auto text = [&](const char *key) {
    return result[key].is_string() ? result[key].get<std::string>() : std::string();
  };
  // toJSON's page is fromJSON's, which R shows whole.
  EXPECT_TRUE(text("imported").starts_with("```r\n")) << result.dump();
  EXPECT_NE(text("imported").find("\ntoJSON("), std::string::npos) << result.dump();
  EXPECT_NE(text("imported").find("`jsonlite::toJSON`"), std::string::npos) << result.dump();
  EXPECT_TRUE(text("primitive").starts_with("```r\nlength(x)")) << result.dump();
  EXPECT_NE(text("primitive").find("`base::length`"), std::string::npos) << result.dump();
  EXPECT_TRUE(text("generic").starts_with("```r\nprint(x, ...)")) << result.dump();
  EXPECT_NE(text("generic").find("\n\n## S3 method for class 'factor'\nprint(x, quote = FALSE"),
            std::string::npos)
      << result.dump();
  for (const char *key : {"imported", "primitive", "generic"}) {
    EXPECT_EQ(text(key).find("\n%"), std::string::npos) << key << ": " << text(key);
  }

  const std::vector<std::string> lines = test::text_lines(*exported);
  const std::set<std::string> expected(lines.begin(), lines.end());
  std::set<std::string> offered;
  for (const Json &label : result["members"]) {
    offered.insert(label.get<std::string>());
  }
  EXPECT_EQ(offered, expected);
  EXPECT_EQ(result["members_incomplete"], false);
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(read_file(dir / "server-stderr.txt"), "");
}

TEST(NeovimClient, IndexingShowsProgressAndThenHoverShowsHelp) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  if (std::system("R --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "R is not installed";
  }
  TempDir dir;
  Json result = run_neovim(dir, "neovim_index.lua");
  ASSERT_TRUE(result.is_object());
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"], Json({"attached", "indexed", "hovered", "stopped"})) << result.dump();
  // The first progress of the run: created, begun, ended.
  ASSERT_FALSE(result["created"].empty()) << result.dump();
  EXPECT_EQ(result["created"][0], "orvex/progress/0");
  const Json &progress = result["progress"];
  ASSERT_GE(progress.size(), 2U) << result.dump();
  EXPECT_EQ(progress.front()["kind"], "begin");
  EXPECT_EQ(progress.front()["title"], "Indexing R packages");
  EXPECT_EQ(progress.back()["kind"], "end");
  EXPECT_EQ(progress.back()["message"], "Indexed 8 packages");
  // Neovim's own record of it.
  ASSERT_FALSE(result["messages"].empty()) << result.dump();
  EXPECT_EQ(result["messages"][0]["title"], "Indexing R packages");
  // The help of `toJSON` from the harvested help pages.
  ASSERT_TRUE(result["hover"].is_string()) << result.dump();
  EXPECT_NE(result["hover"].get<std::string>().find("Convert R objects to/from JSON"),
            std::string::npos)
      << result.dump();
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
}

TEST(NeovimClient, NavigationCrossesTheFilesOfAPackage) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  TempDir dir;
  Json result = run_neovim(dir, "neovim_navigation.lua");
  ASSERT_TRUE(result.is_object());
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"], Json({"loaded", "jumped", "referenced", "renamed", "renamed texts",
                                   "renamed from the call", "symbols", "stopped"}))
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
  // From the call in the file that does not define it, too.
  EXPECT_EQ(result["a_lines_after_call_rename"],
            Json({"final_name <- function(v) {", "  v * 2", "}"}));
  EXPECT_EQ(result["b_lines_after_call_rename"],
            Json({"run <- function(x) {", "  final_name(x) + 1", "}"}));
  EXPECT_EQ(result["document_symbols"], Json({"run"})) << result.dump();
  EXPECT_EQ(result["workspace_symbols"], Json({"run"})) << result.dump();
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(read_file(dir / "server-stderr.txt"), "");
}

TEST(NeovimClient, ARenameAfterABranchSwitchEditsTheNewTexts) {
  if (!find_on_path("nvim")) {
    ORVEX_SKIP_MISSING_TOOL("nvim is not installed");
  }
  TempDir dir;
  Json result = run_neovim(dir, "neovim_branch_switch.lua");
  ASSERT_TRUE(result.is_object());
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"], Json({"loaded", "switched", "new file seen", "renamed", "stopped"}))
      << result.dump();
  // Neovim sends no watched-file event: what the server answers comes from
  // the files as the switch left them.
  EXPECT_EQ(result["definition"]["range"],
            Json::parse(R"({"start":{"line":3,"character":0},"end":{"line":3,"character":15}})"))
      << result.dump();
  EXPECT_EQ(result["symbol_lines"], Json({3})) << result.dump();
  // Neovim applied the rename to the closed files as it loaded them from
  // disk: every edit on the name, none on the text around it.
  EXPECT_EQ(result["defs_lines"],
            Json({"# Helpers for duplicates.", "", "#' Duplicated names",
                  "repeated_names <- function(x) {", "  x[duplicated(x)]", "}"}))
      << result.dump();
  EXPECT_EQ(
      result["uses_lines"],
      Json({"# Counting.", "count_duplicates <- function(v) {", "      length(repeated_names(v))",
            "}", "first_duplicate <- function(v) {", "  repeated_names(v)[1]", "}"}))
      << result.dump();
  EXPECT_EQ(result["main_lines"], Json({"report <- function(v) {", "  repeated_names(v)", "}"}))
      << result.dump();
  EXPECT_EQ(result["exit_code"], 0) << result.dump();
  EXPECT_EQ(read_file(dir / "server-stderr.txt"), "");
}

} // namespace
} // namespace orvex::testing
