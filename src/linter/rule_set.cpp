/*
 * Turns a lint configuration into the enabled rules and, for each syntax kind, the list of rules
 * to run on it. `from_config` takes the whole registry, moves the chosen rule objects into the
 * set, and then fills the buckets from the kinds each rule subscribes to. Buckets hold positions
 * in the rule vectors, not pointers, so those vectors must keep their order once the buckets are
 * filled.
 */
#include "src/linter/rule_set.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "orvex-base/error.hpp"
#include "src/linter/registry.hpp"

namespace orvex::linter {

namespace {

bool names_contain(const std::vector<std::string> &names, std::string_view id) {
  return std::ranges::find(names, id) != names.end();
}

} // namespace

RuleSet::RuleSet() = default;
RuleSet::RuleSet(RuleSet &&) noexcept = default;
RuleSet &RuleSet::operator=(RuleSet &&) noexcept = default;
RuleSet::~RuleSet() = default;

RuleSet RuleSet::from_config(const config::LintConfig &lint) {
  RuleSet set;
  std::vector<AnyRule> registry = all_rules();

  // A name is recorded at each place it occurs, so an unknown one in both lists appears twice.
  const auto note_unknown = [&set](const std::vector<std::string> &names) {
    for (const std::string &name : names) {
      if (!is_known_rule_id(name)) {
        set.unknown_rules_.push_back(name);
      }
    }
  };
  if (lint.select) {
    note_unknown(*lint.select);
  }
  note_unknown(lint.ignore);

  for (AnyRule &entry : registry) {
    const std::string_view id = entry.id();
    // A present `select` replaces the default states entirely, so an empty list enables nothing.
    // `ignore` wins over it: a rule named in both stays off.
    const bool chosen = lint.select ? names_contain(*lint.select, id) : entry.default_enabled();
    if (!chosen || names_contain(lint.ignore, id)) {
      continue;
    }
    // The id and severity are read before the rule is moved out of `entry` below.
    set.severities_.emplace(id, entry.severity());
    set.enabled_ids_.push_back(id);
    if (entry.is_description_rule()) {
      set.description_rules_.push_back(entry.take_description_rule());
    } else {
      set.rules_.push_back(entry.take_rule());
    }
  }

  set.compat_.r = lint.compat_r;
  set.compat_.roxygen2 = lint.compat_roxygen2;
  set.undesirable_ = lint.rules.undesirable_function;

  for (std::uint32_t position = 0; position < set.rules_.size(); ++position) {
    const Rule &rule = *set.rules_[position];
    const RuleReach reach = rule.metadata().reach;
    // A rule without node kinds is left out, since no node ever reaches it.
    if (reach == RuleReach::TopLevelExpression && !rule.node_kinds().empty()) {
      set.expression_rule_ids_.push_back(rule.id());
    }
    if (reach == RuleReach::TopLevelExpressionAndNames && !rule.node_kinds().empty()) {
      set.expression_name_rule_ids_.push_back(rule.id());
    }
    for (const cst::CstKind kind : rule.node_kinds()) {
      const auto raw = static_cast<cst::RawKind>(kind);
      // The raw kind indexes fixed-size arrays next, so a value out of range must stop here.
      if (raw >= cst::kCstKindCount) {
        throw InvariantError(
            fmt::format("lint rule `{}` subscribes to syntax kind {}", rule.id(), raw));
      }
      // Each position goes into two lists, the general one and the one for its reach; a `File`
      // rule with two kinds therefore adds four entries. Walking the rules in order keeps each
      // list ascending.
      set.node_buckets_[raw].push_back(position);
      buckets_of(set, reach)[raw].push_back(position);
      set.has_node_rules_ = true;
    }
  }
  for (std::uint32_t position = 0; position < set.description_rules_.size(); ++position) {
    for (const cst::RawKind raw : set.description_rules_[position]->node_kinds()) {
      // The bound is one above the number of DCF kinds, so a rule may also subscribe to the last,
      // catch-all bucket.
      if (raw >= kDcfBucketCount) {
        throw InvariantError(fmt::format("DESCRIPTION rule `{}` subscribes to DCF kind {}",
                                         set.description_rules_[position]->id(), raw));
      }
      set.dcf_buckets_[raw].push_back(position);
      set.has_dcf_node_rules_ = true;
    }
  }
  return set;
}

std::optional<Severity> RuleSet::severity_of(std::string_view id) const noexcept {
  if (auto found = severities_.find(id); found != severities_.end()) {
    return found->second;
  }
  return std::nullopt;
}

const std::vector<std::uint32_t> &RuleSet::node_bucket(cst::RawKind kind) const noexcept {
  // A kind beyond the table is looked up as `ERROR` instead of reading past the array.
  return node_buckets_[kind < cst::kCstKindCount ? kind
                                                 : static_cast<cst::RawKind>(cst::CstKind::ERROR)];
}

const std::vector<std::uint32_t> &RuleSet::node_bucket(cst::RawKind kind,
                                                       RuleReach reach) const noexcept {
  const auto index =
      kind < cst::kCstKindCount ? kind : static_cast<cst::RawKind>(cst::CstKind::ERROR);
  return buckets_of(*this, reach)[index];
}

const std::vector<std::uint32_t> &RuleSet::dcf_bucket(cst::RawKind kind) const noexcept {
  return dcf_buckets_[std::min<std::size_t>(kind, kDcfBucketCount - 1)];
}

} // namespace orvex::linter
