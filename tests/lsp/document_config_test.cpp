// The configuration of open documents: where it is found, what the editor's
// widths do without a file, the cache and its staleness check, and the
// messages that tell the user about a broken or doubtful configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "src/lsp/state/state.hpp"
#include "tests/config/test_support.hpp"
#include "tests/lsp/owner_side.hpp"

namespace orvex::lsp::state {
namespace {

using config::testing::ScopedEnvironment;
using orvex::testing::TempDir;

// A server state over a temporary directory that plays the workspace, with the client's end of the
// channel held here. Lint requests have no receiver by default; the tests that look at them
// install a channel first.
struct Harness {
  ServerState state;
  runtime::Receiver<transport::Message> client;
  TempDir dir;
  ScopedEnvironment environment;

  Harness() {
    auto [sender, receiver] = runtime::channel<transport::Message>();
    state.client = std::move(sender);
    client = std::move(receiver);
    // Both variables are cleared so that values from the shell that runs the tests cannot change a
    // lookup.
    environment.unset("ORVEX_CONFIG");
    environment.unset("ORVEX_REMOTE_URL");
    // The search for orvex.toml ends here.
    dir.make_directory(".git");
  }

  // Nothing is percent-encoded, so relative names have to be ones that need no escaping in a URI.
  std::string uri(const std::string &relative) const { return "file://" + (dir / relative); }

  // Returns the raw outcome, which may be a configuration, a failure or the lack of a local path.
  // The document need not exist on disk, and the tests never write one: its directory is what
  // counts.
  ConfigLookup lookup(const std::string &relative) {
    return resolve_file_config(state, uri(relative));
  }
  // For tests that expect success. A failure is reported with its text and a default configuration
  // is returned, so the test goes on and can show its other mismatches too.
  DocumentConfig config(const std::string &relative) {
    ConfigLookup found = lookup(relative);
    if (const auto *failure = std::get_if<ConfigFailure>(&found)) {
      ADD_FAILURE() << failure->text;
    }
    EXPECT_TRUE(std::holds_alternative<DocumentConfig>(found));
    return std::holds_alternative<DocumentConfig>(found) ? std::get<DocumentConfig>(found)
                                                         : DocumentConfig{};
  }

  // The texts of the `window/showMessage` notifications sent since the last
  // call; each must be a warning.
  std::vector<std::string> shown() {
    std::vector<std::string> texts;
    for (;;) {
      auto next = client.try_recv();
      auto *message = std::get_if<transport::Message>(&next);
      if (message == nullptr) {
        return texts;
      }
      const auto *notification = std::get_if<transport::Notification>(message);
      // A message of another kind fails the test without ending the loop, so the queue is drained
      // in any case.
      EXPECT_NE(notification, nullptr);
      if (notification != nullptr) {
        EXPECT_EQ(notification->method, "window/showMessage");
        EXPECT_EQ(notification->params.at("type"), 2);
        texts.push_back(notification->params.at("message").get<std::string>());
      }
    }
  }

  // The editor opens the document `uri`.
  void open(const std::string &uri) {
    // Goes through the general notification handler, so opening has the same effects as for a real
    // client, the lint request included.
    handle_notification(
        state, transport::Notification{
                   "textDocument/didOpen",
                   {{"textDocument",
                     {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", "x = 1\n"}}}},
                   true});
  }

  // The cache is keyed by the directory of the document, not by that of the configuration file.
  // `at` throws when no lookup has filled the entry, and the reference holds just as long as the
  // entry is kept alive.
  const ConfigCacheEntry &entry(const std::string &relative_directory) {
    return *state.config_cache.at(Path(dir / relative_directory));
  }

  // The database owner reports the entry of `relative_directory` stale, as it
  // does once the staleness check says so.
  void report_stale(const std::string &relative_directory) {
    // Hands over the very entry the cache holds. Its identity matters: a report about an entry
    // that has since been replaced is ignored.
    handle_server_event(state, ConfigStale{state.config_cache.at(Path(dir / relative_directory))});
  }
};

TEST(DocumentConfigTest, WithoutAFileTheEditorWidthsApplyWhenBothAreInRange) {
  // editor lineWidth, indentWidth -> line width, indent width
  const struct {
    std::optional<std::uint32_t> line_width;
    std::optional<std::uint32_t> indent_width;
    std::uint64_t expected_line;
    std::uint64_t expected_indent;
  } cases[] = {
      {std::nullopt, std::nullopt, 80, 2},
      {100, std::nullopt, 100, 2},
      {0, std::nullopt, 80, 2},
      {100, 1001, 80, 2},
      {1000, 4, 1000, 4},
      {1001, 4, 80, 2},
  };
  for (const auto &c : cases) {
    // An unset width is printed as 0 here, so the trace does not tell it from a width of 0.
    SCOPED_TRACE(::testing::Message()
                 << c.line_width.value_or(0) << " " << c.indent_width.value_or(0));
    // A fresh harness for each case keeps the entry cached by one case from answering the next.
    Harness harness;
    harness.state.settings = {c.line_width, c.indent_width, std::nullopt};
    const DocumentConfig config = harness.config("R/a.R");
    // The widths stand or fall together: 100 with 1001 gives 80 and 2, because the indent is out
    // of range and takes the valid line width down with it. An unset indent does no such harm, so
    // 100 alone gives 100 and 2. The upper limit of 1000 is itself allowed.
    EXPECT_EQ(config.format.line_width, c.expected_line);
    EXPECT_EQ(config.format.indent_width, c.expected_indent);
    // Unusable editor widths are passed over without a message, unlike a bad width in a file.
    EXPECT_TRUE(harness.shown().empty());
  }
}

TEST(DocumentConfigTest, ChangedEditorWidthsApplyAtTheNextLookup) {
  Harness harness;
  EXPECT_EQ(harness.config("a.R").format.line_width, 80U);
  // The first lookup has already resolved this directory, so the second one shows that its answer
  // is not simply handed out again after the settings change.
  handle_notification(harness.state,
                      transport::Notification{"workspace/didChangeConfiguration",
                                              {{"settings", {{"orvex", {{"lineWidth", 100}}}}}},
                                              true});
  EXPECT_EQ(harness.config("a.R").format.line_width, 100U);
}

TEST(DocumentConfigTest, AFileFoundUpToTheGitBoundaryGovernsAndIgnoresTheEditorWidths) {
  Harness harness;
  // Makes the outcomes distinct: 100 in a result means that no file governs, 50 that the search
  // went too far up, and 120 that the project's own file was used.
  harness.state.settings.line_width = 100;
  // Above the boundary: never found.
  harness.dir.write("orvex.toml", "[format]\nline-width = 50\n");
  // This directory has a boundary but no configuration file, so the search ends with nothing and
  // the editor's width applies.
  harness.dir.make_directory("inner/.git");
  // The file lies beside the `.git` that ends the search, so the boundary directory itself is
  // still looked at.
  harness.dir.write("project/orvex.toml", "[format]\nline-width = 120\ndescription = false\n");
  harness.dir.make_directory("project/.git");

  const DocumentConfig governed = harness.config("project/R/a.R");
  EXPECT_EQ(governed.format.line_width, 120U);
  EXPECT_FALSE(governed.description);
  EXPECT_EQ(harness.config("inner/R/a.R").format.line_width, 100U);
  EXPECT_TRUE(harness.shown().empty());
}

TEST(DocumentConfigTest, RelativeIndexPathsResolveAgainstTheFileThatSetThem) {
  Harness harness;
  harness.dir.write("shared/base.toml", "[index]\ncache-dir = \"cache\"\n"
                                        "library-paths = [\"lib\", \"/abs/lib\"]\n");
  harness.dir.write("p/orvex.toml", "extend = \"../shared/base.toml\"\n");
  // Overrides one of the two inherited settings, so the paths of this configuration come from two
  // different files.
  harness.dir.write("q/orvex.toml", "extend = \"../shared/base.toml\"\n"
                                    "[index]\nlibrary-paths = [\"../mine\"]\n");

  const DocumentConfig inherited = harness.config("p/a.R");
  // `cache` was written in the base file and so becomes `shared/cache`, not `p/cache`, although
  // the document's own file is the one in `p`. The absolute library path stays as it is.
  EXPECT_EQ(inherited.index.cache_dir, Path(harness.dir / "shared/cache"));
  EXPECT_EQ(inherited.index.library_paths,
            (std::vector<Path>{Path(harness.dir / "shared/lib"), Path("/abs/lib")}));
  const DocumentConfig overridden = harness.config("q/a.R");
  EXPECT_EQ(overridden.index.cache_dir, Path(harness.dir / "shared/cache"));
  // The list in `q` replaces the inherited one and does not add to it. Its path is joined to the
  // directory of `q` and keeps the `..` unresolved.
  EXPECT_EQ(overridden.index.library_paths, std::vector<Path>{Path(harness.dir / "q/../mine")});
  // The chain, the file itself first, goes into the entry.
  EXPECT_EQ(harness.entry("p").extend_chain,
            (std::vector<Path>{Path(harness.dir / "p/orvex.toml"),
                               Path(harness.dir / "shared/base.toml")}));
}

TEST(DocumentConfigTest, TheLintsLookupTrustsItsEntryAndTheOthersCheckTheStamps) {
  Harness harness;
  // The path is kept because the file is removed further down.
  const std::string file = harness.dir.write("p/orvex.toml", "[format]\nline-width = 120\n");
  EXPECT_EQ(harness.config("p/a.R").format.line_width, 120U);
  EXPECT_FALSE(config_entry_is_stale(harness.entry("p")));

  // Saved without a watched-file event: the lint's lookup still gets the
  // entry, which the check finds stale; formatting's lookup resolves again.
  harness.dir.write("p/orvex.toml", "[format]\nline-width = 100\n\n");
  // `b.R` lies in the same directory as `a.R` and so gets the entry made for it, with the width of
  // 120 that the file no longer holds.
  const SharedConfigEntry trusted = resolve_file_config_entry(harness.state, harness.uri("p/b.R"));
  ASSERT_NE(trusted, nullptr);
  EXPECT_EQ(std::get<DocumentConfig>(trusted->outcome).format.line_width, 120U);
  EXPECT_TRUE(config_entry_is_stale(harness.entry("p")));
  EXPECT_EQ(harness.config("p/b.R").format.line_width, 100U);
  EXPECT_FALSE(config_entry_is_stale(harness.entry("p")));
  harness.dir.write("p/orvex.toml", "[format]\nline-width = 90\n");
  // The report makes the state give up the entry, so the next lookup reads the file again and
  // finds 90.
  harness.report_stale("p");
  EXPECT_EQ(harness.config("p/a.R").format.line_width, 90U);
  EXPECT_FALSE(config_entry_is_stale(harness.entry("p")));

  // A `.git` appearing below the file cuts the search off.
  harness.dir.make_directory("p/sub/.git");
  // The file in `p` says 90, but the search from `p/sub` stops at the new boundary and leaves the
  // built-in width of 80.
  EXPECT_EQ(harness.config("p/sub/a.R").format.line_width, 80U);
  EXPECT_FALSE(config_entry_is_stale(harness.entry("p/sub")));
  std::filesystem::remove(file);
  // Removing the file makes stale just the entry whose search had reached it; the search for
  // `p/sub` ended below and does not depend on it.
  EXPECT_TRUE(config_entry_is_stale(harness.entry("p")));
  EXPECT_FALSE(config_entry_is_stale(harness.entry("p/sub")));

  // A file of the chain changing makes the entry stale too.
  harness.dir.write("q/base.toml", "[format]\nline-width = 90\n");
  harness.dir.write("q/orvex.toml", "extend = \"base.toml\"\n");
  EXPECT_EQ(harness.config("q/a.R").format.line_width, 90U);
  harness.dir.write("q/base.toml", "[format]\nline-width = 95\n\n");
  // The file in `q` is unchanged; its base alone was rewritten. Watching just the first file of
  // the chain would keep the old width of 90.
  EXPECT_TRUE(config_entry_is_stale(harness.entry("q")));

  clear_config_cache(harness.state);
  EXPECT_TRUE(harness.state.config_cache.empty());
  EXPECT_EQ(harness.config("q/a.R").format.line_width, 95U);
}

TEST(DocumentConfigTest, ABrokenFileIsCachedAndShownOncePerChange) {
  Harness harness;
  harness.dir.write("p/orvex.toml", "[format\n");
  // The whole outcome is kept, so that later lookups can be compared with it and not just checked
  // for failing.
  const ConfigLookup first = harness.lookup("p/a.R");
  ASSERT_TRUE(std::holds_alternative<ConfigFailure>(first));
  const std::string text = std::get<ConfigFailure>(first).text;
  // The text has to name the broken file, as it is the part of the message that tells the user
  // where to look.
  EXPECT_NE(text.find(harness.dir / "p/orvex.toml"), std::string::npos) << text;
  EXPECT_EQ(harness.shown(), std::vector<std::string>{broken_config_message(text)});
  EXPECT_TRUE(broken_config_message(text).starts_with("orvex: "));
  EXPECT_TRUE(broken_config_message(text).ends_with("; linting with the defaults"));

  // Kept in the cache: the next lookup is a hit, and says nothing.
  EXPECT_EQ(harness.lookup("p/b.R"), first);
  // A failed lookup records its files too; without that, a mended file would never be noticed.
  EXPECT_FALSE(config_entry_is_stale(harness.entry("p")));
  // Resolved again with the same files: still nothing new to say.
  clear_config_cache(harness.state);
  // What has been shown is remembered outside the cache. Otherwise each clearing would bring the
  // same message back while the file stays broken.
  EXPECT_EQ(harness.lookup("p/a.R"), first);
  EXPECT_TRUE(harness.shown().empty());

  // Still broken after a change: shown again.
  harness.dir.write("p/orvex.toml", "[format]\nline-width = 0\n");
  ASSERT_TRUE(config_entry_is_stale(harness.entry("p")));
  harness.report_stale("p");
  // This file parses, but 0 is no valid width. In a file that is a failure, while the same number
  // among the editor's settings is passed over in silence.
  ASSERT_TRUE(std::holds_alternative<ConfigFailure>(harness.lookup("p/a.R")));
  EXPECT_EQ(harness.shown().size(), 1U);

  // Mended: used, cached, and nothing to say.
  harness.dir.write("p/orvex.toml", "[format]\nline-width = 110\n");
  ASSERT_TRUE(config_entry_is_stale(harness.entry("p")));
  harness.report_stale("p");
  EXPECT_EQ(harness.config("p/a.R").format.line_width, 110U);
  EXPECT_TRUE(harness.shown().empty());
}

TEST(DocumentConfigTest, ABrokenBaseOfTheChainIsWatchedToo) {
  Harness harness;
  harness.dir.write("p/orvex.toml", "extend = \"base.toml\"\n");
  harness.dir.write("p/base.toml", "[lint\n");
  // The first file is fine and the failure comes from its base. The entry has to record the base
  // although it could not be read as a configuration.
  ASSERT_TRUE(std::holds_alternative<ConfigFailure>(harness.lookup("p/a.R")));
  EXPECT_EQ(harness.shown().size(), 1U);
  harness.dir.write("p/base.toml", "[lint]\n");
  // Mending the base alone is enough to make the entry stale, with the first file untouched.
  EXPECT_TRUE(config_entry_is_stale(harness.entry("p")));
}

TEST(DocumentConfigTest, UnknownRuleNamesAreShownOncePerChange) {
  Harness harness;
  // An unknown name is no failure: the configuration is still used, and `config` would report it
  // otherwise. The messages follow the order of the settings, `select` before `ignore`.
  const std::string file = harness.dir.write(
      "p/orvex.toml", "[lint]\nselect = [\"no-such-rule\"]\nignore = [\"also-not\"]\n");
  (void)harness.config("p/a.R");
  EXPECT_EQ(
      harness.shown(),
      (std::vector<std::string>{"orvex: unknown rule `no-such-rule` in " + file + "; it is ignored",
                                "orvex: unknown rule `also-not` in " + file + "; it is ignored"}));

  // Another directory under the same file, and the same files resolved
  // again after the cache was cleared: nothing new.
  harness.dir.make_directory("p/R");
  (void)harness.config("p/R/b.R");
  clear_config_cache(harness.state);
  (void)harness.config("p/a.R");
  // `p/R` gets an entry of its own and `p` is resolved a second time, yet both lead to the same
  // unchanged file, whose names were already reported.
  EXPECT_TRUE(harness.shown().empty());

  harness.dir.write("p/orvex.toml", "[lint]\nselect = [\"no-such-rule\"]\n");
  clear_config_cache(harness.state);
  (void)harness.config("p/a.R");
  // The name was reported before, but the file has changed since, so it is reported again. There
  // is one message because `also-not` is gone.
  EXPECT_EQ(harness.shown().size(), 1U);
}

TEST(DocumentConfigTest, LookupsWithoutALocalDirectoryAndTheRemoteUrl) {
  Harness harness;
  EXPECT_TRUE(std::holds_alternative<NoLocalPath>(
      resolve_file_config(harness.state, "untitled:Untitled-1")));
  EXPECT_TRUE(std::holds_alternative<NoLocalPath>(
      resolve_file_config(harness.state, "https://example.com/a.R")));
  // Without a local directory there is no key to cache under, so these lookups leave nothing
  // behind.
  EXPECT_TRUE(harness.state.config_cache.empty());

  // The endpoint is read when a directory's configuration is resolved.
  EXPECT_EQ(harness.config("a.R").remote_export_url, std::nullopt);
  // An empty value counts as no endpoint, just like an unset variable.
  harness.environment.set("ORVEX_REMOTE_URL", "");
  clear_config_cache(harness.state);
  EXPECT_EQ(harness.config("a.R").remote_export_url, std::nullopt);
  harness.environment.set("ORVEX_REMOTE_URL", "https://exports.example.org/v1");
  // Clearing is needed because the variable is read while resolving; the cached entry would go on
  // giving the old answer.
  clear_config_cache(harness.state);
  EXPECT_EQ(harness.config("a.R").remote_export_url, "https://exports.example.org/v1");
  // Two documents of one directory share one entry.
  (void)harness.config("b.R");
  EXPECT_EQ(harness.state.config_cache.size(), 1U);
}

TEST(DocumentConfigTest, LintRequestsCarryTheirDirectorysEntry) {
  Harness harness;
  auto [sender, lint] = runtime::channel<LintRequest>();
  harness.state.lint_requests = std::move(sender);
  harness.dir.write("p/orvex.toml", "[lint]\nselect = [\"assignment\"]\n");
  // Opens a document and returns the entry that its lint request carries. Null stands for a
  // request without an entry, and also for no request at all, which the expectation inside
  // reports.
  const auto open = [&](const std::string &uri) {
    harness.open(uri);
    // The request is sent while the notification is handled, so it is already in the channel and
    // no waiting is needed.
    auto received = lint.try_recv();
    auto *request = std::get_if<LintRequest>(&received);
    EXPECT_NE(request, nullptr);
    if (request != nullptr) {
      *request = testing_support::taken(std::move(*request));
    }
    return request != nullptr ? std::move(std::get<std::unique_ptr<DocumentLint>>(*request)->config)
                              : nullptr;
  };
  const SharedConfigEntry first = open(harness.uri("p/a.R"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(config_or_defaults(first).lint.select, std::vector<std::string>{"assignment"});
  // Compares pointers: both requests must carry the same entry, not two equal ones.
  EXPECT_EQ(open(harness.uri("p/b.R")), first);

  // Without a local directory, or with a broken file: the built-in defaults.
  EXPECT_EQ(open("untitled:Untitled-1"), nullptr);
  harness.dir.write("q/orvex.toml", "[lint\n");
  const SharedConfigEntry broken = open(harness.uri("q/a.R"));
  ASSERT_NE(broken, nullptr);
  // A broken file still yields an entry, and its outcome holds the failure. Just a document
  // without a local directory goes without one; `config_or_defaults` turns both into the defaults.
  EXPECT_TRUE(std::holds_alternative<ConfigFailure>(broken->outcome));
  EXPECT_EQ(config_or_defaults(broken).lint, config::LintConfig{});
  EXPECT_EQ(config_or_defaults(nullptr).lint, config::LintConfig{});
}

TEST(DocumentConfigTest, AStaleEntryReportedByTheLintThreadRelintsItsDirectorysDocuments) {
  Harness harness;
  auto [sender, lint] = runtime::channel<LintRequest>();
  harness.state.lint_requests = std::move(sender);
  harness.dir.write("p/orvex.toml", "[lint]\nselect = [\"assignment\"]\n");
  // The requests sent since the last call, by URI, with their entries.
  const auto sent = [&] {
    std::vector<std::pair<std::string, SharedConfigEntry>> requests;
    for (;;) {
      auto received = lint.try_recv();
      auto *request = std::get_if<LintRequest>(&received);
      if (request == nullptr) {
        return requests;
      }
      *request = testing_support::taken(std::move(*request));
      auto &document = std::get<std::unique_ptr<DocumentLint>>(*request);
      requests.emplace_back(document->uri, document->config);
    }
  };
  harness.open(harness.uri("p/a.R"));
  harness.open(harness.uri("p/b.R"));
  harness.open(harness.uri("q/c.R"));
  // `a.R` was opened first, so the front request carries the entry of `p`. The call also drains
  // the requests made by opening, so the next one returns just the relints.
  const SharedConfigEntry first = sent().front().second;

  harness.dir.write("p/orvex.toml", "[lint]\nselect = [\"equals-na\"]\n");
  handle_server_event(harness.state, ConfigStale{first});
  auto relinted = sent();
  // Sorted by URI, so the checks do not depend on the order in which the documents are linted
  // again.
  std::ranges::sort(relinted);
  ASSERT_EQ(relinted.size(), 2U) << "the documents of p, not q";
  EXPECT_EQ(relinted[0].first, harness.uri("p/a.R"));
  EXPECT_EQ(relinted[1].first, harness.uri("p/b.R"));
  // The relints must carry a new entry; with the old one they would repeat the outdated rules.
  // Both documents share it, as `p` is resolved once for the two.
  ASSERT_NE(relinted[0].second, first);
  EXPECT_EQ(relinted[0].second, relinted[1].second);
  EXPECT_EQ(config_or_defaults(relinted[0].second).lint.select,
            std::vector<std::string>{"equals-na"});

  // Reported again late, the old entry changes nothing: the one made since
  // stays.
  handle_server_event(harness.state, ConfigStale{first});
  // A report counts just when it names the entry now in the cache. Without that rule, each late
  // report would throw away a good entry and lint the same documents again.
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(harness.state.config_cache.at(Path(harness.dir / "p")), relinted[0].second);
}

} // namespace
} // namespace orvex::lsp::state
