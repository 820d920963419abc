/*
 * Expands the rule list into a table of factories, from which rule objects, metadata pointers and
 * ids are all derived in the same order. Fresh rules are built on each request, while metadata,
 * ids and the lookup set are built once, on first use, each from the one before.
 */
#include "src/linter/registry.hpp"

#include <array>
#include <unordered_set>

#include "src/linter/rule_factories.hpp"

namespace orvex::linter {

namespace {

/// The number of rules in the registry: the lines of the rule list.
constexpr std::size_t kRuleCount = 0
#define ORVEX_RULE(group, name) +1
#define ORVEX_DESCRIPTION_RULE(group, name) +1
#include "src/linter/rules.def"
    ;

using Factory = AnyRule (*)();

// Expanded from the same list as `kRuleCount`, so index i means the same rule here, in the
// metadata and in the ids.
const std::array<Factory, kRuleCount> kFactories{
#define ORVEX_RULE(group, name) [] { return AnyRule(rules::group::make_##name##_rule()); },
#define ORVEX_DESCRIPTION_RULE(group, name)                                                        \
  [] { return AnyRule(rules::group::make_##name##_rule()); },
#include "src/linter/rules.def"
};

// The metadata is a constant of each rule's file, so the pointers stay
// valid once the rule objects built to reach them are gone.
std::array<const RuleMetadata *, kRuleCount> make_metadata() {
  std::array<const RuleMetadata *, kRuleCount> metadata{};
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    metadata[i] = &kFactories[i]().metadata();
  }
  return metadata;
}

std::array<std::string_view, kRuleCount> make_ids() {
  std::array<std::string_view, kRuleCount> ids{};
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    ids[i] = all_rule_metadata()[i]->id;
  }
  return ids;
}

} // namespace

std::vector<RuleGroup> rule_registry() {
  std::vector<RuleGroup> groups;
  for (const Factory make : kFactories) {
    AnyRule rule = make();
    // Compares with the last group only, so a category that returns later opens a second group:
    // categories A, A, B, A give three groups.
    if (groups.empty() || groups.back().category != rule.metadata().category) {
      groups.push_back(RuleGroup{rule.metadata().category, {}});
    }
    // The move comes last because the category is read from `rule` above.
    groups.back().rules.push_back(std::move(rule));
  }
  return groups;
}

std::vector<AnyRule> all_rules() {
  std::vector<AnyRule> rules;
  rules.reserve(kRuleCount);
  for (const Factory make : kFactories) {
    rules.push_back(make());
  }
  return rules;
}

std::span<const RuleMetadata *const> all_rule_metadata() {
  // Static because the returned span points into this array and must outlive the call.
  static const std::array<const RuleMetadata *, kRuleCount> metadata = make_metadata();
  return metadata;
}

std::span<const std::string_view> all_rule_ids() {
  static const std::array<std::string_view, kRuleCount> ids = make_ids();
  return ids;
}

bool is_known_rule_id(std::string_view name) {
  static const std::unordered_set<std::string_view> known(all_rule_ids().begin(),
                                                          all_rule_ids().end());
  return known.contains(name);
}

} // namespace orvex::linter
