// The workspace on the database owner and the notifications that feed it:
// roots added and removed as a set, files created, changed, deleted and
// renamed, package files, the watched-file classification of the main loop,
// and what never enters the database (paths outside the roots, links out
// of a root, excluded files), with the editor's texts kept throughout.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/lsp/owner/owner.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "tests/lsp/nothing_installed.hpp"
#include "tests/lsp/owner_side.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::lsp {
namespace {

using owner::OwnerState;
using owner::RootChunk;
using owner::StartArgs;
using state::LintRequest;
using state::ServerEvent;

constexpr auto kPatience = std::chrono::seconds(20);

std::string uri_of(const std::string &path) {
  return protocol::path_to_file_uri(Path(path))->text();
}

// A database owner's state driven by hand: messages applied one by one, the
// chunks of added roots taken as they come, the refreshes counted.
struct Workspace {
  testing::TempDir dir;
  std::optional<OwnerState> state;
  runtime::Receiver<RootChunk> chunks;
  runtime::Receiver<ServerEvent> events;
  runtime::Receiver<task_pool::PoolJob> jobs;

  Workspace() {
    ::setenv("ORVEX_CACHE_DIR", (dir / "cache").c_str(), 1);
    // The search for orvex.toml ends at the test's directory.
    dir.make_directory(".git");
    auto [events_tx, events_rx] = runtime::channel<ServerEvent>();
    auto [jobs_tx, jobs_rx] = runtime::channel<task_pool::PoolJob>();
    auto [chunks_tx, chunks_rx] = runtime::channel<RootChunk>();
    events = std::move(events_rx);
    jobs = std::move(jobs_rx);
    chunks = std::move(chunks_rx);
    state.emplace(StartArgs{std::move(events_tx),
                            std::move(jobs_tx),
                            {},
                            {},
                            text::PositionEncoding::Utf16,
                            {},
                            testing::nothing_installed});
    state->roots.root_chunks_tx = std::move(chunks_tx);
  }
  ~Workspace() { ::unsetenv("ORVEX_CACHE_DIR"); }

  Path path(const std::string &relative) const { return Path(dir / relative); }

  // Applies `message`, then every chunk of the roots it started to add.
  void apply(LintRequest message) {
    owner::apply_lint_message(*state, std::move(message));
    while (!state->roots.root_loads.empty()) {
      auto chunk = chunks.recv_until(std::chrono::steady_clock::now() + kPatience);
      ASSERT_TRUE(std::holds_alternative<RootChunk>(chunk));
      owner::take_root_chunk(*state, std::move(std::get<RootChunk>(chunk)));
    }
  }
  void roots(std::initializer_list<std::string> relative) {
    std::vector<Path> list;
    for (const std::string &root : relative) {
      list.push_back(path(root));
    }
    apply(state::WorkspaceRoots{std::move(list)});
  }
  // Opens `relative` in the editor with `text` (no analysis runs).
  void open(const std::string &relative, const std::string &text) {
    const std::string file = dir / relative;
    owner::apply_lint_message(
        *state, LintRequest(std::make_unique<state::DocumentLint>(
                    state::DocumentLint{uri_of(file),
                                        Path(file),
                                        text::SharedTextBuffer(*text::TextBuffer::create(text)),
                                        {},
                                        1,
                                        1,
                                        state::DocumentKind::R,
                                        {}})));
    // Its text goes into the database; the analysis is not run.
    owner::flush_pending_lints(*state);
    state->documents.current_analysis.reset();
  }

  // The workspace members, as paths relative to the test's directory.
  std::vector<std::string> members() {
    std::vector<std::string> out;
    if (const auto *list = state->db.workspace_members()) {
      for (const incremental::SourceFile file : *list) {
        const std::string text = state->db.source_path(file)->str();
        out.push_back(text.substr(dir.path().size() + 1));
      }
    }
    std::ranges::sort(out);
    return out;
  }
  bool registered(const std::string &relative) {
    return state->db.source_file_for_path(path(relative)).has_value();
  }
  std::string text_of(const std::string &relative) {
    const auto file = state->db.source_file_for_path(path(relative));
    return file ? std::string(state->db.source_text(*file).view()) : "";
  }
  // The refreshes posted since the last call.
  std::size_t refreshes() {
    std::size_t count = 0;
    for (;;) {
      auto event = events.try_recv();
      auto *taken = std::get_if<ServerEvent>(&event);
      if (taken == nullptr) {
        return count;
      }
      count += std::holds_alternative<state::DiagnosticRefresh>(*taken) ? 1 : 0;
    }
  }
};

using Members = std::vector<std::string>;

TEST(WorkspaceRootsTest, RootsAreASetAndAnOpenDocumentKeepsItsText) {
  Workspace w;
  w.dir.write("a/one.R", "one <- 1\n");
  w.dir.write("b/two.R", "two <- 2\n");
  w.dir.write("b/open.R", "on disk\n");
  w.roots({"a"});
  EXPECT_EQ(w.members(), (Members{"a/one.R"}));
  EXPECT_GE(w.refreshes(), 1U);

  // The editor has b/open.R open with unsaved text: adding b keeps it.
  w.open("b/open.R", "unsaved <- TRUE\n");
  w.roots({"a", "b"});
  EXPECT_EQ(w.members(), (Members{"a/one.R", "b/open.R", "b/two.R"}));
  EXPECT_EQ(w.text_of("b/open.R"), "unsaved <- TRUE\n");

  // Removing a takes its files out; the list given twice counts once.
  w.roots({"b", "b"});
  EXPECT_EQ(w.members(), (Members{"b/open.R", "b/two.R"}));
  EXPECT_EQ(*w.state->db.workspace_roots(), std::vector<Path>{w.path("b")});
  // Removing b too keeps only what the editor has open.
  w.roots({});
  EXPECT_EQ(w.members(), (Members{"b/open.R"}));
}

TEST(WorkspaceRootsTest, ARootReadAfterItsPackageWasOpenedRefreshesOnlyWhatItChanged) {
  // The editor names the root and opens a file of the package in it before
  // the root has been read: the opening loads the package, and the root then
  // brings its files again.
  struct Case {
    const char *name;
    std::string root;
    std::function<void(Workspace &)> between;
    Members members;
    std::size_t refreshes;
  };
  const std::vector<Case> cases{
      {"the package's own texts",
       "ws/pkg",
       [](Workspace &) {},
       {"ws/pkg/R/a.R", "ws/pkg/R/b.R"},
       0},
      // The root's bytes of the changed file are older than the file: they
      // are not taken, and the database already holds what the opening read.
      {"a file changed between the root's reading and the opening",
       "ws/pkg",
       [](Workspace &x) { x.dir.write("ws/pkg/R/b.R", "b <- function() a + 1\n"); },
       {"ws/pkg/R/a.R", "ws/pkg/R/b.R"},
       0},
      {"a root wider than the package",
       "ws",
       [](Workspace &) {},
       {"ws/pkg/R/a.R", "ws/pkg/R/b.R", "ws/scripts/s.R"},
       1},
  };
  for (const Case &test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Workspace w;
    w.dir.write("ws/pkg/DESCRIPTION", "Package: pkg\nVersion: 1.0\n");
    w.dir.write("ws/pkg/R/a.R", "a <- 1\n");
    w.dir.write("ws/pkg/R/b.R", "b <- function() a\n");
    w.dir.write("ws/scripts/s.R", "library(pkg)\n");
    // The root's files are read on the roots' worker, and taken after the
    // opening, as the thread takes them once the opening's analysis ends.
    owner::apply_lint_message(*w.state, state::WorkspaceRoots{{w.path(test_case.root)}});
    std::vector<RootChunk> chunks;
    while (chunks.empty() || !chunks.back().last) {
      auto received = w.chunks.recv_until(std::chrono::steady_clock::now() + kPatience);
      ASSERT_TRUE(std::holds_alternative<RootChunk>(received));
      chunks.push_back(std::move(std::get<RootChunk>(received)));
    }
    test_case.between(w);
    w.open("ws/pkg/R/a.R", "a <- 1\n");
    (void)w.refreshes();
    for (RootChunk &chunk : chunks) {
      owner::take_root_chunk(*w.state, std::move(chunk));
    }
    EXPECT_EQ(w.members(), test_case.members);
    EXPECT_EQ(w.refreshes(), test_case.refreshes);
    EXPECT_TRUE(w.state->roots.root_loads.empty());
  }
}

TEST(WorkspaceRootsTest, NothingOutsideARootEntersTheDatabase) {
  Workspace w;
  w.dir.write("outside/secret.R", "secret <- 1\n");
  w.dir.write("root/in.R", "x <- 1\n");
  w.dir.write("root/skipped/gen.R", "g <- 1\n");
  w.dir.write("root/orvex.toml", "extend-exclude = [\"skipped\"]\n");
  std::filesystem::create_directory_symlink(w.dir / "outside", w.dir / "root/link");
  w.roots({"root"});
  EXPECT_EQ(w.members(), (Members{"root/in.R"}));
  EXPECT_FALSE(w.registered("outside/secret.R"));
  EXPECT_FALSE(w.registered("root/link/secret.R"));
  EXPECT_FALSE(w.registered("root/skipped/gen.R"));

  // Events and renames that name paths outside, through the link or into an
  // excluded directory read nothing.
  state::WatchedFilesChanged changes;
  changes.created = {w.path("outside/secret.R"), w.path("root/link/secret.R"),
                     w.path("root/skipped/gen.R")};
  changes.changed = {w.path("outside/secret.R")};
  w.apply(std::move(changes));
  w.apply(state::FilesRenamed{{{w.path("root/in.R"), w.path("outside/secret.R")}}});
  EXPECT_FALSE(w.registered("outside/secret.R"));
  EXPECT_FALSE(w.registered("root/link/secret.R"));
  EXPECT_FALSE(w.registered("root/skipped/gen.R"));
}

TEST(WorkspaceFilesTest, CreatedChangedAndDeletedFiles) {
  Workspace w;
  w.dir.write("root/a.R", "a <- 1\n");
  w.dir.write("root/b.R", "b <- 1\n");
  w.roots({"root"});
  (void)w.refreshes();
  struct Case {
    std::string name;
    std::function<state::WatchedFilesChanged(Workspace &)> change;
    Members members;
    std::size_t refreshes;
  };
  const std::vector<Case> cases{
      {"created under the root",
       [](Workspace &x) {
         x.dir.write("root/c.R", "c <- 1\n");
         return state::WatchedFilesChanged{{x.path("root/c.R")}, {}, {}, {}};
       },
       {"root/a.R", "root/b.R", "root/c.R"},
       1},
      {"created outside every root",
       [](Workspace &x) {
         x.dir.write("else/d.R", "d <- 1\n");
         return state::WatchedFilesChanged{{x.path("else/d.R")}, {}, {}, {}};
       },
       {"root/a.R", "root/b.R", "root/c.R"},
       0},
      {"deleted",
       [](Workspace &x) {
         std::filesystem::remove(x.dir / "root/b.R");
         return state::WatchedFilesChanged{{}, {x.path("root/b.R")}, {}, {}};
       },
       {"root/a.R", "root/c.R"},
       1},
      {"deleted, never registered",
       [](Workspace &x) {
         return state::WatchedFilesChanged{{}, {x.path("root/zz.R")}, {}, {}};
       },
       {"root/a.R", "root/c.R"},
       0},
      {"changed on disk",
       [](Workspace &x) {
         x.dir.write("root/a.R", "a <- 2\n");
         return state::WatchedFilesChanged{{}, {}, {x.path("root/a.R")}, {}};
       },
       {"root/a.R", "root/c.R"},
       1},
  };
  for (const Case &test_case : cases) {
    w.apply(test_case.change(w));
    EXPECT_EQ(w.members(), test_case.members) << test_case.name;
    EXPECT_EQ(w.refreshes(), test_case.refreshes) << test_case.name;
  }
  EXPECT_EQ(w.text_of("root/a.R"), "a <- 2\n");
  EXPECT_FALSE(w.registered("else/d.R"));

  // An open document's text is the editor's, whatever the disk says.
  w.open("root/c.R", "edited <- TRUE\n");
  w.dir.write("root/c.R", "saved elsewhere\n");
  w.apply(state::WatchedFilesChanged{{w.path("root/c.R")}, {}, {w.path("root/c.R")}, {}});
  EXPECT_EQ(w.text_of("root/c.R"), "edited <- TRUE\n");
}

TEST(WorkspaceFilesTest, RenamesMoveFilesDirectoriesAndRoots) {
  Workspace w;
  w.dir.write("root/R/a.R", "a <- 1\n");
  w.dir.write("root/R/b.R", "b <- 1\n");
  w.roots({"root"});
  (void)w.refreshes();

  std::filesystem::rename(w.dir / "root/R/a.R", w.dir / "root/R/a2.R");
  w.apply(state::FilesRenamed{{{w.path("root/R/a.R"), w.path("root/R/a2.R")}}});
  EXPECT_EQ(w.members(), (Members{"root/R/a2.R", "root/R/b.R"}));
  EXPECT_EQ(w.refreshes(), 1U);

  std::filesystem::rename(w.dir / "root/R", w.dir / "root/R2");
  w.apply(state::FilesRenamed{{{w.path("root/R"), w.path("root/R2")}}});
  EXPECT_EQ(w.members(), (Members{"root/R2/a2.R", "root/R2/b.R"}));

  // The root itself moves: its members move under the new root.
  std::filesystem::rename(w.dir / "root", w.dir / "moved");
  w.apply(state::FilesRenamed{{{w.path("root"), w.path("moved")}}});
  EXPECT_EQ(*w.state->db.workspace_roots(), std::vector<Path>{w.path("moved")});
  EXPECT_EQ(w.members(), (Members{"moved/R2/a2.R", "moved/R2/b.R"}));

  // A rename onto itself changes nothing.
  w.apply(state::FilesRenamed{{{w.path("moved/R2/b.R"), w.path("moved/R2/./b.R")}}});
  EXPECT_EQ(w.refreshes(), 2U);
}

// The main loop's side: how watched-file events are classified.
struct MainLoop {
  state::ServerState state;
  runtime::Receiver<LintRequest> lints;
  runtime::Receiver<transport::Message> client;

  MainLoop() {
    auto [lint_tx, lint_rx] = runtime::channel<LintRequest>();
    auto [client_tx, client_rx] = runtime::channel<transport::Message>();
    state.lint_requests = std::move(lint_tx);
    state.client = std::move(client_tx);
    lints = std::move(lint_rx);
    client = std::move(client_rx);
  }
  std::vector<LintRequest> sent() {
    std::vector<LintRequest> out;
    for (;;) {
      auto next = lints.try_recv();
      if (!std::holds_alternative<LintRequest>(next)) {
        return out;
      }
      out.push_back(testing_support::taken(std::move(std::get<LintRequest>(next))));
    }
  }
};

TEST(WatchedFilesTest, EventsAreClassifiedByTheirFile) {
  struct Case {
    std::string path;
    int type;
    bool open;
    // What the database owner is sent: "created", "changed", "deleted",
    // "description", "namespace", "meta", or nothing.
    std::string sent;
  };
  const Case cases[] = {
      {"/w/pkg/R/a.R", 1, false, "created"},       {"/w/pkg/R/a.r", 3, false, "deleted"},
      {"/w/pkg/R/a.R", 2, false, "changed"},       {"/w/pkg/R/a.R", 2, true, ""},
      {"/w/pkg/R/a.R", 3, true, "deleted"},        {"/w/pkg/R/a.R", 7, false, ""},
      {"/w/pkg/vignettes/a.Rmd", 1, false, ""},    {"/w/pkg/DESCRIPTION", 2, false, "description"},
      {"/w/pkg/DESCRIPTION", 2, true, ""},         {"/w/pkg/DESCRIPTION", 1, true, "description"},
      {"/w/pkg/NAMESPACE", 2, false, "namespace"}, {"/w/pkg/man/roxygen/meta.R", 2, false, "meta"},
  };
  for (const Case &test_case : cases) {
    MainLoop loop;
    const std::string uri = uri_of(test_case.path);
    if (test_case.open) {
      state::did_open(
          loop.state,
          state::Json{{"textDocument",
                       {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", "x\n"}}}});
      (void)loop.sent();
    }
    state::did_change_watched_files(
        loop.state,
        state::Json{{"changes", state::Json::array({{{"uri", uri}, {"type", test_case.type}}})}});
    const auto sent = loop.sent();
    std::string kind;
    if (sent.size() == 1) {
      const auto &changes = std::get<state::WatchedFilesChanged>(sent[0]);
      if (!changes.created.empty()) {
        kind = "created";
      } else if (!changes.deleted.empty()) {
        kind = "deleted";
      } else if (!changes.changed.empty()) {
        kind = "changed";
      } else if (!changes.special.empty()) {
        const auto special = changes.special[0].kind;
        kind = special == state::SpecialFileKind::PackageDescription ? "description"
               : special == state::SpecialFileKind::PackageNamespace ? "namespace"
                                                                     : "meta";
      }
    }
    EXPECT_LE(sent.size(), 1U) << test_case.path;
    EXPECT_EQ(kind, test_case.sent) << test_case.path << " type " << test_case.type;
  }
}

TEST(WatchedFilesTest, AConfigurationChangeClearsTheCacheAndRefreshes) {
  testing::TempDir dir;
  dir.make_directory(".git");
  dir.write("p/base.toml", "[lint]\n");
  dir.write("p/orvex.toml", "extend = \"base.toml\"\n");
  struct Case {
    std::string file;
    bool refreshes;
  };
  const Case cases[] = {{"p/orvex.toml", true},
                        {"elsewhere/orvex.toml", true},
                        {"p/base.toml", true},
                        {"p/other.toml", false}};
  for (const Case &test_case : cases) {
    MainLoop loop;
    const std::string doc = uri_of(dir / "p/a.R");
    state::did_open(
        loop.state,
        state::Json{{"textDocument",
                     {{"uri", doc}, {"languageId", "r"}, {"version", 1}, {"text", "x\n"}}}});
    (void)loop.sent();
    const state::SharedConfigEntry before = loop.state.config_cache.at(Path(dir / "p"));
    state::did_change_watched_files(
        loop.state,
        state::Json{{"changes",
                     state::Json::array({{{"uri", uri_of(dir / test_case.file)}, {"type", 2}}})}});
    // A push client's refresh lints the open document again, with its
    // configuration resolved anew.
    const auto sent = loop.sent();
    ASSERT_EQ(sent.size(), test_case.refreshes ? 1U : 0U) << test_case.file;
    EXPECT_EQ(loop.state.config_cache.at(Path(dir / "p")) != before, test_case.refreshes)
        << test_case.file;
  }
}

TEST(WorkspaceFoldersTest, FoldersAreASetSentWhole) {
  MainLoop loop;
  const auto folders = [&](std::vector<std::string> added, std::vector<std::string> removed) {
    state::Json event{{"added", state::Json::array()}, {"removed", state::Json::array()}};
    for (const std::string &path : added) {
      event["added"].push_back({{"uri", uri_of(path)}, {"name", "x"}});
    }
    for (const std::string &path : removed) {
      event["removed"].push_back({{"uri", uri_of(path)}, {"name", "x"}});
    }
    state::did_change_workspace_folders(loop.state, state::Json{{"event", event}});
    const auto sent = loop.sent();
    std::vector<std::string> roots;
    if (sent.size() == 1) {
      for (const Path &root : std::get<state::WorkspaceRoots>(sent[0]).roots) {
        roots.push_back(root.str());
      }
    } else {
      roots.push_back(sent.empty() ? "(nothing sent)" : "(more than one)");
    }
    return roots;
  };
  EXPECT_EQ(folders({"/a"}, {}), (std::vector<std::string>{"/a"}));
  EXPECT_EQ(folders({"/b", "/a"}, {}), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(folders({}, {"/a"}), (std::vector<std::string>{"/b"}));
  EXPECT_EQ(folders({}, {"/nowhere"}), (std::vector<std::string>{"(nothing sent)"}));

  // Opening the DESCRIPTION of a package outside the roots adds its root.
  state::did_open(loop.state, state::Json{{"textDocument",
                                           {{"uri", uri_of("/c/DESCRIPTION")},
                                            {"languageId", "dcf"},
                                            {"version", 1},
                                            {"text", "Package: c\n"}}}});
  const auto sent = loop.sent();
  ASSERT_FALSE(sent.empty());
  std::vector<std::string> roots;
  for (const Path &root : std::get<state::WorkspaceRoots>(sent[0]).roots) {
    roots.push_back(root.str());
  }
  EXPECT_EQ(roots, (std::vector<std::string>{"/b", "/c"}));
}

} // namespace
} // namespace orvex::lsp
