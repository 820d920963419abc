// What the running server takes for the files of a workspace folder: the
// files the command line's discovery would take there. A link is never
// followed, so a file linked from outside the folder is never read, and a
// file linked from inside it is read under its own name only.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

Json symbol(const std::string &name, const std::string &uri, int line_end_character) {
  return {{"name", name},
          {"kind", 12},
          {"location", {{"uri", uri}, {"range", range(0, 0, 0, line_end_character)}}}};
}

TEST(WorkspaceScan, LinkedFilesAreNeverReadThroughToTheirTargets) {
  const TempDir root;
  const TempDir outside;
  outside.write("secret.R", "outside_fn <- function() 3\n");
  root.write("DESCRIPTION", "Package: linked\nVersion: 0.1\n");
  root.write("R/real.R", "real_fn <- function() 1\n");
  root.write("shared/target.R", "shared_fn <- function() 2\n");
  std::filesystem::create_symlink(outside / "secret.R", root / "R/link.R");
  std::filesystem::create_symlink(root / "shared/target.R", root / "R/inside.R");
  std::filesystem::create_directory_symlink(outside.path(), root / "R/linked-dir");

  Json params = LspServer::default_initialize_params();
  params["rootUri"] = "file://" + root.path();
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(params));

  const std::string real_uri = "file://" + root / "R/real.R";
  const Json wanted = Json::array({symbol("real_fn", real_uri, 7),
                                   symbol("shared_fn", "file://" + root / "shared/target.R", 9)});
  EXPECT_EQ(answer_when(*server, "workspace/symbol", {{"query", "_fn"}}, wanted), wanted)
      << server->standard_error();
  EXPECT_EQ(result_of(*server, "workspace/symbol", {{"query", "outside"}}), Json::array());

  // Opening a file of the package loads its siblings: still no link among
  // them, so a call of the outside definition goes nowhere.
  open(*server, real_uri, "real_fn <- function() outside_fn()\n");
  EXPECT_EQ(answer_when(*server, "workspace/symbol", {{"query", "_fn"}}, wanted), wanted)
      << server->standard_error();
  EXPECT_EQ(result_of(*server, "workspace/symbol", {{"query", "outside"}}), Json::array());
  EXPECT_EQ(result_of(*server, "textDocument/definition", at(real_uri, 0, 24)), Json());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// Without a workspace folder, an opened file of a package brings the files
// of its package: the same files, never a link's target.
TEST(WorkspaceScan, AnOpenedPackageFileBringsNoLinkedFile) {
  const TempDir root;
  const TempDir outside;
  outside.write("secret.R", "outside_fn <- function() 3\n");
  root.write("DESCRIPTION", "Package: linked\nVersion: 0.1\n");
  const std::string real_uri = "file://" + root.write("R/real.R", "real_fn <- function() 1\n");
  std::filesystem::create_symlink(outside / "secret.R", root / "R/link.R");
  auto server = initialized_server();
  open(*server, real_uri, "real_fn <- function() outside_fn()\n");
  const Json wanted = Json::array({symbol("real_fn", real_uri, 7)});
  EXPECT_EQ(answer_when(*server, "workspace/symbol", {{"query", "_fn"}}, wanted), wanted)
      << server->standard_error();
  EXPECT_EQ(result_of(*server, "textDocument/definition", at(real_uri, 0, 24)), Json());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
