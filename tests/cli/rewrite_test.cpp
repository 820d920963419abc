// The rewrite that `format` and `lint --fix` share: the same guarantees and
// the same messages, worded for the work each does.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "orvex-base/file_io.hpp"
#include "src/commands/rewrite.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::commands {
namespace {

namespace fs = std::filesystem;

TEST(RewriteReadFile, WritesOnlyWhileTheFileIsTheOneReadAndSaysWhatHappened) {
  const testing::TempDir dir;
  // Legend: what happens between the read and the rewrite, whether the new
  // text is written, the messages, the file's text afterwards.
  const struct {
    const char *name;
    void (*change)(const fs::path &);
    bool written;
    const char *messages;
    const char *after;
  } cases[] = {
      {"nothing", [](const fs::path &) {}, true, "", "new"},
      {"edited", [](const fs::path &file) { std::ofstream(file, std::ios::app) << " edited"; },
       false, "error: {}: changed while fixing; left unchanged\n", "old edited"},
      {"deleted", [](const fs::path &file) { fs::remove(file); }, false,
       "error: {}: changed while fixing; left unchanged\n", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write(std::string(c.name) + ".R", "old");
    Result<FileContents> read = read_file_with_identity(Path(file));
    ASSERT_TRUE(read);
    c.change(file);
    const RewriteResult result =
        rewrite_read_file(Path(file), "new", read->identity, "fixing", false);
    EXPECT_EQ(result.written, c.written);
    std::string expected = c.messages;
    if (const std::size_t at = expected.find("{}"); at != std::string::npos) {
      expected.replace(at, 2, file);
    }
    EXPECT_EQ(result.messages, expected);
    if (c.after != nullptr) {
      EXPECT_EQ(read_file(Path(file)).value(), c.after);
    } else {
      EXPECT_FALSE(fs::exists(file)) << "a deleted file came back";
    }
  }
}

TEST(RewriteReadFile, AFileWithSeveralNamesIsWarnedAboutUnlessQuiet) {
  const testing::TempDir dir;
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    const std::string name = quiet ? "quiet" : "loud";
    const std::string file = dir.write(name + ".R", "old");
    fs::create_hard_link(file, dir / (name + "-link.R"));
    Result<FileContents> read = read_file_with_identity(Path(file));
    ASSERT_TRUE(read);
    const RewriteResult result =
        rewrite_read_file(Path(file), "new", read->identity, "fixing", quiet);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.messages,
              quiet ? ""
                    : "warning: " + file +
                          " has 2 hard links; the rewrite replaces this name only\n");
    // The other name keeps the old text.
    EXPECT_EQ(read_file(Path(dir / (name + "-link.R"))).value(), "old");
  }
}

} // namespace
} // namespace orvex::commands
