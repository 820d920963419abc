// Linting whole files in the lint engine: a DESCRIPTION's parse errors,
// the findings that stand for an R file's syntax errors, and the element
// pass with a memo giving the findings of one walk.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-parser/parser/core.hpp"
#include "src/linter/expression_findings.hpp"
#include "src/linter/project_context.hpp"
#include "src/linter/registry.hpp"
#include "src/linter/rule_set.hpp"
#include "src/linter/run_rules.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/cfg.hpp"
#include "src/semantic/package_provider.hpp"

namespace orvex::linter {
namespace {

// A DESCRIPTION with every field R requires.
constexpr std::string_view kCompleteDescription = R"(Package: pkg
Version: 0.1.0
Title: A Package
Description: Does things.
Authors@R: person("A", "B", email = "a@b.org", role = c("aut", "cre"))
License: MIT
)";

TEST(LintDescriptionFile, ParseErrorsBlockTheFile) {
  const RuleSet rules = RuleSet::from_config(config::LintConfig{});
  const FileLint blocked =
      lint_description_file(Path("pkg/DESCRIPTION"), "Package: a\n  x\n: y\n", rules, nullptr);
  EXPECT_EQ(blocked.status, LintStatus::Blocked);
  ASSERT_FALSE(blocked.diagnostics.empty());
  EXPECT_EQ(blocked.diagnostics[0].rule, "syntax-error");
  EXPECT_EQ(blocked.diagnostics[0].path, Path("pkg/DESCRIPTION"));
  EXPECT_EQ(lint_description_file(Path("DESCRIPTION"), kCompleteDescription, rules, nullptr).status,
            LintStatus::Clean);
}

TEST(SyntaxErrorDiagnostics, KeepTheParserOrderAndMessages) {
  const cst::ParseError errors[] = {{"first", {1, 2}}, {"second", {0, 0}}};
  const Diagnostics findings = syntax_error_diagnostics(errors, Path("a.R"));
  ASSERT_EQ(findings.size(), 2U);
  EXPECT_EQ(findings[0].message.body, "first");
  EXPECT_EQ(findings[1].range, (cst::TextSpan{0, 0}));
}

// With a memo, the element pass finds the elements of the rules that read
// the whole file from the tree's kind arrays, and takes the findings of
// the others per top-level expression; the findings must be exactly those
// of one walk over the tree, in every rule, for every R file of the test
// data that parses, whether the memo is empty or holds the same text's.
TEST(ElementPass, AMemoGivesTheFindingsOfOneWalk) {
  config::LintConfig lint;
  std::vector<std::string> &selected = lint.select.emplace();
  for (const std::string_view id : all_rule_ids()) {
    selected.emplace_back(id);
  }
  const RuleSet rules = RuleSet::from_config(lint);
  const semantic::BuiltinPackageProvider provider;
  const Path path("pkg/R/file.R");
  std::size_t files = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(
           std::filesystem::path(ORVEX_SOURCE_DIR) / "tests")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".R") {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const cst::ParseResult parsed = parser::core::parse(source, parser::core::ParseOptions{});
    if (!parsed.ok()) {
      continue;
    }
    ++files;
    const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
    const semantic::cfg::FileControlFlow flow =
        semantic::cfg::build_file_control_flow(parsed.root());
    const Diagnostics walked =
        rules::run_rules(rules, path, parsed.root(), model, flow, provider, ProjectContext{}, {});
    ExpressionFindingsMemo memo;
    const ExpressionReuse reuse{&memo, false};
    for (const char *pass : {"an empty memo", "the memo of the same text"}) {
      const Diagnostics found = rules::run_rules(rules, path, parsed.root(), model, flow, provider,
                                                 ProjectContext{}, reuse);
      EXPECT_EQ(found, walked) << entry.path() << " with " << pass;
    }
  }
  EXPECT_GT(files, 0U);
}

} // namespace
} // namespace orvex::linter
