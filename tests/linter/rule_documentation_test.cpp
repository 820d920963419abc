// Every rule documents itself, and its worked examples show it: each
// example, linted with the rule (and the extra rules and compat floors the
// rule names), gives at least one finding of the rule.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/linter/registry.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

bool starts_with_a_verb(std::string_view description) {
  for (const std::string_view verb : {"Flag", "Flags", "Prefer", "Validate", "Check"}) {
    if (description.starts_with(std::string(verb) + " ")) {
      return true;
    }
  }
  return false;
}

TEST(RuleDocumentation, EveryRuleDescribesItselfAndItsExamplesShowIt) {
  for (const AnyRule &entry : all_rules()) {
    SCOPED_TRACE(std::string(entry.id()));
    EXPECT_TRUE(starts_with_a_verb(entry.description())) << entry.description().substr(0, 40);
    const std::vector<RuleExample> examples = entry.examples();
    ASSERT_FALSE(examples.empty());
    if (const DescriptionRule *rule = entry.description_rule()) {
      if (!rule->example_files().empty()) {
        continue; // checked on a package of its own by the rule's tests
      }
      config::LintConfig lint;
      lint.select = std::vector<std::string>{std::string(rule->id())};
      const RuleSet rules = RuleSet::from_config(lint);
      for (const RuleExample &example : examples) {
        const FileLint result =
            lint_description_file(Path("DESCRIPTION"), example.code, rules, nullptr);
        EXPECT_FALSE(of_rule(rule->id(), result.diagnostics).empty()) << example.code;
      }
      continue;
    }
    const Rule &rule = *entry.rule();
    if (!rule.example_files().empty()) {
      continue; // checked on a package of its own by the rule's tests
    }
    FixtureOptions options;
    for (const std::string_view extra : rule.example_extra_rules()) {
      options.extra_rules.emplace_back(extra);
    }
    const ExampleCompat compat = rule.example_compat();
    if (compat.r) {
      options.compat_r = std::string(*compat.r);
    }
    if (compat.roxygen2) {
      options.compat_roxygen2 = std::string(*compat.roxygen2);
    }
    std::vector<std::string> rules{std::string(rule.id())};
    rules.insert(rules.end(), options.extra_rules.begin(), options.extra_rules.end());
    for (const RuleExample &example : examples) {
      EXPECT_FALSE(of_rule(rule.id(), lint_with(rules, example.code, options)).empty())
          << example.code;
    }
  }
}

} // namespace
} // namespace orvex::linter::testing
