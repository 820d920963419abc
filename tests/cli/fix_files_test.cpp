// The fix passes of `lint --fix` over files, with the writer watched: every
// pass lints the text of the pass before in memory, and each changed file
// is written once, after the last pass, so that a run killed between
// passes leaves the files as they were.
#include <algorithm>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/cli/console.hpp"
#include "src/commands/fix_files.hpp"
#include "src/ide/lint_paths.hpp"
#include "src/linter/check/entries.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::commands {
namespace {

using orvex::testing::read_text;

// Files of one package and their texts once every pass is done. A fix whose
// range holds another's waits for the next pass, so `any(is.na(T))` takes
// two passes (the call, then the `T` that was inside it) and the nested
// calls three.
struct FixedFixture {
  std::string file;
  std::string text;
  std::string fixed;
};
const FixedFixture kFixtures[] = {
    {"pkg/R/clean.R", "g <- function() 1\ng()\n", "g <- function() 1\ng()\n"},
    {"pkg/R/nested.R", "y <- any(is.na(any(is.na(T))))\nprint(y)\n",
     "y <- anyNA(anyNA(TRUE))\nprint(y)\n"},
    {"pkg/R/two.R", "x <- any(is.na(T))\nprint(x)\n", "x <- anyNA(TRUE)\nprint(x)\n"},
};

// One call of the writer, with what the file held on disk at that moment.
struct WriteCall {
  std::string path;
  std::string read;
  std::string fixed;
  std::string on_disk;
};

class FixFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
    for (const FixedFixture &fixture : kFixtures) {
      dir_.write(fixture.file, fixture.text);
    }
    auto rule_set = linter::check::rule_set_for(config::LintConfig{});
    ASSERT_TRUE(rule_set);
    rule_set_ = *rule_set;
  }

  [[nodiscard]] std::expected<ide::LintReport, linter::check::LintError>
  lint(const ide::LintTexts &texts = {}) const {
    return ide::lint_paths(paths_, *rule_set_, {}, nullptr, texts);
  }

  // Runs the passes with unsafe fixes on the package, recording each write
  // and doing it for real unless the file is in `refused`.
  FixFilesOutcome fix(ide::LintReport &report, const std::vector<std::string> &refused = {}) {
    const Relint relint = [&](const ide::LintTexts &texts) {
      ++relints_;
      return lint(texts);
    };
    const FixedFileWriter writer = [&](const Path &path, std::string_view read,
                                       std::string_view fixed) {
      writes_.push_back(
          WriteCall{path.str(), std::string(read), std::string(fixed), read_text(path.str())});
      if (std::ranges::find(refused, path.str()) != refused.end()) {
        return false;
      }
      return write_fixed_file(path, read, fixed, console_, false);
    };
    return fix_files(report, true, false, relint, writer, console_);
  }

  // The rules of each file's findings in `report`.
  static std::map<std::string, std::vector<std::string>>
  rules_by_file(const ide::LintReport &report) {
    std::map<std::string, std::vector<std::string>> rules;
    for (const ide::FileLintResult &result : report.results) {
      for (const linter::LintDiagnostic &finding : result.diagnostics) {
        rules[result.path.str()].emplace_back(finding.rule);
      }
    }
    return rules;
  }

  orvex::testing::TempDir dir_;
  std::vector<Path> paths_{Path(dir_ / "pkg")};
  std::shared_ptr<const linter::RuleSet> rule_set_;
  cli::Console console_ = cli::Console::captured({});
  int relints_ = 0;
  std::vector<WriteCall> writes_;
};

TEST_F(FixFilesTest, PassesRunInMemoryAndEachChangedFileIsWrittenOnceAtTheEnd) {
  auto report = lint();
  ASSERT_TRUE(report);
  const FixFilesOutcome outcome = fix(*report);
  EXPECT_EQ(outcome.failed, 0U);
  EXPECT_FALSE(outcome.error);
  // Three passes changed text: each lint after one took the texts in memory.
  EXPECT_EQ(relints_, 3);

  std::vector<WriteCall> expected;
  for (const FixedFixture &fixture : kFixtures) {
    EXPECT_EQ(read_text(dir_ / fixture.file), fixture.fixed) << fixture.file;
    if (fixture.fixed != fixture.text) {
      // Nothing was written to the file before its one write.
      expected.push_back(WriteCall{dir_ / fixture.file, fixture.text, fixture.fixed, fixture.text});
    }
  }
  ASSERT_EQ(writes_.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(writes_[i].path, expected[i].path);
    EXPECT_EQ(writes_[i].read, expected[i].read) << expected[i].path;
    EXPECT_EQ(writes_[i].fixed, expected[i].fixed) << expected[i].path;
    EXPECT_EQ(writes_[i].on_disk, expected[i].on_disk) << expected[i].path;
  }
  EXPECT_EQ(console_.captured_err(),
            dir_.path() + "/pkg/R/nested.R: 3 fixes applied (any-is-na, true-false-symbol)\n" +
                dir_.path() + "/pkg/R/two.R: 2 fixes applied (any-is-na, true-false-symbol)\n");
  // The report left is that of the files on disk.
  auto on_disk = lint();
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(rules_by_file(*report), rules_by_file(*on_disk));
}

TEST_F(FixFilesTest, AFileThatIsNotWrittenIsReportedAsItIsOnDisk) {
  auto report = lint();
  ASSERT_TRUE(report);
  const std::string refused = dir_ / "pkg/R/two.R";
  const FixFilesOutcome outcome = fix(*report, {refused});
  EXPECT_EQ(outcome.failed, 1U);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(writes_.size(), 2U);
  EXPECT_EQ(read_text(refused), "x <- any(is.na(T))\nprint(x)\n");
  EXPECT_EQ(read_text(dir_ / "pkg/R/nested.R"), "y <- anyNA(anyNA(TRUE))\nprint(y)\n");
  // Only the file written is named as fixed.
  EXPECT_EQ(console_.captured_err(),
            dir_.path() + "/pkg/R/nested.R: 3 fixes applied (any-is-na, true-false-symbol)\n");
  const auto rules = rules_by_file(*report);
  EXPECT_EQ(rules.at(refused), (std::vector<std::string>{"any-is-na", "true-false-symbol"}));
  EXPECT_FALSE(rules.contains(dir_ / "pkg/R/nested.R"));
}

} // namespace
} // namespace orvex::commands
