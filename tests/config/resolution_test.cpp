// Resolution of the configuration of a run: the order of the sources, the
// upward search and where it stops, ORVEX_CONFIG, the stamps that tell a
// cached configuration is stale, and the cache root.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "src/config/cache_root.hpp"
#include "src/config/resolution.hpp"
#include "tests/config/test_support.hpp"

namespace orvex::config {
namespace {

using testing::IsolatedTest;
using testing::ScopedWorkingDirectory;

// Tests share the temporary tree and environment of the base fixture, so each case must set the
// variables it depends on. The line width of 100 acts as a marker: a configuration that has it was
// read from the repository's file and not taken from the defaults.
class ResolutionTest : public IsolatedTest {
protected:
  // A repository: repo/.git, repo/orvex.toml (line width 100) and an empty
  // nested directory repo/a/b.
  void make_repository() {
    // The `.git` entry is what ends the upward search, so nothing above `repo` can affect the
    // tests that use it.
    tree_.make_directory("repo/.git");
    tree_.write("repo/orvex.toml", "[format]\nline-width = 100\n");
    tree_.make_directory("repo/a/b");
  }
};

TEST_F(ResolutionTest, SourcesAreTriedInOrder) {
  make_repository();
  const std::string explicit_file = tree_.write("elsewhere/custom.toml", "cache = false\n");
  const std::string environment_file = tree_.write("env.toml", "[format]\nindent-width = 8\n");
  // `plain` has a `.git` but no configuration, so the search ends there empty-handed and
  // resolution moves on to the environment.
  tree_.make_directory("plain/.git");
  struct Case {
    const char *name;
    bool no_config;
    std::optional<Path> explicit_path;
    std::string start;
    std::optional<std::string> orvex_config;
    ConfigSource expected_source;
  };
  // Each case leaves the lower-ranking sources available, so a wrong order shows up as a wrong
  // source. The first names an explicit file that does not exist: with `no_config` set it must not
  // even be read, or the case would fail.
  const Case cases[] = {
      {"no-config wins over everything", true, Path(tree_ / "missing.toml"), tree_ / "repo/a",
       environment_file, ConfigSource{ConfigSource::Default{}}},
      {"explicit path, kept as given", false, Path(explicit_file), tree_ / "repo/a",
       environment_file, ConfigSource{ConfigSource::Explicit{Path(explicit_file)}}},
      {"discovered before the environment", false, std::nullopt, tree_ / "repo/a/b",
       environment_file, ConfigSource{ConfigSource::Discovered{Path(tree_ / "repo/orvex.toml")}}},
      {"environment when nothing is found", false, std::nullopt, tree_ / "plain", environment_file,
       ConfigSource{ConfigSource::Environment{Path(environment_file)}}},
      {"empty environment counts as unset", false, std::nullopt, tree_ / "plain", "",
       ConfigSource{ConfigSource::Default{}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The variable outlives an iteration, so it has to be set or removed for every case; otherwise
    // the previous value would leak in.
    if (c.orvex_config) {
      environment_.set("ORVEX_CONFIG", *c.orvex_config);
    } else {
      environment_.unset("ORVEX_CONFIG");
    }
    auto resolved = resolve_config(c.no_config, c.explicit_path, Path(c.start));
    ASSERT_TRUE(resolved.has_value()) << display_config_error(resolved.error());
    EXPECT_EQ(resolved->source, c.expected_source);
  }
}

TEST_F(ResolutionTest, FailuresAreNeverHiddenByTheNextSource) {
  make_repository();
  // This overwrites the good file with a number where a boolean is required, so the file is found
  // but cannot be accepted.
  const std::string broken = tree_.write("repo/orvex.toml", "cache = 1\n");
  // A usable file is waiting in the next source, so falling through after a failure would show up
  // as a success.
  environment_.set("ORVEX_CONFIG", tree_.write("good.toml", ""));
  auto discovered = resolve_config(false, std::nullopt, Path(tree_ / "repo/a"));
  ASSERT_FALSE(discovered.has_value());
  EXPECT_EQ(std::get<ConfigError::Parse>(discovered.error().detail).path, Path(broken));

  // The explicit path is relative and is reported exactly as given. The broken repository file is
  // also in reach of the search, so passing over the missing file would give a parse error
  // instead.
  auto explicit_missing = resolve_config(false, Path("missing.toml"), Path(tree_ / "repo"));
  ASSERT_FALSE(explicit_missing.has_value());
  EXPECT_EQ(display_config_error(explicit_missing.error()),
            "failed to read missing.toml: No such file or directory");

  tree_.make_directory("plain/.git");
  // The environment is the last source before the defaults, and a file named there that is missing
  // must still be an error and not count as unset.
  environment_.set("ORVEX_CONFIG", tree_ / "nowhere.toml");
  auto environment = resolve_config(false, std::nullopt, Path(tree_ / "plain"));
  ASSERT_FALSE(environment.has_value());
  EXPECT_EQ(environment.error(), ConfigError(ConfigError::Read{Path(tree_ / "nowhere.toml"),
                                                               "No such file or directory"}));
}

TEST_F(ResolutionTest, UpwardSearchStopsAtTheRepositoryTop) {
  // outer/orvex.toml lies above each repository and must never be found.
  tree_.write("outer/orvex.toml", "cache = false\n");
  tree_.make_directory("outer/git-dir/.git");
  tree_.make_directory("outer/git-dir/sub");
  // In a linked worktree `.git` is a file that points elsewhere, so the stop condition cannot
  // demand a directory.
  tree_.write("outer/worktree/.git", "gitdir: /somewhere/else\n");
  tree_.make_directory("outer/worktree/sub");
  tree_.make_directory("outer/with-config/.git");
  // The configuration and `.git` share a directory here, so each level has to be checked for
  // `orvex.toml` before `.git` ends the search.
  tree_.write("outer/with-config/orvex.toml", "");
  tree_.make_directory("outer/with-config/sub");
  // With no `.git` on the way up, the search may pass `below` and reach `outer`; the case under
  // `below/missing` shows that directories that do not exist are climbed through as well.
  tree_.make_directory("outer/below/deep");
  struct Case {
    std::string start;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {tree_ / "outer/git-dir/sub", std::nullopt},
      {tree_ / "outer/worktree/sub", std::nullopt}, // a .git file stops the search too
      {tree_ / "outer/with-config/sub", tree_ / "outer/with-config/orvex.toml"},
      {tree_ / "outer/below/deep", tree_ / "outer/orvex.toml"},
      {tree_ / "outer/below/missing/more", tree_ / "outer/orvex.toml"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    auto found = find_config_upward(Path(c.start));
    // The result has two layers: the outer one says whether the search itself worked, the inner
    // one whether it found a file. Finding nothing is a success with an empty inner value.
    ASSERT_TRUE(found.has_value());
    if (!c.found) {
      EXPECT_FALSE(found->has_value());
    } else {
      ASSERT_TRUE(found->has_value());
      EXPECT_EQ((*found)->path, Path(*c.found));
    }
  }
}

TEST_F(ResolutionTest, AnOrvexTomlThatCannotBeReadIsAnErrorNotTheDefaults) {
  // Each kind of unreadable orvex.toml in a repository whose parent holds a
  // readable one: the search must stop at it and fail, naming it, rather
  // than go on upward or fall back to the defaults. The FIFO is never
  // opened, or the search would block.
  tree_.write("orvex.toml", "cache = false\n");
  struct Case {
    const char *name;
    std::string reason;
  };
  const Case cases[] = {
      {"directory", "Is a directory"},           {"fifo", "not a regular file"},
      {"device", "not a regular file"},          {"loop", "Too many levels of symbolic links"},
      {"dangling", "No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path directory = tree_ / c.name;
    tree_.make_directory(std::string(c.name) + "/.git");
    const std::filesystem::path file = directory / "orvex.toml";
    if (std::string_view(c.name) == "directory") {
      std::filesystem::create_directory(file);
    } else if (std::string_view(c.name) == "fifo") {
      ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    } else if (std::string_view(c.name) == "device") {
      // The link leads to a device that supplies bytes without end, so it has to be refused by its
      // file type; reading to the end would not finish.
      std::filesystem::create_symlink("/dev/zero", file);
    } else if (std::string_view(c.name) == "loop") {
      // A link to itself cannot be resolved, and the system reports that as too many levels of
      // links.
      std::filesystem::create_symlink(file, file);
    } else {
      // The name exists although its target does not. That must count as found and fail, unlike a
      // directory with no `orvex.toml` entry at all, where the search goes on upward.
      std::filesystem::create_symlink(directory / "missing.toml", file);
    }
    auto resolved = resolve_config(false, std::nullopt, Path(directory.string()));
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(display_config_error(resolved.error()),
              "failed to read " + file.string() + ": " + c.reason);
    // The cache's stamps stop there too.
    auto stamps = config_file_stamps(Path(directory.string()), {});
    ASSERT_TRUE(stamps.has_value());
    // One stamp means the walk ended at the unreadable file and did not add the readable one in
    // the parent.
    ASSERT_EQ(stamps->size(), 1U);
    EXPECT_EQ(stamps->front().path, Path(file.string()));
  }
}

TEST_F(ResolutionTest, DiscoveredPathIsCanonical) {
  make_repository();
  std::filesystem::create_directory_symlink(tree_ / "repo", tree_ / "link");
  ScopedWorkingDirectory in_tree(tree_.path());
  // The same directory tree is reached by a relative path, through a symbolic link and with `..`
  // inside; all must give one canonical path, so the spelling of the start does not matter.
  for (const char *start : {"repo/a/b", "link/a", "./repo/a/../a"}) {
    SCOPED_TRACE(start);
    auto resolved = resolve_config(false, std::nullopt, Path(start));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->source.path(), Path(tree_ / "repo/orvex.toml"));
    EXPECT_EQ(resolved->config.format.line_width, 100u);
  }
}

TEST_F(ResolutionTest, StampsChangeWhenAConfigurationFileDoes) {
  make_repository();
  const std::string base = tree_.write("base.toml", "");
  // The chain stands for files reached through `extend`, which the upward walk would not see, so
  // the caller has to pass them in.
  const std::vector<Path> chain{Path(base)};
  auto stamps = config_file_stamps(Path(tree_ / "repo/a/b"), chain);
  ASSERT_TRUE(stamps.has_value());
  // Three stamps come from the walk, `b`, `a` and `repo`, where `.git` ends it, and one from the
  // chain, in that order.
  ASSERT_EQ(stamps->size(), 4u);
  // A place where no file exists is stamped as well, with an empty state. That is how a nearer
  // `orvex.toml` created later is noticed, though the file used so far has not changed.
  EXPECT_EQ((*stamps)[0], (ConfigFileStamp{Path(tree_ / "repo/a/b/orvex.toml"), std::nullopt}));
  EXPECT_EQ((*stamps)[1], (ConfigFileStamp{Path(tree_ / "repo/a/orvex.toml"), std::nullopt}));
  EXPECT_EQ((*stamps)[2].path, Path(tree_ / "repo/orvex.toml"));
  ASSERT_TRUE((*stamps)[2].state.has_value());
  // `[format]` and its line feed take 9 bytes and `line-width = 100` with its own takes 17, which
  // makes 26.
  EXPECT_EQ((*stamps)[2].state->size, 26u);
  EXPECT_EQ((*stamps)[3].path, Path(base));

  EXPECT_EQ(config_file_stamps(Path(tree_ / "repo/a/b"), chain), stamps);
  tree_.write("repo/a/orvex.toml", "");
  auto created = config_file_stamps(Path(tree_ / "repo/a/b"), chain);
  EXPECT_NE(created, stamps);
  // Removing the file again must bring back equal stamps, so they depend on the present state of
  // the files and keep no history.
  std::filesystem::remove(tree_ / "repo/a/orvex.toml");
  EXPECT_EQ(config_file_stamps(Path(tree_ / "repo/a/b"), chain), stamps);
  // 120 has as many digits as 100, so the size stays at 26 and cannot be what reveals this edit.
  tree_.write("repo/orvex.toml", "[format]\nline-width = 120\n");
  EXPECT_NE(config_file_stamps(Path(tree_ / "repo/a/b"), chain), stamps);

  // A same-size edit whose modification time is put back, in place or by
  // a new file under the name, still changes the stamps.
  const std::filesystem::path top = tree_ / "repo/orvex.toml";
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "in place");
    auto before = config_file_stamps(Path(tree_ / "repo/a/b"), chain);
    struct stat old_times {};
    // The times have to be taken before the edit, since they are what is put back afterwards.
    ASSERT_EQ(::stat(top.c_str(), &old_times), 0);
    const std::string same_size =
        replace ? "[format]\nline-width = 110\n" : "[format]\nline-width = 130\n";
    // Past the tick of the clock that stamps file times.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (replace) {
      std::filesystem::remove(top);
    }
    { std::ofstream(top, std::ios::binary | std::ios::trunc) << same_size; }
    // The stream above is closed by its own block before this point; a write flushed later would
    // set a new modification time and undo the restoring.
    const struct timespec times[2] = {old_times.st_atim, old_times.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, top.c_str(), times, 0), 0);
    auto after = config_file_stamps(Path(tree_ / "repo/a/b"), chain);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ((*after)[2].state->size, (*before)[2].state->size);
    // Size and modification time are checked to be equal first, so the difference found next must
    // come from something else in the stamp, which `utimensat` cannot put back.
    EXPECT_EQ((*after)[2].state->modified_ns, (*before)[2].state->modified_ns);
    EXPECT_NE(after, before);
  }

  // A start directory that does not exist gives no stamps at all, whereas `find_config_upward`
  // accepts one and climbs on.
  EXPECT_FALSE(config_file_stamps(Path(tree_ / "repo/missing"), {}).has_value());

  // Without a file found, the ORVEX_CONFIG file is stamped (absent or not).
  tree_.make_directory("plain/.git");
  // The file named here is not created, so its stamp has an empty state, and creating it later
  // would change the list.
  environment_.set("ORVEX_CONFIG", tree_ / "env.toml");
  auto with_environment = config_file_stamps(Path(tree_ / "plain"), {});
  ASSERT_TRUE(with_environment.has_value());
  EXPECT_EQ(*with_environment,
            (std::vector<ConfigFileStamp>{{Path(tree_ / "plain/orvex.toml"), std::nullopt},
                                          {Path(tree_ / "env.toml"), std::nullopt}}));
}

TEST_F(ResolutionTest, CacheRootTakesTheFirstNonEmptyChoice) {
  struct Case {
    const char *name;
    std::optional<Path> command_line;
    std::optional<Path> configured;
    std::optional<std::string> orvex_cache_dir;
    std::optional<std::string> xdg_cache_home;
    bool home;
    std::optional<std::string> expected; // none: no cache directory
  };
  // With neither an override nor a usable XDG directory, the cache goes under `.cache` in the home
  // directory.
  const std::string home_cache = home_ + "/.cache/orvex";
  // Overrides are used as they stand, so `/env` stays `/env`, while a platform directory is shared
  // and gets `orvex` appended: `/xdg` becomes `/xdg/orvex`. An empty path or variable passes the
  // choice on to the next source.
  const Case cases[] = {
      {"command line first", Path("/cli"), Path("/conf"), "/env", "/xdg", true, "/cli"},
      {"then the configuration", std::nullopt, Path("/conf"), "/env", "/xdg", true, "/conf"},
      {"empty values count as unset", Path(""), Path(""), "/env", "/xdg", true, "/env"},
      {"then the platform directory", std::nullopt, std::nullopt, "", "/xdg", true, "/xdg/orvex"},
      {"a relative XDG_CACHE_HOME is ignored", std::nullopt, std::nullopt, std::nullopt, "relative",
       true, home_cache},
      {"nothing at all", std::nullopt, Path(""), "", "", false, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An empty string and a missing value are set up differently here, one as a variable that
    // exists and one as none, so the cases can show that both are skipped.
    auto set_or_unset = [&](const char *name, const std::optional<std::string> &value) {
      if (value) {
        environment_.set(name, *value);
      } else {
        environment_.unset(name);
      }
    };
    // All three variables are written for every case, because a value left from the previous one,
    // or from the fixture, could satisfy a later choice.
    set_or_unset("ORVEX_CACHE_DIR", c.orvex_cache_dir);
    set_or_unset("XDG_CACHE_HOME", c.xdg_cache_home);
    set_or_unset("HOME", c.home ? std::optional<std::string>(home_) : std::nullopt);
    auto root = cache_root(c.command_line, c.configured);
    if (c.expected) {
      ASSERT_TRUE(root.has_value()) << root.error().to_string();
      EXPECT_EQ(*root, Path(*c.expected));
    } else {
      // With `HOME` gone as well nothing is left to build on, and the result is an error instead
      // of a guessed directory.
      ASSERT_FALSE(root.has_value());
      EXPECT_EQ(root.error().to_string(), "could not determine a cache directory");
    }
  }
}

} // namespace
} // namespace orvex::config
