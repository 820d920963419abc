#include "src/linter/rule.hpp"

#include <algorithm>

#include "src/project/package_lookups.hpp"

namespace orvex::linter {

std::string_view category_name(RuleCategory category) noexcept {
  switch (category) {
  case RuleCategory::Correctness:
    return "correctness";
  case RuleCategory::Suspicious:
    return "suspicious";
  case RuleCategory::Readability:
    return "readability";
  case RuleCategory::Performance:
    return "performance";
  case RuleCategory::Documentation:
    return "documentation";
  case RuleCategory::Packaging:
    return "packaging";
  case RuleCategory::Meta:
    return "meta";
  }
  return "correctness";
}

RuleContext::RuleContext(const Inputs &inputs)
    : inputs_(inputs),
      versions_([path = *inputs.path] { return project::package_versions_for_path(path); }) {}

std::string_view RuleContext::text() const noexcept { return inputs_.root.text(); }

bool RuleContext::rule_enabled(std::string_view id) const noexcept {
  return std::ranges::find(inputs_.enabled_rules, id) != inputs_.enabled_rules.end();
}

const std::optional<std::string> &RuleContext::package_name() const {
  if (!package_name_) {
    package_name_ = project::package_name_for_path(*inputs_.path);
  }
  return *package_name_;
}

std::optional<std::optional<VersionNumber>> RuleContext::facts_r_version() const {
  if (inputs_.project.description_facts == nullptr) {
    return std::nullopt;
  }
  return inputs_.project.description_facts->minimum_r_version;
}

std::optional<std::optional<VersionNumber>> RuleContext::facts_roxygen2_version() const {
  if (inputs_.project.description_facts == nullptr) {
    return std::nullopt;
  }
  return inputs_.project.description_facts->roxygen_version;
}

std::optional<VersionNumber> RuleContext::effective_r_version() const {
  return linter::effective_r_version(*inputs_.compat, facts_r_version(), versions_);
}

std::optional<VersionNumber> RuleContext::effective_roxygen2_version() const {
  return linter::effective_roxygen2_version(*inputs_.compat, facts_roxygen2_version(), versions_);
}

const project::roxygen::RoxygenTopics &RuleContext::roxygen_topics() const {
  if (inputs_.project.roxygen_topics != nullptr) {
    return *inputs_.project.roxygen_topics;
  }
  if (!file_topics_) {
    file_topics_ = project::roxygen::collect_roxygen_topics(inputs_.root);
  }
  return *file_topics_;
}

void Rule::check_node(cst::CstElement, const RuleContext &, Diagnostics &) const {}
void Rule::check_file(const RuleContext &, Diagnostics &) const {}
void Rule::check_suppressions(const RuleContext &, std::span<const bool>, Diagnostics &) const {}

void DescriptionRule::check_node(cst::CstElement, const DescriptionRuleContext &,
                                 Diagnostics &) const {}
void DescriptionRule::check(const DescriptionRuleContext &, Diagnostics &) const {}

std::string_view AnyRule::id() const noexcept {
  return rule_ ? rule_->id() : description_rule_->id();
}
Severity AnyRule::severity() const noexcept {
  return rule_ ? rule_->severity() : description_rule_->severity();
}
bool AnyRule::default_enabled() const noexcept {
  return rule_ ? rule_->default_enabled() : description_rule_->default_enabled();
}
std::string_view AnyRule::description() const noexcept {
  return rule_ ? rule_->description() : description_rule_->description();
}
std::vector<RuleExample> AnyRule::examples() const {
  return rule_ ? rule_->examples() : description_rule_->examples();
}

} // namespace orvex::linter
