// A second real editor client: Emacs's eglot, in batch mode, drives a short
// session (tests/lsp_server/eglot_client.el). Outside CI a machine without
// Emacs skips it; in CI it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/quillon/installed_packages.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

TEST(EglotClient, DiagnosticsHoverRenameFormattingAndHelpInEmacs) {
  const auto emacs_program = ::orvex::test::find_on_path("emacs");
  if (!emacs_program) {
    ORVEX_SKIP_MISSING_TOOL("emacs is not installed");
  }
  TempDir dir;
  const std::string workspace = dir.make_directory("ws");
  const std::string cache = dir.make_directory("orvex-cache");
  // The index the server reads, built first for a file that attaches
  // stats and a package that imports jsonlite, when R is there to build it.
  std::ofstream(workspace + "/help.R") << "library(stats)\n";
  std::ofstream(workspace + "/DESCRIPTION") << "Package: ws\nVersion: 0.1.0\nImports: jsonlite\n";
  const bool indexed = ::orvex::test::find_on_path("R") &&
                       std::system((orvex_program().string() + " index --cache-dir '" + cache +
                                    "' '" + workspace + "' > /dev/null 2>&1")
                                       .c_str()) == 0;
  const std::string result_path = dir / "result.json";
  ServerOptions options;
  options.program = *emacs_program;
  options.arguments = {"--batch", "-q", "-l",
                       std::string(ORVEX_SOURCE_DIR) + "/tests/lsp_server/eglot_client.el"};
  options.environment = quiet_environment({
      "ORVEX=" + orvex_program().string(),
      "SERVER_STDERR=" + (dir / "server-stderr.txt"),
      "RESULT=" + result_path,
      "WORKSPACE=" + workspace,
      // A home of its own: no user configuration, no package of the user's.
      "HOME=" + dir.make_directory("home"),
      "ORVEX_CACHE_DIR=" + cache,
  });
  {
    LspServer emacs(std::move(options));
    emacs.close_input();
    ASSERT_EQ(emacs.wait_for_exit(milliseconds(120'000)), 0) << emacs.exit_reason() << "\n"
                                                             << emacs.standard_error();
  }
  const Json result = Json::parse(read_text(result_path), nullptr, false);
  ASSERT_TRUE(result.is_object()) << read_text(result_path);
  EXPECT_FALSE(result.contains("failure")) << result.dump();
  EXPECT_EQ(result["steps"], Json({"connected", "diagnosed", "hovered", "renamed", "formatted",
                                   "helped", "completed members", "stopped"}))
      << result.dump();
  // `x == NA`, on the fourth line, is shown by flymake.
  EXPECT_EQ(result["diagnostic_line"], 4) << result.dump();
  // Without a Markdown mode eglot asks for plain text, and gets it.
  EXPECT_EQ(result["hover_kind"], "plaintext") << result.dump();
  if (indexed) {
    const std::string hover = result.value("hover", "");
    EXPECT_TRUE(hover.starts_with("median(x, na.rm = FALSE, ...)\nstats::median \xc2\xb7 function"))
        << hover;
    EXPECT_EQ(hover.find_first_of("`*"), std::string::npos) << hover;
  }
  // The call in one file and the definition in the other.
  EXPECT_EQ(result["renamed_a"],
            "library(stats)\ny <- median(1:3)\nrun <- function(v) assist(v)\nx == NA\n");
  EXPECT_EQ(result["renamed_b"], "assist <- function(v) v + 1\n");
  // The buffer as eglot left it is what `orvex format` makes of the text.
  const std::string in = dir.write("format-input.R", "x<-1\nf=function(a){a}\n");
  const std::string out = dir / "format-output.R";
  ASSERT_EQ(
      std::system((orvex_program().string() + " format < '" + in + "' > '" + out + "'").c_str()),
      0);
  EXPECT_EQ(result["formatted"], read_text(out));
  // Help in plain text, as R's help shows it, for a function the package
  // imports, a primitive and an S3 generic; after `utils::`, R's exports.
  if (indexed) {
    const auto text = [&](const char *key) {
      return result[key].is_string() ? result[key].get<std::string>() : std::string();
    };
    EXPECT_NE(text("imported").find("\ntoJSON("), std::string::npos) << result.dump();
    EXPECT_NE(text("imported").find("jsonlite::toJSON"), std::string::npos) << result.dump();
    EXPECT_TRUE(text("primitive").starts_with("length(x)\n")) << result.dump();
    EXPECT_NE(text("primitive").find("base::length"), std::string::npos) << result.dump();
    EXPECT_TRUE(text("generic").starts_with("print(x, ...)\n")) << result.dump();
    EXPECT_NE(text("generic").find("\n\n## S3 method for class 'factor'\nprint(x, quote = FALSE"),
              std::string::npos)
        << result.dump();
    const auto exported = test::r_script_output(R"(writeLines(getNamespaceExports("utils")))");
    ASSERT_TRUE(exported.has_value());
    const std::vector<std::string> lines = test::text_lines(*exported);
    std::set<std::string> offered;
    for (const Json &label : result["members"]) {
      offered.insert(label.get<std::string>());
    }
    EXPECT_EQ(offered, std::set<std::string>(lines.begin(), lines.end()));
    EXPECT_EQ(result["members_incomplete"], false);
  }
  // `shutdown` and `exit`: the server ended by itself, cleanly and quietly.
  EXPECT_EQ(result["exit_status"], 0) << result.dump();
  EXPECT_EQ(read_text(dir / "server-stderr.txt"), "");
}

} // namespace
} // namespace orvex::testing
