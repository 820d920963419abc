// `orvex index` end to end on the sample package against the installed R
// library: what it harvests, what it writes into the cache, what a second
// run says, and the failures that stop it before the harvest.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/cli/binary_support.hpp"
#include "tests/rindex/harvest_fixture.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::cli::testing {
namespace {

namespace fs = std::filesystem;

bool r_is_installed() { return std::system("R --version > /dev/null 2>&1") == 0; }

class IndexCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::copy(fs::path(ORVEX_SOURCE_DIR) / "tests/fixtures/sample_package",
             fs::path(project_.path()) / "tallyho", fs::copy_options::recursive);
  }

  BinaryRun index(std::vector<std::string> extra) {
    std::vector<std::string> args{"index", "--cache-dir", cache_.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    BinaryOptions options;
    options.working_directory = project_.path();
    return run_orvex(args, options);
  }

  orvex::testing::TempDir project_;
  orvex::testing::TempDir cache_;
};

TEST_F(IndexCliTest, HarvestsTheDefaultAndReferencedPackagesAndASecondRunIsUpToDate) {
  if (!r_is_installed()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const BinaryRun first = index({"--no-help", "tallyho"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "");
  for (const std::string package :
       {"base", "utils", "stats", "methods", "datasets", "grDevices", "graphics", "rlang"}) {
    EXPECT_NE(first.err.find("indexed " + package + "@"), std::string::npos) << first.err;
  }
  EXPECT_LT(first.err.find("indexed base@"), first.err.find("indexed rlang@"))
      << "the default packages come first";
  const fs::path index_dir = fs::path(cache_.path()) / "index" / "v4";
  ASSERT_TRUE(fs::is_regular_file(index_dir / "meta.json"));
  bool found_rlang = false;
  for (const auto &entry : fs::directory_iterator(index_dir)) {
    found_rlang |= entry.path().filename().string().starts_with("rlang@");
  }
  EXPECT_TRUE(found_rlang);

  const BinaryRun second = index({"--no-help", "tallyho"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err.find("indexed "), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("up to date base@"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("up to date rlang@"), std::string::npos) << second.err;

  // Quiet keeps the warnings only.
  const BinaryRun quiet = index({"--no-help", "--quiet", "tallyho"});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("up to date"), std::string::npos) << quiet.err;
}

TEST_F(IndexCliTest, AMissingPackageIsAWarningAndTheRunStillSucceeds) {
  if (!r_is_installed()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  project_.write("script.R", "library(orvexNoSuchPackage)\n");
  const BinaryRun run = index({"--no-help", "--quiet", "script.R"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "warning: orvexNoSuchPackage is not installed in any known library\n");
}

TEST_F(IndexCliTest, AnObjectThatCannotBeReadIsAWarningAndThePackageIsStillIndexed) {
  if (!r_is_installed()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  // A library of one package whose exported `broken` is a weak reference,
  // which the code-database reader does not decode.
  rindex::test_fixture::FakePackage package{.name = "brokenpkg",
                                            .namespace_file = "export(fine, broken)\n"};
  package.code = std::vector<std::pair<std::string, orvex::test::rds::Node>>{
      {"fine", rindex::test_fixture::closure({})},
      {"broken", orvex::test::rds::Node::special(23)},
  };
  rindex::test_fixture::write_package(project_, "lib", package);
  project_.write("orvex.toml", "[index]\nlibrary-paths = [\"lib\"]\n");
  project_.write("script.R", "library(brokenpkg)\n");
  const BinaryRun run = index({"--no-help", "script.R"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("indexed brokenpkg@1.0 (2 symbols)\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("warning: brokenpkg: could not read the object broken: lazy-load RDS "
                         "error: unsupported SEXP type 23\n"),
            std::string::npos)
      << run.err;
}

TEST_F(IndexCliTest, FailuresBeforeTheHarvestStopTheRun) {
  const BinaryRun missing = index({"no-such-path"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_TRUE(missing.err.starts_with("error: ")) << missing.err;

  // A cache root that is a file cannot hold the index.
  const std::string blocked = project_.write("blocked", "");
  BinaryOptions options;
  options.working_directory = project_.path();
  const BinaryRun unwritable =
      run_orvex({"index", "--no-help", "--cache-dir", blocked, "tallyho"}, options);
  if (!r_is_installed()) {
    return;
  }
  EXPECT_EQ(unwritable.exit_code, 2) << unwritable.err;
  EXPECT_NE(unwritable.err.find("error: "), std::string::npos) << unwritable.err;
  // The message names the directory that could not be used.
  EXPECT_NE(unwritable.err.find(blocked), std::string::npos) << unwritable.err;
}

// A library of one package whose index file takes well over 4 KiB.
void write_large_package(const orvex::testing::TempDir &dir) {
  rindex::test_fixture::FakePackage package{.name = "bigpkg"};
  std::string exports = "export(";
  package.code.emplace();
  for (int i = 0; i < 300; ++i) {
    const std::string name = "function_number_" + std::to_string(i);
    exports += (i > 0 ? ", " : "") + name;
    package.code->emplace_back(name, rindex::test_fixture::closure({}));
  }
  package.namespace_file = exports + ")\n";
  rindex::test_fixture::write_package(dir, "lib", package);
  dir.write("orvex.toml", "[index]\nlibrary-paths = [\"lib\"]\n");
  dir.write("script.R", "library(bigpkg)\n");
}

// A cache that cannot be used ends the run with an error and exit code 2,
// never with an abort, and a cache where no package file fits (a full
// disk, made here by a cap on the size of files written) is no success.
TEST_F(IndexCliTest, ACacheThatCannotBeUsedIsAnErrorNeverAnAbort) {
  write_large_package(project_);
  const bool as_root = ::geteuid() == 0;
  // Legend: what is done to the cache, whether it needs a user whom
  // permissions bind, whether it caps the size of files, and a text the
  // error holds.
  const struct {
    const char *name;
    void (*spoil)(const fs::path &cache);
    bool permissions;
    bool full;
    const char *reason;
  } cases[] = {
      {"index is a file", [](const fs::path &cache) { write_whole(cache / "index", ""); }, false,
       false, "Not a directory"},
      {"the cache cannot be searched",
       [](const fs::path &cache) { fs::permissions(cache, fs::perms::none); }, true, false,
       "Permission denied"},
      {"index cannot be searched",
       [](const fs::path &cache) {
         fs::create_directories(cache / "index");
         fs::permissions(cache / "index", fs::perms::none);
       },
       true, false, "Permission denied"},
      {"the disk is full", [](const fs::path &) {}, false, true, "File too large"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const orvex::testing::TempDir cache;
    BinaryOptions options;
    options.working_directory = project_.path();
    if (c.permissions && as_root) {
      // Root passes every permission; a user with none of its own does not.
      fs::permissions(project_.path(), fs::perms::all);
      fs::permissions(cache.path(), fs::perms::all);
      options.user = 65534;
    }
    c.spoil(fs::path(cache.path()));
    if (c.full) {
      options.file_size_limit = 4096;
    }
    const BinaryRun run =
        run_orvex({"index", "--no-help", "--cache-dir", cache.path(), "script.R"}, options);
    fs::permissions(cache.path(), fs::perms::owner_all);
    if (fs::is_directory(fs::path(cache.path()) / "index")) {
      fs::permissions(fs::path(cache.path()) / "index", fs::perms::owner_all);
    }
    if (run.exit_code == 126) {
      GTEST_SKIP() << "cannot become the user nobody";
    }
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_TRUE(run.err.starts_with("error: ")) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(cache.path()), std::string::npos) << run.err;
  }
}

// A project's orvex.toml may point the caches into the project or into the
// user's own cache directory, nowhere else; the user's own configuration
// (ORVEX_CONFIG) and --cache-dir may name any place.
TEST_F(IndexCliTest, AProjectConfigurationCannotPointTheCacheOutsideTheProject) {
  const orvex::testing::TempDir elsewhere;
  project_.write("a.R", "x <- 1\n");
  fs::create_directories(fs::path(project_.path()) / ".git");
  fs::create_directory_symlink(elsewhere.path(), fs::path(project_.path()) / "link");
  const std::string xdg = elsewhere.path() + "/xdg";
  const std::string outside = elsewhere.path() + "/outside";
  const std::string refusal = "lies outside the project and the user's cache directory";
  BinaryOptions options;
  options.working_directory = project_.path();
  options.environment = {{"XDG_CACHE_HOME", xdg}};
  // Legend: the cache-dir of the project's file, and whether it is taken.
  const struct {
    std::string cache_dir;
    bool allowed;
  } cases[] = {
      {outside, false},
      {"../" + fs::path(elsewhere.path()).filename().string() + "/outside", false},
      {"link/outside", false},
      {"cache/../../" + fs::path(elsewhere.path()).filename().string() + "/outside", false},
      {"cache", true},
      {xdg + "/orvex/here", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cache_dir);
    project_.write("orvex.toml", "[index]\ncache-dir = \"" + c.cache_dir + "\"\n");
    const BinaryRun check = run_orvex({"format", "--check", "a.R"}, options);
    if (c.allowed) {
      EXPECT_EQ(check.exit_code, 0) << check.err;
      const fs::path root = fs::path(c.cache_dir).is_absolute()
                                ? fs::path(c.cache_dir)
                                : fs::path(project_.path()) / c.cache_dir;
      EXPECT_TRUE(fs::is_directory(root / "format")) << "no format cache under " << root;
      fs::remove_all(root);
      continue;
    }
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"format", "--check", "a.R"},
          std::vector<std::string>{"lint", "a.R"},
          std::vector<std::string>{"index", "--no-help", "a.R"}}) {
      SCOPED_TRACE(args[0]);
      const BinaryRun run = run_orvex(args, options);
      EXPECT_EQ(run.exit_code, 2) << run.err;
      EXPECT_TRUE(run.err.starts_with("error: " + project_.path() + "/orvex.toml: ")) << run.err;
      EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(outside)) << "the refused directory was created";
  }

  // The same file named by ORVEX_CONFIG is the user's own, and --cache-dir
  // overrides the file's choice.
  const orvex::testing::TempDir user_tree;
  fs::create_directories(fs::path(user_tree.path()) / ".git");
  user_tree.write("a.R", "x <- 1\n");
  user_tree.write("mine.toml", "[index]\ncache-dir = \"" + outside + "\"\n");
  BinaryOptions own = options;
  own.working_directory = user_tree.path();
  own.environment.emplace("ORVEX_CONFIG", user_tree.path() + "/mine.toml");
  const BinaryRun mine = run_orvex({"format", "--check", "a.R"}, own);
  EXPECT_EQ(mine.exit_code, 0) << mine.err;
  EXPECT_TRUE(fs::is_directory(fs::path(outside) / "format"));
  project_.write("orvex.toml", "[index]\ncache-dir = \"" + outside + "\"\n");
  const orvex::testing::TempDir given;
  const BinaryRun overridden =
      run_orvex({"index", "--no-help", "--quiet", "--cache-dir", given.path(), "a.R"}, options);
  EXPECT_EQ(overridden.err.find(refusal), std::string::npos) << overridden.err;
}

} // namespace
} // namespace orvex::cli::testing
