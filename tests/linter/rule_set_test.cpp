// The registry's order and ids, and how a configuration becomes a rule set.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/linter/registry.hpp"
#include "src/linter/rule_set.hpp"
#include "src/linter/run_rules.hpp"

namespace orvex::linter {
namespace {

using Names = std::vector<std::string>;

// The number of lines of the rule list.
constexpr std::size_t kListedRules = 0
#define ORVEX_RULE(group, name) +1
#define ORVEX_DESCRIPTION_RULE(group, name) +1
#include "src/linter/rules.def"
    ;

// Counted from the registry's own metadata, so the expectations below follow a rule that is added
// or has its default switched, with no number to update here.
std::size_t default_enabled_count() {
  return static_cast<std::size_t>(std::ranges::count_if(
      all_rule_metadata(), [](const RuleMetadata *rule) { return rule->default_enabled; }));
}

// Checks the registry against the rule list expanded at compile time: equal sizes, and a set of
// ids as large as the list, so no id occurs twice. The rule objects, the metadata and the groups
// are then held to the same id order.
TEST(RuleRegistry, HoldsEveryRuleOnceInItsFixedOrder) {
  const auto ids = all_rule_ids();
  ASSERT_EQ(ids.size(), kListedRules);
  EXPECT_EQ(std::set<std::string_view>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(ids[0], "undefined-symbol");
  EXPECT_EQ(ids[1], "unused-binding");
  EXPECT_EQ(ids[2], "duplicate-formal");
  EXPECT_EQ(ids[ids.size() - 2], "unexplained-suppression");
  EXPECT_EQ(ids.back(), "outdated-suppression");

  const std::vector<AnyRule> rules = all_rules();
  ASSERT_EQ(rules.size(), ids.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i].id(), ids[i]);
    // Compares addresses, not contents: a rule must hand out the very metadata object the registry
    // lists at that index, so an equal copy fails.
    EXPECT_EQ(&rules[i].metadata(), all_rule_metadata()[i]) << ids[i];
    EXPECT_FALSE(rules[i].description().empty()) << ids[i];
    EXPECT_EQ(rules[i].severity(),
              ids[i] == "duplicate-formal" ? Severity::Error : Severity::Warning)
        << ids[i];
    // Only the packaging group holds DESCRIPTION rules, and they visit no R
    // syntax.
    if (rules[i].is_description_rule()) {
      EXPECT_EQ(rules[i].metadata().category, RuleCategory::Packaging) << ids[i];
      EXPECT_TRUE(rules[i].metadata().kinds.empty()) << ids[i];
    } else {
      // The reverse of the branch above: a rule on R code names no DCF kind, so no rule subscribes
      // to both sorts of syntax.
      EXPECT_TRUE(rules[i].metadata().dcf_kinds.empty()) << ids[i];
    }
  }

  // One group a category, in category order, each holding its rules in
  // registry order.
  const std::vector<RuleGroup> groups = rule_registry();
  // Takes `Meta` as the last category, so its value plus one is the number of groups. A category
  // added after it breaks this count.
  ASSERT_EQ(groups.size(), static_cast<std::size_t>(RuleCategory::Meta) + 1);
  // Runs on across the groups, so reading them one after another must give the flat id list again.
  std::size_t next = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    EXPECT_EQ(groups[g].category, static_cast<RuleCategory>(g));
    EXPECT_FALSE(groups[g].rules.empty());
    for (const AnyRule &rule : groups[g].rules) {
      // Stops before `ids[next++]` could read past the end if the groups hold more rules than the
      // registry.
      ASSERT_LT(next, ids.size());
      EXPECT_EQ(rule.id(), ids[next++]);
      EXPECT_EQ(rule.metadata().category, groups[g].category) << rule.id();
    }
  }
  // Catches the opposite case, groups that leave out rules from the end of the list.
  EXPECT_EQ(next, ids.size());
}

TEST(RuleRegistry, KnowsRuleIdsExactly) {
  for (const std::string_view id : all_rule_ids()) {
    EXPECT_TRUE(is_known_rule_id(id)) << id;
  }
  // A category name, wrong case, an empty name and a trailing space all fail, so the lookup
  // neither trims nor folds case.
  for (const std::string_view name : {"correctness", "syntax-error", "Browser", "", "browser "}) {
    EXPECT_FALSE(is_known_rule_id(name)) << name;
  }
}

// An absent `select` means the default rules, while a present but empty one selects nothing, hence
// the optional.
config::LintConfig lint_config(std::optional<Names> select, Names ignore = {}) {
  config::LintConfig lint;
  lint.select = std::move(select);
  lint.ignore = std::move(ignore);
  return lint;
}

TEST(RuleSetSelection, FollowsSelectThenIgnore) {
  struct Case {
    std::optional<Names> select;
    Names ignore;
    std::size_t enabled;
    Names unknown;
  };
  const std::size_t defaults_on = default_enabled_count();
  // Ignore wins over select, so `browser` in both leaves 0 rules. The unknown `Browser` in ignore
  // removes nothing and the count stays at the defaults. Unknown names are listed select first,
  // then ignore, and repeats are kept: `x` twice is reported twice.
  const Case cases[] = {
      {std::nullopt, {}, defaults_on, {}},
      {Names{}, {}, 0, {}},
      {Names{"unused-function"}, {}, 1, {}},
      {Names{"browser"}, {"browser"}, 0, {}},
      {std::nullopt, {"Browser"}, defaults_on, {"Browser"}},
      {Names{"correctness"}, {}, 0, {"correctness"}},
      {Names{"x"}, {"y"}, 0, {"x", "y"}},
      {Names{"x", "x"}, {}, 0, {"x", "x"}},
  };
  for (const Case &c : cases) {
    const RuleSet set = RuleSet::from_config(lint_config(c.select, c.ignore));
    EXPECT_EQ(set.enabled_ids().size(), c.enabled);
    EXPECT_EQ(set.unknown_rules(), c.unknown);
    // R rules and DESCRIPTION rules are held in separate lists, which together must account for
    // each enabled id.
    EXPECT_EQ(set.rules().size() + set.description_rules().size(), c.enabled);
  }

  const RuleSet defaults = RuleSet::from_config(lint_config(std::nullopt));
  for (const std::string_view off :
       {"implicit-assignment", "undesirable-function", "unused-function", "unused-dependency",
        "unexplained-suppression"}) {
    EXPECT_EQ(std::ranges::find(defaults.enabled_ids(), off), defaults.enabled_ids().end()) << off;
  }
  // The size check keeps the sortedness test from passing on an empty or one-element list.
  EXPECT_TRUE(defaults.enabled_ids().size() > 1 &&
              std::ranges::is_sorted(defaults.enabled_ids(), {}, [](std::string_view id) {
                // Sorts by position in the registry, not by the spelling of the id.
                return std::ranges::find(all_rule_ids(), id) - all_rule_ids().begin();
              }));
}

TEST(RuleSetSelection, BucketsFollowTheSubscribedKinds) {
  // Names each id explicitly, since the default selection would leave the rules that are off out
  // of the buckets.
  Names every(all_rule_ids().begin(), all_rule_ids().end());
  const RuleSet all = RuleSet::from_config(lint_config(every));
  // A kind's bucket holds exactly the rules whose metadata names the kind.
  for (cst::RawKind kind = 0; kind < cst::kCstKindCount; ++kind) {
    const auto &bucket = all.node_bucket(kind);
    EXPECT_TRUE(std::ranges::is_sorted(bucket));
    // Built by walking the metadata in registry order, so the comparison below checks the order
    // within a bucket as well as its members.
    std::vector<std::string_view> expected;
    for (const RuleMetadata *rule : all_rule_metadata()) {
      if (std::ranges::find(rule->kinds, cst::kind_from_raw(kind)) != rule->kinds.end()) {
        expected.push_back(rule->id);
      }
    }
    std::vector<std::string_view> subscribed;
    for (const std::uint32_t position : bucket) {
      // A bucket stores indexes into `rules()`, which makes its entries valid only for the set
      // they came from.
      subscribed.push_back(all.rules()[position]->id());
    }
    EXPECT_EQ(subscribed, expected) << kind;
  }
  EXPECT_TRUE(all.has_node_rules());

  // Two rules subscribed to the calls stand in registry order.
  const auto &calls = all.node_bucket(static_cast<cst::RawKind>(cst::CstKind::CALL_EXPR));
  ASSERT_GE(calls.size(), 2U);
  EXPECT_EQ(all.rules()[calls[0]]->id(), "duplicated-arguments");

  for (cst::RawKind kind = 0; kind < kDcfBucketCount; ++kind) {
    const auto &bucket = all.dcf_bucket(kind);
    if (kind == dcf::to_raw(dcf::DcfKind::FIELD)) {
      ASSERT_EQ(bucket.size(), 1U);
      EXPECT_EQ(all.description_rules()[bucket[0]]->id(), "description-unknown-field");
    } else {
      EXPECT_TRUE(bucket.empty()) << kind;
    }
  }
  // A raw kind past the table counts as ERROR (R) or the last kind (DCF).
  EXPECT_EQ(&all.node_bucket(500),
            &all.node_bucket(static_cast<cst::RawKind>(cst::CstKind::ERROR)));
  // Compares addresses, because another bucket with equal contents, such as a second empty one,
  // would pass a comparison by value.
  EXPECT_EQ(&all.dcf_bucket(500), &all.dcf_bucket(kDcfBucketCount - 1));

  const RuleSet none = RuleSet::from_config(lint_config(Names{}));
  EXPECT_FALSE(none.has_node_rules());
  EXPECT_FALSE(none.has_dcf_node_rules());
}

TEST(RuleSetSelection, KeepsTheCompatTextsAndRuleOptions) {
  config::LintConfig lint;
  lint.compat_r = "4.1";
  lint.rules.undesirable_function.extend_functions = {{"attach", "no"}};
  const RuleSet set = RuleSet::from_config(lint);
  EXPECT_EQ(set.compat().r, "4.1");
  // Only `compat_r` was set, so the other version must stay absent.
  EXPECT_FALSE(set.compat().roxygen2);
  EXPECT_EQ(set.undesirable_functions(), lint.rules.undesirable_function);
}

TEST(FinalizeDiagnostics, SetsTheRuleSeverityAndSortsByRangeThenRule) {
  const RuleSet set = RuleSet::from_config(lint_config(std::nullopt));
  Diagnostics findings;
  findings.push_back(make_diagnostic("repeat", {10, 15}, "b"));
  findings.push_back(make_diagnostic("repeat", {10, 12}, "c"));
  findings.push_back(make_diagnostic("duplicate-formal", {10, 12}, "d"));
  findings.push_back(make_diagnostic("browser", {10, 12}, "e"));
  findings.push_back(make_diagnostic("browser", {0, 30}, "a"));
  findings.push_back(make_diagnostic("browser", {10, 12}, "f"));
  finalize_diagnostics(set, findings);
  std::string order;
  for (const LintDiagnostic &finding : findings) {
    order += finding.message.body;
  }
  // Start, then end, then rule id: `a` starts at 0, `b` comes last because it ends at 15 and not
  // 12, and the ids order the rest as browser, duplicate-formal, repeat. `e` and `f` tie on all
  // three and come out in the order they were added.
  EXPECT_EQ(order, "aefdcb");
  // Index 3 is `d` after the sort, though it was added third.
  EXPECT_EQ(findings[3].severity, Severity::Error) << "duplicate-formal is an error";
  EXPECT_EQ(findings[1].severity, Severity::Warning);
}

TEST(FinalizeDiagnostics, MapsTheSeverityTheRuleSetHoldsWhateverTheRuleWrote) {
  const RuleSet set = RuleSet::from_config(lint_config(std::nullopt));
  Diagnostics findings{make_diagnostic("duplicate-formal", {0, 1}, "x")};
  // A value that differs from the expected one, so that `Error` can only come from the rule set.
  findings[0].severity = Severity::Hint;
  finalize_diagnostics(set, findings);
  EXPECT_EQ(findings[0].severity, Severity::Error);
}

TEST(DiagnosticMessage, KeepsTheLastSuggestionAndTellsAbsentFromEmpty) {
  DiagnosticMessage message = DiagnosticMessage::make("browser", "body");
  EXPECT_FALSE(message.suggestion);
  message = std::move(message).with_suggestion("first").with_suggestion("second");
  EXPECT_EQ(message.suggestion, "second");
  // An empty suggestion is still a suggestion, so the two messages must compare unequal.
  EXPECT_NE(DiagnosticMessage::make("browser", "body").with_suggestion(""),
            DiagnosticMessage::make("browser", "body"));
}

} // namespace
} // namespace orvex::linter
