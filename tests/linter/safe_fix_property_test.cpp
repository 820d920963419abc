// Every rule over real and generated R: no rule fails on any file of the
// fixture packages or the generated corpus, every finding addresses its
// text, and every Safe fix, alone or all at once, gives text that parses,
// keeps every comment, and does not report the same finding again.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/corpus.cpp" // the corpus generator, compiled into this test
#include "orvex-base/file_io.hpp"
#include "src/ide/lint_paths.hpp"
#include "src/linter/registry.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

namespace fs = std::filesystem;

struct Sample {
  std::string name;
  std::string text;
};

std::vector<std::string> every_rule() { return {all_rule_ids().begin(), all_rule_ids().end()}; }

std::vector<Sample> samples() {
  std::vector<Sample> out;
  const fs::path fixtures = fs::path(ORVEX_SOURCE_DIR) / "tests/fixtures";
  for (const auto &entry : fs::recursive_directory_iterator(fixtures)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".R") {
      continue;
    }
    Result<std::string> text = read_file(Path(entry.path()));
    if (text && parser::core::parse(*text, {}).ok()) {
      out.push_back({fs::relative(entry.path(), fixtures).string(), std::move(*text)});
    }
  }
  // Code the rules read but must not rewrite safely: quoted code and
  // formulas, rlang injection, and conditions whose operands assign.
  out.push_back({"quoted_and_injected", R"(e <- quote(while (TRUE) NULL)
b <- bquote({
  browser()
  .(x) == 1
})
s <- substitute(!(a == b))
q <- rlang::expr(!!x == !!y)
r <- rlang::quos(any(is.na(x)), all(!!!ys))
m <- lm(y ~ any(is.na(x)) + !(a == b), data = d)
dplyr::filter(df, !!col == 1, !any(!ok))
f <- function(i, j) {
  if ((mj <- missing(j)) & (mi <- missing(i))) mi
  if (is.null(i) | (k <- 1)) k
  while (next_item() | done) step()
  for (n in 1:length(i)) print(i[1:n])
}
)"});
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    out.push_back({"corpus_" + std::to_string(seed), bench::generate_corpus(6'000, seed)});
  }
  return out;
}

TEST(SafeFixProperty, HoldsForEveryRuleOnTheFixturesAndTheCorpus) {
  const std::vector<std::string> rules = every_rule();
  const FixtureOptions options;
  std::size_t safe_fixes = 0;
  for (const Sample &sample : samples()) {
    const Diagnostics findings = lint_with(rules, sample.text);
    std::vector<const Fix *> safe;
    for (const LintDiagnostic &finding : findings) {
      ASSERT_LE(finding.range.start, finding.range.end) << sample.name;
      ASSERT_LE(finding.range.end, sample.text.size()) << sample.name;
      if (finding.fix && finding.fix->applicability == Applicability::Safe) {
        safe.push_back(&*finding.fix);
      }
    }
    safe_fixes += safe.size();
    for (const std::string_view rule : all_rule_ids()) {
      expect_sound_safe_fixes(rule, sample.text, findings, options, sample.name);
    }
    const std::string fixed = fix::apply_fixes(sample.text, safe, false).text;
    if (sample.name == "quoted_and_injected") {
      for (const std::string_view kept :
           {"quote(while (TRUE) NULL)", "  browser()\n  .(x) == 1", "substitute(!(a == b))",
            "rlang::expr(!!x == !!y)", "rlang::quos(any(is.na(x)), all(!!!ys))",
            "y ~ any(is.na(x)) + !(a == b)", "!!col == 1, !any(!ok)",
            "(mj <- missing(j)) & (mi <- missing(i))", "is.null(i) | (k <- 1)",
            "next_item() | done", "1:length(i)", "i[1:n]"}) {
        EXPECT_NE(fixed.find(kept), std::string::npos)
            << sample.name << ": a Safe fix rewrote `" << kept << "`:\n"
            << fixed;
      }
    }
    EXPECT_TRUE(parser::core::parse(fixed, {}).ok())
        << sample.name << ": all Safe fixes at once give text that does not parse";
    if (std::ranges::none_of(findings, [](const LintDiagnostic &finding) {
          return finding.fix && edits_directives(finding.rule);
        })) {
      EXPECT_EQ(comments_of(fixed), comments_of(sample.text))
          << sample.name << ": all Safe fixes at once drop a comment";
    }
  }
  // The property is about something: the samples do carry Safe fixes.
  EXPECT_GT(safe_fixes, 0U);
}

TEST(SafeFixProperty, EveryRuleRunsOverTheFixturePackagesWithTheirProject) {
  config::LintConfig lint;
  lint.select = every_rule();
  const fs::path fixtures = fs::path(ORVEX_SOURCE_DIR) / "tests/fixtures";
  std::vector<Path> roots{Path(fixtures / "sample_package")};
  for (const auto &entry : fs::directory_iterator(fixtures / "projects")) {
    roots.emplace_back(entry.path());
  }
  for (const Path &root : roots) {
    const Path inputs[] = {root};
    auto report =
        ide::lint_paths(inputs, lint, {}, std::make_shared<const rindex::InstalledIndex>());
    ASSERT_TRUE(report) << root.str() << ": " << check::display_lint_error(report.error());
    EXPECT_FALSE(report->results.empty()) << root.str();
  }
}

} // namespace
} // namespace orvex::linter::testing
