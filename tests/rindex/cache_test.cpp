// The cache root and the atomic writes of cache files: what replaces a
// file, what fails and with which text, and that nothing is left behind.
#include "src/rindex/cache.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

using orvex::testing::read_text;
using orvex::testing::TempDir;

// Checks the texts of cache errors, the choice of the cache root, and the functions that write
// cache files and create their directories. The write tests work in a fresh TempDir: they call the
// function, then look at its result, at the content read back, and at the listing from names_in,
// where a leftover temporary file would show up as an extra name. The root test depends on the
// environment, which the whole process shares, so it changes variables through ScopedVariable
// objects that put the former state back when they go out of scope.
std::vector<std::string> names_in(const std::string &directory) {
  std::vector<std::string> names;
  // The listing covers one level: a subdirectory appears by its own name and its content does not,
  // so a directory holding `target/inside` lists as just `target`.
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator yields entries in an unspecified order, so the names are sorted before they
  // are compared with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Sets or removes an environment variable for one test, restoring it after.
class ScopedVariable {
public:
  ScopedVariable(const char *name, const char *value) : name_(name) {
    // The text from getenv may be overwritten or invalidated by a later change of the environment,
    // so it is copied into old_ before the variable is touched.
    if (const char *old = std::getenv(name)) {
      old_ = old;
    }
    // Null and "" are different requests: null removes the variable, while "" leaves it set to an
    // empty text, which the root test needs for its empty environment value.
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  // A copy would restore the variable a second time, possibly after someone else had changed it,
  // so copying is ruled out.
  ScopedVariable(const ScopedVariable &) = delete;
  ScopedVariable &operator=(const ScopedVariable &) = delete;
  ~ScopedVariable() {
    // An engaged old_ may hold an empty string: a variable that was set but empty comes back as
    // set, and one that was absent is removed again.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

private:
  // Borrowed, not copied: the text must outlive the object because the destructor uses it again.
  // The tests pass string literals.
  const char *name_;
  std::optional<std::string> old_;
};

TEST(CacheError, DisplayTexts) {
  struct Case {
    CacheError error;
    std::string_view text;
  };
  const Case cases[] = {
      {CacheError::io("Permission denied"), "cache I/O error: Permission denied"},
      {CacheError::serialization("invalid UTF-8 byte"),
       "cache (de)serialization error: invalid UTF-8 byte"},
      {CacheError::no_cache_directory(), "could not determine a cache directory"},
      {CacheError::invalid_name(R"(package "x")"),
       R"(invalid package name or version for the index: package "x")"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    // The conversion to the general error type must keep the text as it is, with no further
    // prefix.
    EXPECT_EQ(c.error.to_error().to_string(), c.text);
  }
}

TEST(CacheRoot, TheFirstGivenSourceWinsAndEmptyValuesCountAsUnset) {
  struct Case {
    const char *name;
    std::optional<Path> command_line;
    std::optional<Path> configured;
    const char *environment;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"command line over configuration", Path("/cli"), Path("/config"), "/env", "/cli"},
      {"configuration alone", std::nullopt, Path("/config"), nullptr, "/config"},
      {"environment as it is, nothing appended", std::nullopt, std::nullopt, "/env/cache",
       "/env/cache"},
      {"an empty command-line value", Path(""), Path("/config"), nullptr, "/config"},
      {"an empty environment value", Path(""), Path(""), "", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The guards live for one iteration, so the next case starts from the environment the test
    // found.
    ScopedVariable cache_dir("ORVEX_CACHE_DIR", c.environment);
    // Without the platform's own cache directory, so that only the three
    // sources above can answer.
    ScopedVariable xdg("XDG_CACHE_HOME", nullptr);
    // By the XDG rules an unset XDG_CACHE_HOME falls back to `.cache` under HOME, so HOME has to
    // be removed as well.
    ScopedVariable home("HOME", nullptr);
    ScopedVariable local("LOCALAPPDATA", nullptr);
    const CacheResult<Path> root = cache_root(c.command_line, c.configured);
    if (c.expected) {
      ASSERT_TRUE(root.has_value());
      EXPECT_EQ(root->str(), *c.expected);
    } else {
      ASSERT_FALSE(root.has_value());
      EXPECT_EQ(root.error(), CacheError::no_cache_directory());
      EXPECT_EQ(root.error().to_string(), "could not determine a cache directory");
    }
  }
}

TEST(WriteFileAtomic, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  TempDir directory;
  // The old content is far longer than the new one: overwriting in place without truncating would
  // leave 9995 of the 10000 bytes behind "short".
  const std::string target = directory.write("meta.json", std::string(10000, 'x'));
  ASSERT_TRUE(write_file_atomic(Path(target), "short").has_value());
  EXPECT_EQ(read_text(target), "short");
  ASSERT_TRUE(write_file_atomic(Path(directory / "new.json"), "").has_value());
  EXPECT_EQ(read_text(directory / "new.json"), "");
  EXPECT_EQ(names_in(directory.path()), (std::vector<std::string>{"meta.json", "new.json"}));
}

TEST(WriteFileAtomic, AMissingDirectoryIsAnIoErrorAndNothingIsCreated) {
  TempDir directory;
  // The parent `absent` does not exist, and this function does not create it;
  // write_file_atomic_creating_dirs is the one that does.
  const CacheResult<void> written = write_file_atomic(Path(directory / "absent/meta.json"), "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), CacheErrorKind::Io);
  // The message names the target the caller asked for, not a temporary file, followed by the
  // system's text.
  EXPECT_EQ(written.error().to_string(),
            "cache I/O error: " + (directory / "absent/meta.json") + ": No such file or directory");
  EXPECT_TRUE(names_in(directory.path()).empty());
}

TEST(WriteFileAtomic, AFailedRenameSaysSoAndRemovesTheTemporaryFile) {
  TempDir directory;
  // A file cannot be renamed over a directory, so the write gets as far as its last step and fails
  // there, when the temporary file already exists.
  directory.make_directory("target/inside");
  const CacheResult<void> written = write_file_atomic(Path(directory / "target"), "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), CacheErrorKind::Io);
  EXPECT_TRUE(written.error().message().starts_with("failed to persist temporary file: "))
      << written.error().message();
  EXPECT_EQ(names_in(directory.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(std::filesystem::is_directory(directory / "target/inside"));
}

TEST(WriteFileAtomic, ATargetWithoutADirectoryFailsWithoutTouchingTheDisk) {
  // Neither path has a parent directory to put a temporary file in. The two functions report this
  // differently: one with a CacheError, the other with a plain text.
  for (const char *target : {"", "/"}) {
    SCOPED_TRACE(target);
    const CacheResult<void> written = write_file_atomic(Path(target), "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), CacheError::no_cache_directory());
    const auto created = write_file_atomic_creating_dirs(Path(target), "x");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), "no parent directory");
  }
}

TEST(WriteFileAtomic, AnUnwritableDirectoryKeepsTheOldContent) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root writes into read-only directories";
  }
  TempDir directory;
  const std::string target = directory.write("locked/meta.json", "old");
  // Read and execute rights still allow listing the directory and reaching its files, but no new
  // file can be created in it.
  std::filesystem::permissions(directory / "locked", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
  const CacheResult<void> written = write_file_atomic(Path(target), "new");
  // The rights come back before the first assertion, because a failing ASSERT leaves the test at
  // once and the directory would stay locked for the cleanup.
  std::filesystem::permissions(directory / "locked", std::filesystem::perms::owner_all);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().to_string(), "cache I/O error: " + target + ": Permission denied");
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(names_in(directory / "locked"), std::vector<std::string>{"meta.json"});
}

TEST(WriteFileAtomicCreatingDirs, CreatesTheDirectoryChainAndWrites) {
  TempDir directory;
  const Path target(directory / "sidecar/v1/exports.json");
  ASSERT_TRUE(write_file_atomic_creating_dirs(target, "{}").has_value());
  EXPECT_EQ(read_text(target.str()), "{}");
  // A file where a directory belongs: the system's text, without a prefix.
  directory.write("file", "");
  const auto blocked = write_file_atomic_creating_dirs(Path(directory / "file/x.json"), "{}");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_FALSE(blocked.error().empty());
  EXPECT_FALSE(blocked.error().starts_with("cache"));
}

TEST(CreateCacheDirectory, AnExistingDirectoryIsNoFailure) {
  TempDir directory;
  const Path nested(directory / "a/b/c");
  ASSERT_TRUE(create_cache_directory(nested).has_value());
  // The second call finds the whole chain in place and must still report success.
  ASSERT_TRUE(create_cache_directory(nested).has_value());
  directory.write("plain", "");
  const CacheResult<void> blocked = create_cache_directory(Path(directory / "plain/sub"));
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind(), CacheErrorKind::Io);
  EXPECT_TRUE(blocked.error().message().starts_with((directory / "plain/sub") + ": "))
      << blocked.error().message();
}

} // namespace
} // namespace orvex::rindex
