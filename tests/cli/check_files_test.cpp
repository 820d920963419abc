// The engine of `format --check` in-process: the merged file order, the
// position of outdated directives, and what `check_files` records for
// failures, skipped and declined files and the cache.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "src/file_discovery/discovery.hpp"
#include "src/formatter/check/check.hpp"
#include "tests/cli/binary_support.hpp"
#include "tests/cli/cli_test_support.hpp"

namespace orvex::formatter::check {
namespace {

namespace fs = std::filesystem;
using cli::testing::ScratchDirectory;
using cli::testing::write_whole;

TEST(CheckFilesTest, TheMergedListIsSortedByPathComponents) {
  const std::vector<Path> files =
      combine_input_files({Path("pkg/R-extra.R"), Path("pkg/R/a.R"), Path("a-b.R")},
                          {Path("pkg/DESCRIPTION"), Path("a/DESCRIPTION")});
  EXPECT_EQ(files, (std::vector<Path>{Path("a/DESCRIPTION"), Path("a-b.R"), Path("pkg/DESCRIPTION"),
                                      Path("pkg/R/a.R"), Path("pkg/R-extra.R")}));
}

TEST(CheckFilesTest, DirectivePositionsCountLineFeedsAndCharacters) {
  // Legend: text, byte offset, line, column.
  const struct {
    std::string text;
    std::uint64_t offset;
    std::uint64_t line;
    std::uint64_t column;
  } cases[] = {
      {"# orvex-format off\n", 0, 1, 1},
      {"x <- 1\n# orvex-format off\n", 7, 2, 1},
      {"\xC3\xA9 # orvex-format skip\n", 3, 1, 3},
      {"a\r\n# orvex-format off\n", 3, 2, 1},
      {"a\rb # c", 4, 1, 5},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(line_column_at(c.text, c.offset), std::make_pair(c.line, c.column)) << c.text;
  }
}

TEST(CheckFilesTest, OnlyAFileNamedExactlyDescriptionIsADescription) {
  EXPECT_TRUE(is_description_path(Path("pkg/DESCRIPTION")));
  EXPECT_FALSE(is_description_path(Path("pkg/description")));
  EXPECT_FALSE(is_description_path(Path("pkg/DESCRIPTION.txt")));
}

TEST(CheckFilesTest, RecordsFailuresSkipsAndDeclinedFilesPerFile) {
  ScratchDirectory scratch;
  const fs::path root = scratch.path();
  write_whole(root / "pkg" / "DESCRIPTION", "\xEF\xBB\xBFPackage: p\n");
  write_whole(root / "pkg" / "R" / "a.R", "x<-1\n");
  write_whole(root / "pkg" / "R" / "b.R", "x <- 1\n");
  write_whole(root / "pkg" / "R" / "bad.R", "f(\n");
  write_whole(root / "pkg" / "R" / "latin1.R", "x <- 'caf\xe9'\n");
  auto settings = file_discovery::build_discovery_settings(
      config::Config{}, config::ConfigSource{config::ConfigSource::Default{}}, Path(root), {});
  ASSERT_TRUE(settings);
  const std::vector<Path> inputs = {Path(root / "pkg")};
  auto report = check_files(inputs, FormatOptions{}, *settings, true, nullptr);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->changed.size(), 1u);
  EXPECT_EQ(report->changed[0].path, Path(root / "pkg" / "R" / "a.R"));
  EXPECT_EQ(report->changed[0].input_text, "x<-1\n");
  ASSERT_EQ(report->failures.size(), 1u);
  EXPECT_EQ(report->failures[0].path, Path(root / "pkg" / "R" / "bad.R"));
  // The failure to parse is placed at the first error.
  EXPECT_EQ(report->failures[0].message, "failed to format: expected ')' to close function call");
  EXPECT_EQ(report->failures[0].line, 1u);
  EXPECT_EQ(report->failures[0].column, 2u);
  EXPECT_EQ(report->skipped,
            (std::vector<SkippedFile>{
                {Path(root / "pkg" / "R" / "latin1.R"),
                 "stream did not contain valid UTF-8 (first invalid byte at line 1, byte offset "
                 "9)"}}));
  // The DESCRIPTION with a byte order mark is declined, not failed: it
  // counts as examined.
  EXPECT_EQ(report->examined, 3u);

  // Without DESCRIPTION files they are not checked at all.
  auto without = check_files(inputs, FormatOptions{}, *settings, false, nullptr);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->examined, 2u);
}

TEST(CheckFilesTest, AFileThatCannotBeOpenedIsAFailureAndTheRunGoesOn) {
  ScratchDirectory scratch;
  // A named file whose reading fails: the memory of the reading process
  // gives an I/O error at offset 0.
  fs::create_symlink("/proc/self/mem", scratch.path() / "a.R");
  write_whole(scratch.path() / "b.R", "x<-1\n");
  auto settings = file_discovery::build_discovery_settings(
      config::Config{}, config::ConfigSource{config::ConfigSource::Default{}}, Path(scratch.path()),
      {});
  ASSERT_TRUE(settings);
  const std::vector<Path> inputs = {Path(scratch.path() / "a.R"), Path(scratch.path() / "b.R")};
  auto report = check_files(inputs, FormatOptions{}, *settings, true, nullptr);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->failures.size(), 1u);
  EXPECT_EQ(report->failures[0].message, "failed to read: Input/output error");
  EXPECT_EQ(report->changed.size(), 1u);
  EXPECT_EQ(report->examined, 1u);
}

TEST(CheckFilesTest, EarlyErrorsLeaveTheCacheAlone) {
  ScratchDirectory scratch;
  auto settings = file_discovery::build_discovery_settings(
      config::Config{}, config::ConfigSource{config::ConfigSource::Default{}}, Path(scratch.path()),
      std::vector<std::string>{"*.R"});
  ASSERT_TRUE(settings);
  write_whole(scratch.path() / "a.R", "x <- 1\n");
  FormatCache cache = FormatCache::load(Path(scratch.path() / "cache"), FormatOptions{});
  const std::vector<Path> named = {Path(scratch.path() / "a.R")};
  EXPECT_EQ(check_files({}, FormatOptions{}, *settings, true, &cache).error(),
            CheckError{CheckError::NoInputPaths{}});
  settings->force_exclude = true;
  auto report = check_files(named, FormatOptions{}, *settings, true, &cache);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->examined, 0u);
  settings->force_exclude = false;
  const std::vector<Path> directory = {Path(scratch.path())};
  // A directory is walked whatever the patterns say of it, but its files
  // are excluded, so nothing is found.
  EXPECT_EQ(check_files(directory, FormatOptions{}, *settings, true, &cache).error(),
            CheckError{CheckError::NoFilesFound{}});
  EXPECT_FALSE(cache.dirty());
  EXPECT_FALSE(fs::exists(scratch.path() / "cache"));
}

} // namespace
} // namespace orvex::formatter::check
