// Below the loader nothing reads the disk: a fixture package copied to a
// temporary directory is loaded, the directory is deleted, and every R file
// linted from the loaded texts alone gives the findings the command's run
// gives with the files in place.
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "src/ide/lint_file.hpp"
#include "src/ide/lint_paths.hpp"
#include "src/ide/loader.hpp"
#include "src/linter/check/entries.hpp"
#include "src/rindex/provider.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::ide {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtureRoot = fs::path(ORVEX_SOURCE_DIR) / "tests" / "fixtures";

// The findings of every R file under `root` by the lint run, by path.
std::map<Path, linter::Diagnostics> lint_run_findings(const Path &root,
                                                      const linter::RuleSet &rule_set) {
  const Path inputs[] = {root};
  auto report = lint_paths(inputs, rule_set, {}, std::make_shared<const rindex::InstalledIndex>());
  EXPECT_TRUE(report);
  std::map<Path, linter::Diagnostics> findings;
  if (report) {
    for (FileLintResult &result : report->results) {
      if (!result.is_description) {
        findings.emplace(result.path, std::move(result.diagnostics));
      }
    }
  }
  return findings;
}

TEST(NoDiskTest, TheLoadedTextsAloneGiveTheSameFindings) {
  for (const char *fixture : {"sample_package", "projects/pg_graph_a", "projects/pg_native"}) {
    SCOPED_TRACE(fixture);
    const orvex::testing::PathTempDir dir;
    const Path root = dir.path().join(Path("pkg"));
    fs::copy(kFixtureRoot / fixture, root.fs(), fs::copy_options::recursive);
    const auto rule_set = linter::check::rule_set_for(config::LintConfig{});
    ASSERT_TRUE(rule_set);
    const std::map<Path, linter::Diagnostics> expected = lint_run_findings(root, **rule_set);
    ASSERT_FALSE(expected.empty());

    // Load what the run loads: the discovered files, their siblings, the
    // package texts.
    incremental::IncrementalDatabase db(&normalize_path);
    Loader loader(db);
    const Path inputs[] = {root};
    auto discovered = file_discovery::discover_files(inputs, {}, true);
    ASSERT_TRUE(discovered);
    std::vector<incremental::SourceFile> members;
    std::vector<std::pair<Path, incremental::SourceFile>> linted;
    for (const Path &path : discovered->r_files) {
      const std::optional<std::string> text = read_utf8_file(path);
      ASSERT_TRUE(text) << path.str();
      linted.emplace_back(path, loader.load_text(path, *text));
      members.push_back(linted.back().second);
    }
    for (const Path &path : package_sibling_files(discovered->r_files)) {
      members.push_back(loader.load_text(path, *read_utf8_file(path)));
    }
    db.set_library_data(std::make_shared<const rindex::InstalledIndex>());
    loader.set_workspace(members, discovered->r_files);

    // The disk is out of reach from here on.
    fs::remove_all(dir.path().fs());
    ASSERT_FALSE(fs::exists(root.fs()));

    const rindex::InstalledPackageProvider provider(
        std::make_shared<const rindex::InstalledIndex>(), nullptr);
    std::map<Path, linter::Diagnostics> found;
    for (const auto &[path, file] : linted) {
      const std::unique_ptr<incremental::Snapshot> snapshot = db.snapshot();
      found.emplace(path, lint_file(*snapshot, file, path, **rule_set, provider).diagnostics);
    }
    EXPECT_EQ(found, expected);
  }
}

} // namespace
} // namespace orvex::ide
