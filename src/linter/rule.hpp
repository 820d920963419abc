// The two interfaces every lint rule implements, and what a rule is handed.
//
// A rule is a stateless value: one object serves every file on every lint
// thread at once. It reads the context it is given, appends findings to the
// list it is handed, and reports nothing else. Its fixed facts (id,
// severity, default state, the kinds it visits, its documentation) are one
// `RuleMetadata` constant handed to the interface, which answers from it;
// a rule implements only its check operations.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/config/compat_config.hpp"
#include "src/config/lint_config.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/linter/project_context.hpp"
#include "src/linter/rule_metadata.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/project/description.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/semantic/cfg.hpp"
#include "src/semantic/model.hpp"

namespace orvex::project_graph {
struct PackageUsage;
} // namespace orvex::project_graph

namespace orvex::linter {

namespace suppression {
struct Suppressions;
} // namespace suppression

/// Everything a rule sees of one R file, built once per file by the engine
/// and read-only for the rules (the values computed on first use are
/// per-file caches).
class RuleContext {
public:
  struct Inputs {
    const Path *path = nullptr;
    cst::CstNode root;
    const semantic::SemanticModel *semantic = nullptr;
    const semantic::cfg::FileControlFlow *control_flow = nullptr;
    const semantic::PackageProvider *provider = nullptr;
    ProjectContext project;
    const config::UndesirableFunctionConfig *undesirable_functions = nullptr;
    std::span<const std::string_view> enabled_rules;
    const config::CompatConfig *compat = nullptr;
    const suppression::Suppressions *suppressions = nullptr;
  };

  explicit RuleContext(const Inputs &inputs);

  /// The path the file is linted under ("-" or a stand-in for a text alone).
  [[nodiscard]] const Path &path() const noexcept { return *inputs_.path; }
  /// The file's ROOT node; its text is the file's text.
  [[nodiscard]] cst::CstNode root() const noexcept { return inputs_.root; }
  [[nodiscard]] std::string_view text() const noexcept;
  [[nodiscard]] const semantic::SemanticModel &semantic() const noexcept {
    return *inputs_.semantic;
  }
  [[nodiscard]] const semantic::cfg::FileControlFlow &control_flow() const noexcept {
    return *inputs_.control_flow;
  }
  [[nodiscard]] const semantic::PackageProvider &provider() const noexcept {
    return *inputs_.provider;
  }
  [[nodiscard]] const ProjectContext &project() const noexcept { return inputs_.project; }
  /// The table of undesirable functions and the advice for each: the
  /// built-in one unless the configuration replaces or extends it.
  [[nodiscard]] const config::UndesirableFunctionConfig &undesirable_functions() const noexcept {
    return *inputs_.undesirable_functions;
  }
  /// The ids of the rules in force for this run, in registry order.
  [[nodiscard]] std::span<const std::string_view> enabled_rules() const noexcept {
    return inputs_.enabled_rules;
  }
  [[nodiscard]] bool rule_enabled(std::string_view id) const noexcept;
  [[nodiscard]] const config::CompatConfig &compat() const noexcept { return *inputs_.compat; }
  [[nodiscard]] const suppression::Suppressions &suppressions() const noexcept {
    return *inputs_.suppressions;
  }

  /// The `Package` of the enclosing package's DESCRIPTION; none outside
  /// every package.
  [[nodiscard]] const std::optional<std::string> &package_name() const;
  /// The R and roxygen2 floors rules check against: `[compat]` when it
  /// reads as a version, else the enclosing package's facts.
  [[nodiscard]] std::optional<VersionNumber> effective_r_version() const;
  [[nodiscard]] std::optional<VersionNumber> effective_roxygen2_version() const;
  /// The package's roxygen topics when the project knows them, else those
  /// of this file alone (collected at most once).
  [[nodiscard]] const project::roxygen::RoxygenTopics &roxygen_topics() const;
  /// True when `graph` puts the statement with exactly the span `statement`
  /// in a block that control never reaches. The statements of each graph's
  /// unreachable blocks are gathered once per file, so that asking for every
  /// statement of a long body stays linear.
  [[nodiscard]] bool in_unreachable_block(const semantic::cfg::ControlFlowGraph &graph,
                                          cst::TextSpan statement) const;
  /// The functions this file makes S4 generics of: the literal names that
  /// `setGeneric`, `setMethod`, `setReplaceMethod` or `setGroupGeneric`
  /// (`methods::` or not, wherever the call stands) are given first,
  /// collected at most once. Base code that calls such a function calls base's own,
  /// where the file's calls dispatch to the S4 methods.
  [[nodiscard]] const std::set<std::string, std::less<>> &s4_generic_names() const;
  /// True when the project defines, or may define, a method that a call of
  /// `generic` dispatches to: the file binds a name `generic.<class>`, its
  /// package defines or registers one, the file makes `generic` an S4
  /// generic, or the file binds names in ways no reading can list. Where
  /// this holds, the generic's value is not built by construction: the
  /// method may return anything.
  [[nodiscard]] bool may_define_method(std::string_view generic) const;

private:
  void collect_s4_generic_names() const;
  std::optional<std::optional<VersionNumber>> facts_r_version() const;
  std::optional<std::optional<VersionNumber>> facts_roxygen2_version() const;

  // What is worked out on first ask: the rules of one file may ask from
  // several threads at once.
  Inputs inputs_;
  mutable linter::VersionCell versions_;
  mutable std::once_flag file_topics_once_;
  mutable std::optional<project::roxygen::RoxygenTopics> file_topics_;
  mutable std::once_flag s4_generics_once_;
  mutable std::set<std::string, std::less<>> s4_generics_;
  // The names the file binds, without backticks, sorted.
  mutable std::once_flag bound_names_once_;
  mutable std::set<std::string, std::less<>> bound_names_;
  // By graph: the keys of its unreachable statements' spans, sorted.
  mutable std::mutex unreachable_mutex_;
  mutable std::unordered_map<const semantic::cfg::ControlFlowGraph *, std::vector<std::uint64_t>>
      unreachable_;
};

/// Everything a DESCRIPTION rule sees.
struct DescriptionRuleContext {
  const Path &path;
  /// The DCF ROOT node; its text is the file's text.
  cst::CstNode root;
  const project::description::DescriptionFacts &facts;
  /// The usage of the package, when the project knows it.
  const project_graph::PackageUsage *usage = nullptr;
  const config::UndesirableFunctionConfig &undesirable_functions;
  std::span<const std::string_view> enabled_rules;
  const suppression::Suppressions &suppressions;

  [[nodiscard]] std::string_view text() const noexcept { return root.text(); }
};

/// What both rule interfaces answer from a rule's metadata.
class RuleFacts {
public:
  explicit RuleFacts(const RuleMetadata &metadata) noexcept : metadata_(&metadata) {}
  /// The metadata must outlive the rule: a temporary cannot be taken.
  explicit RuleFacts(const RuleMetadata &&) = delete;

  [[nodiscard]] const RuleMetadata &metadata() const noexcept { return *metadata_; }
  [[nodiscard]] std::string_view id() const noexcept { return metadata_->id; }
  [[nodiscard]] RuleCategory category() const noexcept { return metadata_->category; }
  [[nodiscard]] Severity severity() const noexcept { return metadata_->severity; }
  [[nodiscard]] bool default_enabled() const noexcept { return metadata_->default_enabled; }
  [[nodiscard]] std::string_view description() const noexcept { return metadata_->description; }
  [[nodiscard]] std::vector<RuleExample> examples() const {
    return {metadata_->examples.begin(), metadata_->examples.end()};
  }
  [[nodiscard]] std::vector<std::string_view> example_extra_rules() const {
    return {metadata_->example_extra_rules.begin(), metadata_->example_extra_rules.end()};
  }
  [[nodiscard]] std::vector<ExampleFile> example_files() const {
    return {metadata_->example_files.begin(), metadata_->example_files.end()};
  }

protected:
  ~RuleFacts() = default;

private:
  const RuleMetadata *metadata_;
};

/// A rule over R source.
class Rule : public RuleFacts {
public:
  using RuleFacts::RuleFacts;
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  virtual ~Rule() = default;

  /// The syntax kinds (nodes or tokens) whose elements reach `check_node`.
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const {
    return {metadata().kinds.begin(), metadata().kinds.end()};
  }
  [[nodiscard]] ExampleCompat example_compat() const { return metadata().example_compat; }
  virtual void check_node(cst::CstElement element, const RuleContext &context,
                          Diagnostics &out) const;
  virtual void check_file(const RuleContext &context, Diagnostics &out) const;
  /// Called after suppression, with one used flag per directive of the
  /// context's suppressions.
  virtual void check_suppressions(const RuleContext &context, std::span<const bool> used,
                                  Diagnostics &out) const;
};

/// A rule over a package DESCRIPTION file.
class DescriptionRule : public RuleFacts {
public:
  using RuleFacts::RuleFacts;
  DescriptionRule(const DescriptionRule &) = delete;
  DescriptionRule &operator=(const DescriptionRule &) = delete;
  virtual ~DescriptionRule() = default;

  /// DCF kinds (raw values) whose elements reach `check_node`.
  [[nodiscard]] std::vector<cst::RawKind> node_kinds() const {
    return {metadata().dcf_kinds.begin(), metadata().dcf_kinds.end()};
  }
  virtual void check_node(cst::CstElement element, const DescriptionRuleContext &context,
                          Diagnostics &out) const;
  virtual void check(const DescriptionRuleContext &context, Diagnostics &out) const;
};

/// One registry entry: a rule of either interface.
class AnyRule {
public:
  explicit AnyRule(std::unique_ptr<Rule> rule) : rule_(std::move(rule)) {}
  explicit AnyRule(std::unique_ptr<DescriptionRule> rule) : description_rule_(std::move(rule)) {}

  [[nodiscard]] bool is_description_rule() const noexcept { return description_rule_ != nullptr; }
  /// The R rule; null for a DESCRIPTION rule.
  [[nodiscard]] const Rule *rule() const noexcept { return rule_.get(); }
  [[nodiscard]] const DescriptionRule *description_rule() const noexcept {
    return description_rule_.get();
  }
  std::unique_ptr<Rule> take_rule() noexcept { return std::move(rule_); }
  std::unique_ptr<DescriptionRule> take_description_rule() noexcept {
    return std::move(description_rule_);
  }

  /// The metadata of whichever rule this is.
  [[nodiscard]] const RuleMetadata &metadata() const noexcept {
    return rule_ ? rule_->metadata() : description_rule_->metadata();
  }
  [[nodiscard]] std::string_view id() const noexcept { return metadata().id; }
  [[nodiscard]] Severity severity() const noexcept { return metadata().severity; }
  [[nodiscard]] bool default_enabled() const noexcept { return metadata().default_enabled; }
  [[nodiscard]] std::string_view description() const noexcept { return metadata().description; }
  [[nodiscard]] std::vector<RuleExample> examples() const {
    return {metadata().examples.begin(), metadata().examples.end()};
  }

private:
  std::unique_ptr<Rule> rule_;
  std::unique_ptr<DescriptionRule> description_rule_;
};

} // namespace orvex::linter
