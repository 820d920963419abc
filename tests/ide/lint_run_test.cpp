// Linting whole files through the loader: the single-file entries,
// workspace loading, and the parallel run over directories of fixture
// packages written to temporary directories.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/ide/lint_paths.hpp"
#include "src/ide/loader.hpp"
#include "src/ide/single_file.hpp"
#include "src/incremental/database.hpp"
#include "src/linter/render/render.hpp"
#include "src/linter/run_rules.hpp"
#include "src/rindex/provider.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::ide {
namespace {

using linter::LintDiagnostic;
using linter::check::display_lint_error;
using orvex::testing::PathTempDir;
using orvex::testing::TempDir;

// A DESCRIPTION with every field R requires.
constexpr std::string_view kCompleteDescription = R"(Package: pkg
Version: 0.1.0
Title: A Package
Description: Does things.
Authors@R: person("A", "B", email = "a@b.org", role = c("aut", "cre"))
License: MIT
)";

config::LintConfig defaults() { return {}; }

// Replaces the whole selection, so only the named rules run. An empty list therefore selects no
// rule and is not the same as the defaults.
config::LintConfig only(std::vector<std::string> rules) {
  config::LintConfig lint;
  lint.select = std::move(rules);
  return lint;
}

// Keeps the order and duplicates of the findings, so a comparison with a list checks how many
// there are and in what sequence.
std::vector<std::string_view> rule_ids(const Diagnostics &findings) {
  std::vector<std::string_view> ids;
  for (const LintDiagnostic &finding : findings) {
    ids.push_back(finding.rule);
  }
  return ids;
}

// The range holds a start and an end while substr wants a length. The text passed in must be the
// one that was linted, or the offsets point at something else.
std::string flagged(std::string_view text, const LintDiagnostic &finding) {
  return std::string(text.substr(finding.range.start, finding.range.length()));
}

// The name "-" is not a file that is read; it is only copied into the findings. They come in text
// order, and the loop finding covers just the header, while (TRUE), not the body.
TEST(LintSourceInMemory, ReportsRuleFindingsWithTheGivenPath) {
  const std::string text =
      "f <- function() {\n  browser()\n  while (TRUE) {\n    break\n  }\n}\nf()\n";
  auto findings = lint_source_in_memory(Path("-"), text, defaults());
  ASSERT_TRUE(findings);
  ASSERT_EQ(rule_ids(*findings), (std::vector<std::string_view>{"browser", "repeat"}));
  EXPECT_EQ(flagged(text, (*findings)[0]), "browser()");
  EXPECT_EQ(flagged(text, (*findings)[1]), "while (TRUE)");
  for (const LintDiagnostic &finding : *findings) {
    EXPECT_EQ(finding.path, Path("-"));
    EXPECT_EQ(finding.severity, linter::Severity::Warning);
  }
}

// Once parsing fails no rule reports anything, so the browser() call gives no finding, and what
// remains is errors rather than warnings.
TEST(LintSourceInMemory, AFileThatDoesNotParseGetsOnlyItsSyntaxErrors) {
  // The directive would cover a rule finding, never a parse error.
  const std::string text = "# orvex-lint skip-file\nbrowser()\nf(\n";
  auto findings = lint_source_in_memory(Path("stdin.R"), text, defaults());
  ASSERT_TRUE(findings);
  ASSERT_FALSE(findings->empty());
  for (const LintDiagnostic &finding : *findings) {
    EXPECT_EQ(finding.rule, "syntax-error");
    EXPECT_EQ(finding.message.name, "syntax-error");
    EXPECT_EQ(finding.severity, linter::Severity::Error);
    EXPECT_EQ(finding.path, Path("stdin.R"));
  }
}

TEST(LintSourceInMemory, SuppressionsAndSelectionApply) {
  const std::string text = "# orvex-lint skip browser: demo\nbrowser()\nbrowser()\n";
  auto findings = lint_source_in_memory(Path("-"), text, defaults());
  ASSERT_TRUE(findings);
  ASSERT_EQ(findings->size(), 1U);
  // The directive covers the call right after it and not the next one. The comment line takes 32
  // bytes and the first call with its newline 10, so the one finding starts at 42, the last match
  // in the text.
  EXPECT_EQ((*findings)[0].range.start, text.rfind("browser()"));

  // With no rule selected the run still succeeds and its list is empty; that differs from the
  // unknown rule below, which is an error.
  auto none = lint_source_in_memory(Path("-"), "browser()\n", only({}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  EXPECT_TRUE(lint_source_in_memory(Path("-"), "", defaults())->empty());

  auto unknown = lint_source_in_memory(Path("-"), "x\n", only({"no-such-rule"}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(display_lint_error(unknown.error()), "unknown lint rule: `no-such-rule`");
}

// A small package in which a.R calls the b that b.R defines, so the files depend on each other. On
// disk the only rule finding is the browser() call in b.R, and tests that need more write further
// files before they lint.
class PackageFixture : public ::testing::Test {
protected:
  void SetUp() override {
    dir_.make_package("pkg", kCompleteDescription);
    // The exports keep `a` and `rcpp`, which no file reads, from being
    // unused bindings.
    dir_.write("pkg/NAMESPACE", "export(a)\nexport(rcpp)\n");
    dir_.write("pkg/R/a.R", "a <- function() b()\n");
    dir_.write("pkg/R/b.R", "b <- function() {\n  browser()\n}\n");
    // Excluded by the default patterns, yet part of the package.
    dir_.write("pkg/R/RcppExports.R", "rcpp <- function() NULL\n");
  }
  Path at(std::string_view relative) const { return Path(dir_ / relative); }
  TempDir dir_;
};

// The text loaded here differs from a.R on disk. Bringing in the rest of the package must not read
// the file again over the text the caller supplied, such as an unsaved buffer.
TEST_F(PackageFixture, EnsuringAFileLoadsItsWholePackageOnce) {
  incremental::IncrementalDatabase db(&normalize_path);
  Loader loader(db);
  const Path a = at("pkg/R/a.R");
  const incremental::SourceFile file = loader.load_text(a, std::string("a <- 1\n"));
  loader.ensure_workspace_input(a, file);
  // A null list would make the size check below crash, so this one ends the test.
  ASSERT_NE(db.workspace_members(), nullptr);
  EXPECT_EQ(db.workspace_members()->size(), 3U) << "a.R, b.R and the generated RcppExports.R";
  EXPECT_EQ(*db.workspace_roots(), std::vector<Path>{at("pkg")});
  // The caller's text of the linted file survives.
  EXPECT_EQ(db.source_text(file).view(), "a <- 1\n");

  const incremental::Revision before = db.revision();
  // The lookup by path succeeds because the first call already registered b.R. An unchanged
  // revision shows that nothing was written a second time, so results computed earlier stay valid.
  loader.ensure_workspace_input(at("pkg/R/b.R"), *db.source_file_for_path(at("pkg/R/b.R")));
  EXPECT_EQ(db.revision(), before) << "a second file of the package changes nothing";
}

TEST_F(PackageFixture, SiblingsAreTheMissingRegularFilesOfThePackage) {
  // A directory whose name looks like an R file must appear in neither list; trying to read it as
  // source would fail.
  dir_.make_directory("pkg/R/dir.R");
  const Path named[] = {at("pkg/R/a.R")};
  std::vector<Path> siblings = package_sibling_files(named);
  // This list is sorted before the comparison, so its order is not part of what is checked.
  // Uppercase letters come before lowercase ones, which puts RcppExports.R ahead of b.R.
  std::ranges::sort(siblings);
  EXPECT_EQ(siblings, (std::vector<Path>{at("pkg/R/RcppExports.R"), at("pkg/R/b.R")}));

  const Path folder[] = {at("pkg")};
  // Here nothing is sorted, so the order of discovery is checked as well. The generated file is
  // included although the same settings exclude it from linting, because other files may use what
  // it defines.
  const std::vector<Path> files =
      discover_workspace_files(folder, discover_config_for_path(at("pkg")));
  EXPECT_EQ(files,
            (std::vector<Path>{at("pkg/R/RcppExports.R"), at("pkg/R/a.R"), at("pkg/R/b.R")}));
}

// Without a DESCRIPTION there is no package to load, so the directory of the file serves as the
// root. The search does not go down into it, and deep/c.R stays out.
TEST(WorkspaceLoading, ALooseFileBringsOnlyTheFilesBesideIt) {
  TempDir dir;
  dir.write("scripts/a.R", "1\n");
  dir.write("scripts/b.R", "2\n");
  dir.write("scripts/deep/c.R", "3\n");
  incremental::IncrementalDatabase db(&normalize_path);
  Loader loader(db);
  const Path a(dir / "scripts/a.R");
  loader.ensure_workspace_input(a, loader.load_text(a, std::string("1\n")));
  EXPECT_EQ(db.workspace_members()->size(), 2U);
  EXPECT_EQ(*db.workspace_roots(), std::vector<Path>{Path(dir / "scripts")});

  incremental::IncrementalDatabase lonely(&normalize_path);
  Loader lonely_loader(lonely);
  const Path missing(dir / "nowhere/x.R");
  lonely_loader.ensure_workspace_input(missing,
                                       lonely_loader.load_text(missing, std::string("x\n")));
  // The directory does not exist, so there are no neighbours to find: the file is the only member
  // and no root is recorded.
  EXPECT_EQ(lonely.workspace_members()->size(), 1U);
  EXPECT_TRUE(lonely.workspace_roots()->empty());
}

// The table header is never closed, so the file is not valid TOML. Discovery still returns
// settings, and they carry no exclude matcher.
TEST_F(PackageFixture, MalformedConfigurationStillLoadsWithoutExcludes) {
  dir_.write("pkg/orvex.toml", "[lint\n");
  const file_discovery::DiscoverySettings settings = discover_config_for_path(at("pkg"));
  EXPECT_FALSE(settings.matcher);
}

TEST_F(PackageFixture, LintsATextAsAMemberOfItsProjectAgainAndAgain) {
  const auto rule_set = linter::check::rule_set_for(defaults());
  ASSERT_TRUE(rule_set);
  // One object serves the three calls below, so each later text also checks that nothing is left
  // over from the one before.
  SingleFileLint lint(*rule_set, nullptr);
  const Path b = at("pkg/R/b.R");
  // Two paths go in: the short one is what findings report, and the full one places the text in
  // its package.
  const linter::Diagnostics findings = lint.lint_member(Path("b.R"), b, "browser()\n");
  ASSERT_EQ(rule_ids(findings), std::vector<std::string_view>{"browser"});
  EXPECT_EQ(findings[0].path, Path("b.R")) << "findings carry the caller's name";
  ASSERT_TRUE(findings[0].fix);
  // A later text replaces the one before in the same database.
  EXPECT_TRUE(lint.lint_member(Path("b.R"), b, "b <- function() NULL\n").empty());

  const linter::Diagnostics broken = lint.lint_member(Path("b.R"), b, "browser(\n");
  ASSERT_FALSE(broken.empty());
  EXPECT_EQ(broken[0].rule, "syntax-error") << "a text that does not parse: its syntax errors";
}

// An index without packages keeps the results from depending on what is installed on the machine
// that runs the tests.
std::shared_ptr<const rindex::InstalledIndex> no_index() {
  return std::make_shared<const rindex::InstalledIndex>();
}

// Two findings are expected: the loop in Z.R and the browser() call in b.R. DESCRIPTION is linted
// too and counts as a checked file, which makes four.
TEST_F(PackageFixture, LintPathsGivesOneSortedResultPerFile) {
  dir_.write("pkg/R/Z.R", "while (TRUE) break\n");
  const Path inputs[] = {at("pkg")};
  const file_discovery::DiscoverySettings settings = discover_config_for_path(at("pkg"));
  auto report = lint_paths(inputs, defaults(), settings, no_index());
  ASSERT_TRUE(report) << display_lint_error(report.error());
  std::vector<std::string> names;
  for (const FileLintResult &result : report->results) {
    names.push_back(std::filesystem::path(result.path.str()).filename().string());
  }
  // RcppExports.R is excluded by the default patterns: context, no result.
  EXPECT_EQ(names, (std::vector<std::string>{"DESCRIPTION", "Z.R", "a.R", "b.R"}));
  EXPECT_EQ(report->files_checked, 4U);
  EXPECT_EQ(report->findings, 2U);
  const FileLintResult &clean = report->results[2];
  EXPECT_EQ(clean.status, linter::LintStatus::Clean);
  EXPECT_FALSE(clean.text) << "a clean file keeps no text";
  const FileLintResult &b = report->results[3];
  EXPECT_EQ(b.status, linter::LintStatus::Findings);
  ASSERT_TRUE(b.text);
  EXPECT_EQ(b.diagnostics[0].path, b.path);
}

TEST_F(PackageFixture, LintPathsHandsEachFileToTheFinisherOnItsWorker) {
  // What the finisher makes of a result is what the report keeps: here the
  // JSON text of its findings, rendered as the report of the plain run.
  dir_.write("pkg/R/Z.R", "while (TRUE) break\n");
  dir_.write("pkg/R/broken.R", "f(\n");
  const Path inputs[] = {at("pkg")};
  const file_discovery::DiscoverySettings settings = discover_config_for_path(at("pkg"));
  auto plain = lint_paths(inputs, defaults(), settings, no_index());
  ASSERT_TRUE(plain) << display_lint_error(plain.error());

  // The finisher runs on the worker threads, several of which may be in it at once, so the shared
  // list needs a lock. The result it is given needs none, since each call has its own.
  std::mutex mutex;
  std::vector<Path> finished;
  const FileFinisher finish = [&](FileLintResult &result) {
    std::vector<const LintDiagnostic *> findings;
    for (const LintDiagnostic &finding : result.diagnostics) {
      findings.push_back(&finding);
    }
    // The vector holds pointers into the diagnostics, so the rendering has to be done before the
    // next line empties them.
    result.rendered = linter::render::render_json_findings(std::move(findings));
    result.diagnostics = {};
    const std::lock_guard lock(mutex);
    finished.push_back(result.path);
  };
  auto rendered = lint_paths(inputs, defaults(), settings, no_index(), finish);
  ASSERT_TRUE(rendered) << display_lint_error(rendered.error());

  ASSERT_EQ(rendered->results.size(), plain->results.size());
  // Workers finish in no fixed order, so both lists are sorted before they are compared. Equality
  // then means that no file was left out or finished twice.
  std::ranges::sort(finished);
  std::vector<Path> paths;
  for (std::size_t index = 0; index < plain->results.size(); ++index) {
    const FileLintResult &before = plain->results[index];
    const FileLintResult &after = rendered->results[index];
    paths.push_back(before.path);
    EXPECT_EQ(after.path, before.path);
    EXPECT_EQ(after.status, before.status) << before.path.str();
    // The count must survive the emptied list, which shows that it is stored with the result and
    // not derived from the diagnostics afterwards.
    EXPECT_EQ(after.count, before.count) << before.path.str();
    EXPECT_TRUE(after.diagnostics.empty()) << before.path.str();
    std::vector<const LintDiagnostic *> findings;
    for (const LintDiagnostic &finding : before.diagnostics) {
      findings.push_back(&finding);
    }
    // Rendering the plain run's findings here gives the expected text, so the test does not depend
    // on the exact JSON layout.
    EXPECT_EQ(after.rendered, linter::render::render_json_findings(std::move(findings)))
        << before.path.str();
  }
  std::ranges::sort(paths);
  EXPECT_EQ(finished, paths) << "every file, DESCRIPTION too, once";
  EXPECT_EQ(rendered->findings, plain->findings);
}

TEST_F(PackageFixture, LintPathsWritesEachResultInTheReportsOrderOnceFinished) {
  // The DESCRIPTION sorts before the R files, and the files are written as
  // they are linted: every one once, in the order of the report, each after
  // its finisher.
  for (const char *name : {"Z.R", "b2.R", "c.R", "d.R", "e.R", "f.R"}) {
    // More files give the workers a chance to finish out of order, which is what the ordered
    // writing has to hold up against.
    dir_.write(std::string("pkg/R/") + name, "while (TRUE) break\n");
  }
  dir_.write("pkg/R/broken.R", "f(\n");
  const Path inputs[] = {at("pkg")};
  const file_discovery::DiscoverySettings settings = discover_config_for_path(at("pkg"));
  std::mutex mutex;
  std::vector<Path> finished;
  const FileFinisher finish = [&](FileLintResult &result) {
    const std::lock_guard lock(mutex);
    finished.push_back(result.path);
  };
  std::vector<Path> written;
  bool written_before_finished = false;
  const ResultWriter write = [&](FileLintResult &result) {
    const std::lock_guard lock(mutex);
    // The flag stays set once a result is written before its finisher has recorded it, so one
    // early write among many is enough to fail the check below.
    written_before_finished =
        written_before_finished || std::ranges::find(finished, result.path) == finished.end();
    written.push_back(result.path);
  };
  auto report =
      lint_paths(inputs, defaults(), settings, no_index(), finish, RunMemory::Freed, write);
  ASSERT_TRUE(report) << display_lint_error(report.error());
  EXPECT_TRUE(report->written_in_order);
  EXPECT_FALSE(written_before_finished);
  std::vector<Path> paths;
  for (const FileLintResult &result : report->results) {
    paths.push_back(result.path);
  }
  // Neither list is sorted here, unlike in the test of the finisher: the sequence of the writes is
  // the point.
  EXPECT_EQ(written, paths);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(std::filesystem::path(paths[0].str()).filename(), "DESCRIPTION");
}

TEST_F(PackageFixture, LintPathsOnOneFileLoadsItsSiblingsAsContextOnly) {
  // The same file is named twice and must still be linted and counted once. Its siblings are
  // loaded so that the call of b resolves, but they get no result of their own.
  const Path inputs[] = {at("pkg/R/a.R"), at("pkg/R/a.R")};
  auto report = lint_paths(inputs, defaults(), {}, no_index());
  ASSERT_TRUE(report);
  ASSERT_EQ(report->results.size(), 1U);
  EXPECT_EQ(report->results[0].path, at("pkg/R/a.R"));
  EXPECT_EQ(report->files_checked, 1U);
}

TEST_F(PackageFixture, LintPathsReportsBlockedAndSkippedFiles) {
  dir_.write("pkg/R/broken.R", "f(\n");
  // The byte E9 would open a three-byte sequence in UTF-8, but a quote follows, so the file is not
  // valid UTF-8. It is listed as skipped and the run goes on.
  dir_.write("pkg/R/latin1.R", "x <- \"caf\xE9\"\n");
  // The input is the R folder and not the package, so DESCRIPTION is not among the files, and with
  // default settings RcppExports.R is not excluded.
  const Path inputs[] = {at("pkg/R")};
  auto report = lint_paths(inputs, defaults(), {}, no_index());
  ASSERT_TRUE(report);
  EXPECT_EQ(report->skipped, std::vector<Path>{at("pkg/R/latin1.R")});
  const auto broken =
      std::ranges::find(report->results, at("pkg/R/broken.R"), &FileLintResult::path);
  ASSERT_NE(broken, report->results.end());
  EXPECT_EQ(broken->status, linter::LintStatus::Blocked);
  // The count of a blocked file is the number of its syntax errors, although they do not enter the
  // total of findings for the run.
  EXPECT_EQ(broken->count, broken->diagnostics.size());
  EXPECT_EQ(broken->diagnostics[0].rule, "syntax-error");
  EXPECT_EQ(report->findings, 1U) << "only b.R's browser(): parse errors are not findings";
  EXPECT_EQ(report->files_checked, 4U)
      << "a.R, b.R, RcppExports.R and broken.R: not the Latin-1 file";
}

TEST_F(PackageFixture, LintPathsErrors) {
  // With no input at all the run fails instead of returning an empty report.
  EXPECT_EQ(lint_paths({}, defaults(), {}, no_index()).error(),
            LintError{LintError::NoInputPaths{}});

  const Path pkg[] = {at("pkg")};
  // The rule names are checked against the known rules, and the error carries the name that was
  // not found.
  EXPECT_EQ(lint_paths(pkg, only({"x"}), {}, no_index()).error(),
            LintError{LintError::UnknownRule{"x"}});

  const Path missing[] = {at("nowhere")};
  auto failed = lint_paths(missing, defaults(), {}, no_index());
  ASSERT_FALSE(failed);
  // A path that does not exist fails the whole run; it is not put on the list of skipped files.
  EXPECT_TRUE(std::holds_alternative<LintError::ScanFailed>(failed.error().value));

  const Path text[] = {Path(dir_.write("notes.txt", "x"))};
  auto unsupported = lint_paths(text, defaults(), {}, no_index());
  ASSERT_FALSE(unsupported);
  // A file named directly has to be of a kind that can be linted. Here the text file is an error
  // and is not passed over.
  EXPECT_TRUE(std::holds_alternative<LintError::NotLintable>(unsupported.error().value));

  const Path empty[] = {Path(dir_.make_directory("empty"))};
  EXPECT_EQ(lint_paths(empty, defaults(), {}, no_index()).error(),
            LintError{LintError::NoLintableFiles{}});
  file_discovery::DiscoverySettings forced;
  // The same empty directory now gives a successful run with no results: when excludes are forced,
  // ending up with nothing to lint is a valid outcome.
  forced.force_exclude = true;
  auto nothing = lint_paths(empty, defaults(), forced, no_index());
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->results.empty());
}

} // namespace
} // namespace orvex::ide
