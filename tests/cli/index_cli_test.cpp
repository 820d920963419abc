// `orvex index` end to end on the sample package against the installed R
// library: what it harvests, what it writes into the cache, what a second
// run says, and the failures that stop it before the harvest.
#include <filesystem>
#include <string>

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

} // namespace
} // namespace orvex::cli::testing
