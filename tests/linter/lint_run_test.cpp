// Linting whole files in the lint engine: a DESCRIPTION's parse errors
// and the findings that stand for an R file's syntax errors.
#include <string>

#include <gtest/gtest.h>

#include "src/linter/rule_set.hpp"
#include "src/linter/run_rules.hpp"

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

} // namespace
} // namespace orvex::linter
