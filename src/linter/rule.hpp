// The two interfaces every lint rule implements, and what a rule is handed.
//
// A rule is a stateless value: one object serves every file on every lint
// thread at once. It reads the context it is given, appends findings to the
// list it is handed, and reports nothing else. The engine calls `id`,
// `severity`, `default_enabled`, `node_kinds` and the check operations; the
// documentation operations describe the rule and its worked examples.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/config/format_config.hpp"
#include "src/config/lint_config.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/project/description.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/semantic/cfg.hpp"
#include "src/semantic/model.hpp"

namespace orvex::project_graph {
struct Visibility;
struct ExternalResolution;
struct PackageUsage;
} // namespace orvex::project_graph

namespace orvex::linter {

namespace suppression {
struct Suppressions;
} // namespace suppression

/// The groups of the registry, in registry order.
enum class RuleCategory : std::uint8_t {
  Correctness = 0,
  Suspicious = 1,
  Readability = 2,
  Performance = 3,
  Documentation = 4,
  Packaging = 5,
  Meta = 6,
};

/// "correctness", "suspicious", ...
std::string_view category_name(RuleCategory category) noexcept;

/// A worked example: a caption and code the rule flags.
struct RuleExample {
  std::string_view caption;
  std::string_view code;
};

/// The `[compat]` floors under which a rule's examples run.
struct ExampleCompat {
  std::optional<std::string_view> r;
  std::optional<std::string_view> roxygen2;
};

/// A file the examples need beside the code, such as a DESCRIPTION.
struct ExampleFile {
  std::string_view path;
  std::string_view content;
};

/// What the rules of one R file know of the rest of the project. Every part
/// is absent when a text is linted without a project.
struct ProjectContext {
  const project_graph::Visibility *visibility = nullptr;
  /// Present only when the database has a library index holding at least
  /// one package.
  const project_graph::ExternalResolution *resolution = nullptr;
  /// The facts of the package enclosing the file.
  const project::description::DescriptionFacts *description_facts = nullptr;
  /// The roxygen topics of the package enclosing the file.
  const project::roxygen::RoxygenTopics *roxygen_topics = nullptr;
  /// Whether an installed-package index with at least one package was
  /// loaded: without one, a name can be neither proved undefined nor
  /// proved provided.
  bool package_index_loaded = false;
};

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
    const config::UndesirableFunctionConfig *rule_options = nullptr;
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
  [[nodiscard]] const config::UndesirableFunctionConfig &rule_options() const noexcept {
    return *inputs_.rule_options;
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

  /// The `Package` of the nearest package root on disk; read at most once.
  [[nodiscard]] const std::optional<std::string> &package_name() const;
  /// The R and roxygen2 floors rules check against: `[compat]` when it
  /// reads as a version, else the enclosing package's facts, else the
  /// nearest package root on disk (read at most once).
  [[nodiscard]] std::optional<VersionNumber> effective_r_version() const;
  [[nodiscard]] std::optional<VersionNumber> effective_roxygen2_version() const;
  /// The package's roxygen topics when the project knows them, else those
  /// of this file alone (collected at most once).
  [[nodiscard]] const project::roxygen::RoxygenTopics &roxygen_topics() const;

private:
  std::optional<std::optional<VersionNumber>> facts_r_version() const;
  std::optional<std::optional<VersionNumber>> facts_roxygen2_version() const;

  Inputs inputs_;
  mutable std::optional<std::optional<std::string>> package_name_;
  mutable linter::VersionCell versions_;
  mutable std::optional<project::roxygen::RoxygenTopics> file_topics_;
};

/// Everything a DESCRIPTION rule sees.
struct DescriptionRuleContext {
  const Path &path;
  /// The DCF ROOT node; its text is the file's text.
  cst::CstNode root;
  const project::description::DescriptionFacts &facts;
  /// The usage of the package, when the project knows it.
  const project_graph::PackageUsage *usage = nullptr;
  const config::UndesirableFunctionConfig &rule_options;
  std::span<const std::string_view> enabled_rules;
  const suppression::Suppressions &suppressions;

  [[nodiscard]] std::string_view text() const noexcept { return root.text(); }
};

/// The findings list rules append to.
using Diagnostics = std::vector<LintDiagnostic>;

/// A rule over R source.
class Rule {
public:
  Rule() = default;
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  virtual ~Rule() = default;

  [[nodiscard]] virtual std::string_view id() const noexcept = 0;
  [[nodiscard]] virtual Severity severity() const noexcept = 0;
  [[nodiscard]] virtual bool default_enabled() const noexcept = 0;
  /// Markdown; the first sentence says what the rule flags.
  [[nodiscard]] virtual std::string_view description() const noexcept = 0;
  [[nodiscard]] virtual std::vector<RuleExample> examples() const = 0;
  /// The syntax kinds (nodes or tokens) whose elements reach `check_node`.
  [[nodiscard]] virtual std::vector<cst::CstKind> node_kinds() const { return {}; }
  virtual void check_node(cst::CstElement element, const RuleContext &context,
                          Diagnostics &out) const;
  virtual void check_file(const RuleContext &context, Diagnostics &out) const;
  /// Called after suppression, with one used flag per directive of the
  /// context's suppressions.
  virtual void check_suppressions(const RuleContext &context, std::span<const bool> used,
                                  Diagnostics &out) const;
  [[nodiscard]] virtual std::vector<std::string_view> example_extra_rules() const { return {}; }
  [[nodiscard]] virtual ExampleCompat example_compat() const { return {}; }
  [[nodiscard]] virtual std::vector<ExampleFile> example_files() const { return {}; }
};

/// A rule over a package DESCRIPTION file.
class DescriptionRule {
public:
  DescriptionRule() = default;
  DescriptionRule(const DescriptionRule &) = delete;
  DescriptionRule &operator=(const DescriptionRule &) = delete;
  virtual ~DescriptionRule() = default;

  [[nodiscard]] virtual std::string_view id() const noexcept = 0;
  [[nodiscard]] virtual Severity severity() const noexcept = 0;
  [[nodiscard]] virtual bool default_enabled() const noexcept = 0;
  [[nodiscard]] virtual std::string_view description() const noexcept = 0;
  [[nodiscard]] virtual std::vector<RuleExample> examples() const = 0;
  [[nodiscard]] virtual std::vector<std::string_view> example_extra_rules() const { return {}; }
  [[nodiscard]] virtual std::vector<ExampleFile> example_files() const { return {}; }
  /// DCF kinds (raw values) whose elements reach `check_node`.
  [[nodiscard]] virtual std::vector<cst::RawKind> node_kinds() const { return {}; }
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

  [[nodiscard]] std::string_view id() const noexcept;
  [[nodiscard]] Severity severity() const noexcept;
  [[nodiscard]] bool default_enabled() const noexcept;
  [[nodiscard]] std::string_view description() const noexcept;
  [[nodiscard]] std::vector<RuleExample> examples() const;

private:
  std::unique_ptr<Rule> rule_;
  std::unique_ptr<DescriptionRule> description_rule_;
};

} // namespace orvex::linter
