// The running server and files that change on disk behind its back: closed
// files rewritten with no watched-file event (a branch switch under an
// editor that reports none) are read again before a rename edits them or an
// answer reads them, and hostile workspace files (devices, FIFOs, links out
// of the folder, directories, unreadable files) are never read, whichever
// way the server comes to look at them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces the file as a checkout does: a new file under the old name.
void rewrite(const TempDir &root, const std::string &relative, const std::string &text) {
  fs::remove(root / relative);
  root.write(relative, text);
}

// The byte offset of a protocol position in an ASCII text.
std::size_t offset_of(const std::string &text, const Json &position) {
  std::size_t offset = 0;
  for (int line = 0; line < position["line"].get<int>(); ++line) {
    offset = text.find('\n', offset) + 1;
  }
  return offset + position["character"].get<std::size_t>();
}

struct AppliedEdits {
  std::map<std::string, std::string> texts;
  // Edits whose range did not hold the old name in the file on disk.
  int corrupted = 0;
};

// Applies a rename's workspace edit to the files on disk as an editor with
// none of them open would, counting the edits that land on other text.
AppliedEdits apply_rename(const Json &edit, const std::string &old_name) {
  AppliedEdits applied;
  for (const auto &[uri, edits] : edit["changes"].items()) {
    const std::string path = uri.substr(std::string("file://").size());
    std::string text = read_text(path);
    std::vector<Json> sorted(edits.begin(), edits.end());
    std::ranges::sort(sorted, [&](const Json &a, const Json &b) {
      return offset_of(text, a["range"]["start"]) > offset_of(text, b["range"]["start"]);
    });
    for (const Json &one : sorted) {
      const std::size_t start = offset_of(text, one["range"]["start"]);
      const std::size_t end = offset_of(text, one["range"]["end"]);
      if (end > text.size() || text.substr(start, end - start) != old_name) {
        ++applied.corrupted;
        continue;
      }
      text.replace(start, end - start, one["newText"].get<std::string>());
    }
    applied.texts[path] = text;
  }
  return applied;
}

Json rename_at(const std::string &uri, int line, int character, const std::string &new_name) {
  Json params = at(uri, line, character);
  params["newName"] = new_name;
  return params;
}

// The two clients that send no watched-file event: one that cannot register
// watchers (the server then watches the folder itself) and one that
// registers them and never reports (only the checks before each read are
// left).
struct Client {
  const char *name;
  bool registers_watchers;
};
constexpr Client kSilentClients[] = {{"no watchers", false}, {"watchers that stay silent", true}};

Json initialize_params(const TempDir &root, const Client &client) {
  Json params = LspServer::default_initialize_params();
  params["rootUri"] = "file://" + root.path();
  if (client.registers_watchers) {
    params["capabilities"]["workspace"]["didChangeWatchedFiles"]["dynamicRegistration"] = true;
  }
  return params;
}

constexpr const char *kDefinitions = "duplicate_names <- function(x) {\n"
                                     "  x[duplicated(x)]\n"
                                     "}\n";
constexpr const char *kUses = "count_duplicates <- function(v) {\n"
                              "  length(duplicate_names(v))\n"
                              "}\n"
                              "first_duplicate <- function(v) duplicate_names(v)[1]\n";
constexpr const char *kMain = "report <- function(v) {\n"
                              "  duplicate_names(v)\n"
                              "}\n";

TEST(DiskChanges, ARenameAfterClosedFilesChangedWithoutEventsEditsTheNewText) {
  for (const Client &client : kSilentClients) {
    SCOPED_TRACE(client.name);
    const TempDir root;
    root.write("DESCRIPTION", "Package: dups\nVersion: 0.1\n");
    root.write("R/defs.R", kDefinitions);
    root.write("R/uses.R", kUses);
    root.write("R/main.R", kMain);
    const std::string main_uri = "file://" + root / "R/main.R";
    const std::string defs_uri = "file://" + root / "R/defs.R";
    auto server = std::make_unique<LspServer>();
    ASSERT_TRUE(server->handshake(initialize_params(root, client)));
    open(*server, main_uri, kMain);
    const Json before = {{"uri", defs_uri}, {"range", range(0, 0, 0, 15)}};
    ASSERT_EQ(answer_when(*server, "textDocument/definition", at(main_uri, 1, 4), before), before)
        << server->standard_error();

    // The other branch: lines shifted and indented in both closed files,
    // and one file of the same size whose modification time is put back.
    rewrite(root, "R/defs.R",
            std::string("# Helpers for duplicates.\n\n#' Duplicated names\n") + kDefinitions);
    rewrite(root, "R/uses.R",
            std::string("# Counting.\n") +
                "count_duplicates <- function(v) {\n"
                "      length(duplicate_names(v))\n"
                "}\n"
                "first_duplicate <- function(v) {\n  duplicate_names(v)[1]\n}\n");

    const Json after = {{"uri", defs_uri}, {"range", range(3, 0, 3, 15)}};
    EXPECT_EQ(result_of(*server, "textDocument/definition", at(main_uri, 1, 4)), after);
    const Json symbols = result_of(*server, "workspace/symbol", {{"query", "duplicate_names"}});
    ASSERT_EQ(symbols.size(), 1U) << symbols.dump();
    EXPECT_EQ(symbols[0]["location"]["range"], range(3, 0, 3, 15));

    const Json edit =
        result_of(*server, "textDocument/rename", rename_at(main_uri, 1, 4, "repeated_names"));
    ASSERT_TRUE(edit.contains("changes")) << edit.dump();
    const AppliedEdits applied = apply_rename(edit, "duplicate_names");
    EXPECT_EQ(applied.corrupted, 0) << edit.dump();
    EXPECT_EQ(applied.texts.at(root / "R/defs.R"),
              "# Helpers for duplicates.\n\n#' Duplicated names\n"
              "repeated_names <- function(x) {\n  x[duplicated(x)]\n}\n");
    EXPECT_EQ(applied.texts.at(root / "R/uses.R"),
              "# Counting.\ncount_duplicates <- function(v) {\n"
              "      length(repeated_names(v))\n}\n"
              "first_duplicate <- function(v) {\n  repeated_names(v)[1]\n}\n");
    EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
  }
}

TEST(DiskChanges, ASameSizeRewriteWithItsOldTimeIsStillSeen) {
  const TempDir root;
  root.write("DESCRIPTION", "Package: same\nVersion: 0.1\n");
  root.write("R/defs.R", "alpha_fn <- function() 1\nbeta_fn <- function() 2\n");
  root.write("R/main.R", "run <- function() beta_fn()\n");
  const std::string main_uri = "file://" + root / "R/main.R";
  const std::string defs_uri = "file://" + root / "R/defs.R";
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(initialize_params(root, kSilentClients[1])));
  open(*server, main_uri, "run <- function() beta_fn()\n");
  const Json before = {{"uri", defs_uri}, {"range", range(1, 0, 1, 7)}};
  ASSERT_EQ(answer_when(*server, "textDocument/definition", at(main_uri, 0, 19), before), before)
      << server->standard_error();

  // The two lines swapped in place: same inode, same size, same
  // modification time; only the change time and the bytes tell.
  struct stat old_times {};
  ASSERT_EQ(::stat((root / "R/defs.R").c_str(), &old_times), 0);
  {
    std::fstream out(root / "R/defs.R", std::ios::in | std::ios::out | std::ios::binary);
    out << "beta_fn <- function() 2\nalpha_fn <- function() 1\n";
  }
  const struct timespec times[2] = {old_times.st_atim, old_times.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "R/defs.R").c_str(), times, 0), 0);

  const Json after = {{"uri", defs_uri}, {"range", range(0, 0, 0, 7)}};
  EXPECT_EQ(result_of(*server, "textDocument/definition", at(main_uri, 0, 19)), after);
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(DiskChanges, TheServersOwnWatchFollowsFilesCreatedAndDeleted) {
  const TempDir root;
  root.write("DESCRIPTION", "Package: watched\nVersion: 0.1\n");
  root.write("R/old.R", "old_branch_fn <- function() 1\n");
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(initialize_params(root, kSilentClients[0])));
  const std::string old_uri = "file://" + root / "R/old.R";
  const Json old_symbols =
      Json::array({{{"name", "old_branch_fn"},
                    {"kind", 12},
                    {"location", {{"uri", old_uri}, {"range", range(0, 0, 0, 13)}}}}});
  ASSERT_EQ(answer_when(*server, "workspace/symbol", {{"query", "branch_fn"}}, old_symbols),
            old_symbols)
      << server->standard_error();

  // A checkout: one file goes, one comes in a new folder, with no event
  // from the client.
  fs::remove(root / "R/old.R");
  root.write("R/sub/new.R", "new_branch_fn <- function() 2\n");
  const std::string new_uri = "file://" + root / "R/sub/new.R";
  const Json new_symbols =
      Json::array({{{"name", "new_branch_fn"},
                    {"kind", 12},
                    {"location", {{"uri", new_uri}, {"range", range(0, 0, 0, 13)}}}}});
  EXPECT_EQ(answer_when(*server, "workspace/symbol", {{"query", "branch_fn"}}, new_symbols),
            new_symbols)
      << server->standard_error();
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// The codes of the diagnostics a pull for `uri` reports, once `wanted` is
// among them or not (as `present` says), or the last pull's codes.
std::vector<std::string> pulled_codes_when(LspServer &server, const std::string &uri,
                                           const std::string &wanted, bool present,
                                           int attempts = 200) {
  std::vector<std::string> codes;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const Json report =
        result_of(server, "textDocument/diagnostic", {{"textDocument", {{"uri", uri}}}});
    codes.clear();
    for (const Json &item : report.value("items", Json::array())) {
      codes.push_back(item.value("code", ""));
    }
    if ((std::ranges::find(codes, wanted) != codes.end()) == present) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return codes;
}

// A DESCRIPTION deleted on disk while the editor has it open stays the
// editor's text until it is closed; then the folder is no package any more,
// and its R files are not judged by the closed buffer's last text.
TEST(DiskChanges, ClosingADescriptionDeletedOnDiskLeavesNoPackageBehind) {
  const TempDir root;
  root.write("DESCRIPTION", "Package: gone\nVersion: 0.1\n");
  root.write("R/uses.R", "f <- function() wizpkg::thing()\n");
  const std::string code_uri = "file://" + root / "R/uses.R";
  const std::string description_uri = "file://" + root / "DESCRIPTION";
  Json params = initialize_params(root, kSilentClients[1]);
  params["capabilities"]["textDocument"]["diagnostic"] = Json::object();
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(params));
  open(*server, code_uri, "f <- function() wizpkg::thing()\n");
  open(*server, description_uri, "Package: gone\nVersion: 0.1\n", "dcf");
  const std::vector<std::string> in_package =
      pulled_codes_when(*server, code_uri, "undeclared-dependency", true);
  ASSERT_NE(std::ranges::find(in_package, "undeclared-dependency"), in_package.end())
      << server->standard_error();

  fs::remove(root / "DESCRIPTION");
  server->notify("workspace/didChangeWatchedFiles",
                 {{"changes", Json::array({{{"uri", description_uri}, {"type", 3}}})}});
  server->notify("textDocument/didClose", {{"textDocument", {{"uri", description_uri}}}});
  const std::vector<std::string> after =
      pulled_codes_when(*server, code_uri, "undeclared-dependency", false);
  EXPECT_EQ(std::ranges::find(after, "undeclared-dependency"), after.end())
      << server->standard_error();
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// Package files rewritten behind the back of a client that reports no
// change: the next answer that reads the workspace finds them changed, and
// the findings follow them.
TEST(DiskChanges, PackageFilesChangedWithoutEventsAreReadAgain) {
  struct Case {
    const char *name;
    const char *file;
    const char *before;
    const char *after;
    const char *code;
    bool flagged_before;
  };
  const Case cases[] = {
      {"a dependency declared", "DESCRIPTION", "Package: quiet\nVersion: 0.1\n",
       "Package: quiet\nVersion: 0.1\nImports: wizpkg\n", "undeclared-dependency", true},
      {"a function exported", "NAMESPACE", "", "export(helper_fn)\n", "unused-function", false},
  };
  for (const Case &one : cases) {
    SCOPED_TRACE(one.name);
    const TempDir root;
    root.write("DESCRIPTION", "Package: quiet\nVersion: 0.1\n");
    root.write("NAMESPACE", "");
    root.write(one.file, one.before);
    root.write("orvex.toml", "[lint]\nselect = [\"undeclared-dependency\", \"unused-function\"]\n");
    const std::string code = "helper_fn <- function() wizpkg::thing()\n";
    root.write("R/uses.R", code);
    const std::string uri = "file://" + root / "R/uses.R";
    Json params = initialize_params(root, kSilentClients[1]);
    params["capabilities"]["textDocument"]["diagnostic"] = Json::object();
    auto server = std::make_unique<LspServer>();
    ASSERT_TRUE(server->handshake(params));
    open(*server, uri, code);
    const auto flagged_when = [&](bool flagged) {
      for (int attempt = 0; attempt < 100; ++attempt) {
        // An answer that reads the workspace looks at its files first.
        (void)result_of(*server, "workspace/symbol", {{"query", "helper"}});
        const std::vector<std::string> codes =
            pulled_codes_when(*server, uri, one.code, flagged, 4);
        if ((std::ranges::find(codes, one.code) != codes.end()) == flagged) {
          return true;
        }
      }
      return false;
    };
    ASSERT_TRUE(flagged_when(one.flagged_before)) << server->standard_error();
    root.write(one.file, one.after);
    EXPECT_TRUE(flagged_when(!one.flagged_before)) << server->standard_error();
    EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
  }
}

// The hostile kinds of workspace file, each made at `path` by `make`.
struct Hostile {
  const char *name;
  void (*make)(const std::string &path, const TempDir &outside);
};

const Hostile kHostile[] = {
    {"FIFO", [](const std::string &path, const TempDir &) { ::mkfifo(path.c_str(), 0644); }},
    {"link to /dev/zero",
     [](const std::string &path, const TempDir &) { fs::create_symlink("/dev/zero", path); }},
    {"link to /dev/stdin",
     [](const std::string &path, const TempDir &) { fs::create_symlink("/dev/stdin", path); }},
    {"link out of the folder",
     [](const std::string &path, const TempDir &outside) {
       fs::create_symlink(outside / "secret.R", path);
     }},
    {"directory named x.R",
     [](const std::string &path, const TempDir &) { fs::create_directory(path); }},
    {"unreadable file",
     [](const std::string &path, const TempDir &) {
       std::ofstream(path) << "locked_fn <- function() 1\n";
       // The regular file just made under this name, never a link.
       fs::permissions(path, fs::perms::none);
     }},
};

// Every way the server reads a workspace file: closing it in the editor,
// the client's watched-file events (created and changed), and the server's
// own watch seeing it appear.
enum class Way { Close, ClientCreated, ClientChanged, OwnWatch };
constexpr std::pair<Way, const char *> kWays[] = {{Way::Close, "didClose"},
                                                  {Way::ClientCreated, "created event"},
                                                  {Way::ClientChanged, "changed event"},
                                                  {Way::OwnWatch, "own watch"}};

TEST(DiskChanges, HostileWorkspaceFilesAreNeverReadWhicheverWayTheyAreMet) {
  const TempDir outside;
  outside.write("secret.R", "outside_fn <- function() 3\n");
  for (const auto &[way, way_name] : kWays) {
    SCOPED_TRACE(way_name);
    const TempDir root;
    root.write("DESCRIPTION", "Package: hostile\nVersion: 0.1\n");
    root.write("R/real.R", "plain_fn <- function() 1\n");
    std::vector<std::string> names;
    for (std::size_t index = 0; index < std::size(kHostile); ++index) {
      names.push_back("R/h" + std::to_string(index) + ".R");
    }
    if (way != Way::OwnWatch) {
      for (std::size_t index = 0; index < names.size(); ++index) {
        kHostile[index].make(root / names[index], outside);
      }
    }
    auto server = std::make_unique<LspServer>();
    ASSERT_TRUE(server->handshake(initialize_params(root, {"", way != Way::OwnWatch})));
    const Json real = Json::array(
        {{{"name", "plain_fn"},
          {"kind", 12},
          {"location", {{"uri", "file://" + root / "R/real.R"}, {"range", range(0, 0, 0, 8)}}}}});
    ASSERT_EQ(answer_when(*server, "workspace/symbol", {{"query", "plain_fn"}}, real), real)
        << server->standard_error();
    const auto idle_kib = server->resident_kib();

    Json events = Json::array();
    for (std::size_t index = 0; index < names.size(); ++index) {
      SCOPED_TRACE(kHostile[index].name);
      const std::string uri = "file://" + root / names[index];
      switch (way) {
      case Way::Close:
        open(*server, uri, "opened_fn <- function() 1\n");
        // Answered once the text is in the database: the close then has a
        // file to take back to the disk.
        (void)result_of(*server, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
        server->notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
        break;
      case Way::ClientCreated:
      case Way::ClientChanged:
        events.push_back({{"uri", uri}, {"type", way == Way::ClientCreated ? 1 : 2}});
        break;
      case Way::OwnWatch:
        kHostile[index].make(root / names[index], outside);
        break;
      }
    }
    if (!events.empty()) {
      server->notify("workspace/didChangeWatchedFiles", {{"changes", events}});
    }
    // Every request still answered: the database owner is not stuck on a
    // FIFO, nor reading a device, nor reading the server's own input.
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(result_of(*server, "workspace/symbol", {{"query", "plain_fn"}}), real);
      for (const char *name : {"outside_fn", "opened_fn", "locked_fn"}) {
        const Json found = result_of(*server, "workspace/symbol", {{"query", name}});
        // Root reads a chmod-000 file: an unreadable file is then an
        // ordinary one, and may be found.
        if (std::string(name) != "locked_fn" || ::geteuid() != 0) {
          EXPECT_EQ(found, Json::array()) << name;
        }
      }
      expect_still_answers(*server);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A device read grows the server by hundreds of MB a second; the
    // sanitizer's quarantine and shadow keep tens of MB of ordinary work.
    const auto now_kib = server->resident_kib();
    if (idle_kib && now_kib) {
      EXPECT_LT(*now_kib - *idle_kib, (kAddressSanitizer || kThreadSanitizer ? 256 : 64) * 1024)
          << "the server grew by " << *now_kib - *idle_kib << " KiB";
    }
    EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
  }
}

// The package and configuration files the server reads beside the R files,
// each made hostile in turn: read at the scan of the folder, on the client's
// events, on closing an opened DESCRIPTION, and at formatting's lookup of
// the configuration.
TEST(DiskChanges, HostilePackageAndConfigurationFilesAreNeverRead) {
  const TempDir outside;
  outside.write("secret.R", "outside_fn <- function() 3\n");
  const char *const files[] = {"DESCRIPTION", "NAMESPACE", "orvex.toml", ".gitignore",
                               "man/roxygen/meta.R"};
  for (const char *file : files) {
    for (const Hostile &hostile : kHostile) {
      SCOPED_TRACE(std::string(file) + ": " + hostile.name);
      const TempDir root;
      root.write("R/plain.R", "plain_fn <- function() 1\n");
      if (std::string(file) != "DESCRIPTION") {
        root.write("DESCRIPTION", "Package: hostile\nVersion: 0.1\n");
      }
      fs::create_directories(fs::path(root / file).parent_path());
      hostile.make(root / file, outside);
      const std::string uri = "file://" + root / file;
      const std::string plain_uri = "file://" + root / "R/plain.R";
      auto server = std::make_unique<LspServer>();
      ASSERT_TRUE(server->handshake(initialize_params(root, kSilentClients[1])));
      open(*server, plain_uri, "plain_fn <- function() 1\n");
      server->notify(
          "workspace/didChangeWatchedFiles",
          {{"changes", Json::array({{{"uri", uri}, {"type", 1}}, {{"uri", uri}, {"type", 2}}})}});
      open(*server, uri, "Package: opened\n", "r");
      (void)result_of(*server, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
      server->notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
      const auto formatted = answer_to(
          *server, request_message("format", "textDocument/formatting",
                                   {{"textDocument", {{"uri", plain_uri}}},
                                    {"options", {{"tabSize", 2}, {"insertSpaces", true}}}}));
      ASSERT_TRUE(formatted.has_value()) << server->standard_error();
      EXPECT_EQ(result_of(*server, "workspace/symbol", {{"query", "outside_fn"}}), Json::array());
      expect_still_answers(*server);
      const auto kib = server->resident_kib();
      if (kib) {
        EXPECT_LT(*kib, 512 * 1024) << "the server holds " << *kib << " KiB";
      }
      EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
    }
  }
}

} // namespace
} // namespace orvex::testing
