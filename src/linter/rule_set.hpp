// The rules selected by one configuration, with their dispatch lists.
//
// Built once per run (or per configuration in the language server) and
// immutable afterwards, so every lint thread shares it without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "src/config/compat_config.hpp"
#include "src/config/lint_config.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/linter/rule_metadata.hpp"

namespace orvex::linter {

class Rule;
class DescriptionRule;

/// The DCF kinds the dispatch distinguishes; a raw kind beyond the last
/// counts as the last.
inline constexpr std::size_t kDcfBucketCount = dcf::kDcfKindCount + 1;

class RuleSet {
public:
  /// Selects the rules of `lint`'s `select` and `ignore` (with `[compat]`
  /// copied from it). Never fails: names that are no rule id are kept in
  /// `unknown_rules`, for the caller to report.
  static RuleSet from_config(const config::LintConfig &lint);

  // Out of line, where the rules are complete types: users of a rule set
  // need not see the rule interface.
  RuleSet(RuleSet &&) noexcept;
  RuleSet &operator=(RuleSet &&) noexcept;
  ~RuleSet();

  /// The severity of every enabled rule id.
  [[nodiscard]] std::optional<Severity> severity_of(std::string_view id) const noexcept;
  [[nodiscard]] bool has_severities() const noexcept { return !severities_.empty(); }

  [[nodiscard]] const std::vector<std::unique_ptr<Rule>> &rules() const noexcept { return rules_; }
  /// Positions in `rules()` of the rules subscribed to `kind`, ascending.
  [[nodiscard]] const std::vector<std::uint32_t> &node_bucket(cst::RawKind kind) const noexcept;
  [[nodiscard]] bool has_node_rules() const noexcept { return has_node_rules_; }
  /// The part of `node_bucket(kind)` whose rules have reach `reach`.
  [[nodiscard]] const std::vector<std::uint32_t> &node_bucket(cst::RawKind kind,
                                                              RuleReach reach) const noexcept;
  /// The ids of the enabled rules of reach `TopLevelExpression` that visit
  /// nodes, in rule-set order.
  [[nodiscard]] const std::vector<std::string_view> &expression_rule_ids() const noexcept {
    return expression_rule_ids_;
  }
  /// The same for reach `TopLevelExpressionAndNames`.
  [[nodiscard]] const std::vector<std::string_view> &expression_name_rule_ids() const noexcept {
    return expression_name_rule_ids_;
  }

  [[nodiscard]] const std::vector<std::unique_ptr<DescriptionRule>> &
  description_rules() const noexcept {
    return description_rules_;
  }
  /// Positions in `description_rules()` subscribed to the DCF `kind`.
  [[nodiscard]] const std::vector<std::uint32_t> &dcf_bucket(cst::RawKind kind) const noexcept;
  [[nodiscard]] bool has_dcf_node_rules() const noexcept { return has_dcf_node_rules_; }

  /// The ids of every enabled rule, R and DESCRIPTION, in registry order.
  [[nodiscard]] const std::vector<std::string_view> &enabled_ids() const noexcept {
    return enabled_ids_;
  }
  [[nodiscard]] const config::CompatConfig &compat() const noexcept { return compat_; }
  [[nodiscard]] const config::UndesirableFunctionConfig &undesirable_functions() const noexcept {
    return undesirable_;
  }
  /// Every name of `select`, then of `ignore`, that is no rule id, in order.
  [[nodiscard]] const std::vector<std::string> &unknown_rules() const noexcept {
    return unknown_rules_;
  }

private:
  RuleSet();

  // The buckets of the rules of `reach`, by kind.
  template <typename Self> static auto &buckets_of(Self &self, RuleReach reach) noexcept {
    switch (reach) {
    case RuleReach::TopLevelExpression:
      return self.expression_reach_buckets_;
    case RuleReach::TopLevelExpressionAndNames:
      return self.expression_name_reach_buckets_;
    case RuleReach::File:
      break;
    }
    return self.file_reach_buckets_;
  }

  std::unordered_map<std::string_view, Severity> severities_;
  std::vector<std::unique_ptr<Rule>> rules_;
  std::array<std::vector<std::uint32_t>, cst::kCstKindCount> node_buckets_;
  std::array<std::vector<std::uint32_t>, cst::kCstKindCount> file_reach_buckets_;
  std::array<std::vector<std::uint32_t>, cst::kCstKindCount> expression_reach_buckets_;
  std::array<std::vector<std::uint32_t>, cst::kCstKindCount> expression_name_reach_buckets_;
  std::vector<std::string_view> expression_rule_ids_;
  std::vector<std::string_view> expression_name_rule_ids_;
  bool has_node_rules_ = false;
  std::vector<std::unique_ptr<DescriptionRule>> description_rules_;
  std::array<std::vector<std::uint32_t>, kDcfBucketCount> dcf_buckets_;
  bool has_dcf_node_rules_ = false;
  std::vector<std::string_view> enabled_ids_;
  config::CompatConfig compat_;
  config::UndesirableFunctionConfig undesirable_;
  std::vector<std::string> unknown_rules_;
};

} // namespace orvex::linter
