#include "src/linter/run_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "orvex-base/error.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "src/linter/fix/fix_applicability.hpp"
#include "src/linter/fix/fix_post_pass.hpp"
#include "src/linter/rule.hpp"
#include "src/linter/rules/suspicious/assignment_in_condition.hpp"
#include "src/linter/suppression/suppressions.hpp"

namespace orvex::linter {

namespace rules {

Diagnostics run_rules(const RuleSet &rule_set, const Path &path, cst::CstNode root,
                      const semantic::SemanticModel &model,
                      const semantic::cfg::FileControlFlow &control_flow,
                      const semantic::PackageProvider &provider, const ProjectContext &project) {
  const suppression::Suppressions suppressions = suppression::collect_suppressions(root);
  const RuleContext context(RuleContext::Inputs{
      .path = &path,
      .root = root,
      .semantic = &model,
      .control_flow = &control_flow,
      .provider = &provider,
      .project = project,
      .undesirable_functions = &rule_set.undesirable_functions(),
      .enabled_rules = rule_set.enabled_ids(),
      .compat = &rule_set.compat(),
      .suppressions = &suppressions,
  });
  Diagnostics out;
  const auto &rules = rule_set.rules();

  if (rule_set.has_node_rules()) {
    for (const cst::WalkEvent event : root.preorder()) {
      if (event.kind == cst::WalkEvent::Kind::Leave) {
        continue;
      }
      for (const std::uint32_t position : rule_set.node_bucket(event.element.raw_kind())) {
        rules[position]->check_node(event.element, context, out);
      }
    }
  }
  for (const auto &rule : rules) {
    rule->check_file(context, out);
  }
  withhold_fixes_that_lose_comments_or_regroup(root, out);
  downgrade_uncertain_fixes(FixSurroundings{root, model, provider, project}, out);

  const std::vector<bool> used = suppression::apply_suppressions(suppressions, out);
  // `std::vector<bool>` has no contiguous storage to hand out as a span.
  const std::unique_ptr<bool[]> used_flags = std::make_unique<bool[]>(used.size());
  std::ranges::copy(used, used_flags.get());
  Diagnostics directive_findings;
  for (const auto &rule : rules) {
    rule->check_suppressions(context, std::span<const bool>(used_flags.get(), used.size()),
                             directive_findings);
  }
  for (LintDiagnostic &finding : directive_findings) {
    if (!suppressions.is_suppressed(finding.rule, finding.range)) {
      out.push_back(std::move(finding));
    }
  }

  finalize_diagnostics(rule_set, out);
  return out;
}

Diagnostics run_description_rules(const RuleSet &rule_set, const Path &path, cst::CstNode root,
                                  const project::description::DescriptionFacts &facts,
                                  const project_graph::PackageUsage *usage) {
  const suppression::Suppressions suppressions =
      suppression::collect_description_suppressions(root);
  const DescriptionRuleContext context{
      .path = path,
      .root = root,
      .facts = facts,
      .usage = usage,
      .undesirable_functions = rule_set.undesirable_functions(),
      .enabled_rules = rule_set.enabled_ids(),
      .suppressions = suppressions,
  };
  Diagnostics out;
  const auto &rules = rule_set.description_rules();
  if (rule_set.has_dcf_node_rules()) {
    for (const cst::WalkEvent event : root.preorder()) {
      if (event.kind == cst::WalkEvent::Kind::Leave) {
        continue;
      }
      for (const std::uint32_t position : rule_set.dcf_bucket(event.element.raw_kind())) {
        rules[position]->check_node(event.element, context, out);
      }
    }
  }
  for (const auto &rule : rules) {
    rule->check(context, out);
  }
  (void)suppression::apply_suppressions(suppressions, out);
  finalize_diagnostics(rule_set, out);
  return out;
}

} // namespace rules

void finalize_diagnostics(const RuleSet &rule_set, Diagnostics &diagnostics) {
  if (rule_set.has_severities()) {
    for (LintDiagnostic &finding : diagnostics) {
      if (const std::optional<Severity> severity = rule_set.severity_of(finding.rule)) {
        finding.severity = *severity;
      }
    }
  }
  std::ranges::stable_sort(diagnostics, [](const LintDiagnostic &a, const LintDiagnostic &b) {
    if (a.range.start != b.range.start) {
      return a.range.start < b.range.start;
    }
    if (a.range.end != b.range.end) {
      return a.range.end < b.range.end;
    }
    return a.rule < b.rule;
  });
}

Diagnostics syntax_error_diagnostics(std::span<const cst::ParseError> errors, const Path &path,
                                     cst::CstNode root) {
  Diagnostics out;
  out.reserve(errors.size());
  for (const cst::ParseError &error : errors) {
    if (error.span.end < error.span.start) {
      throw InvariantError(fmt::format("a parse error ends at {} before its start {}",
                                       error.span.end, error.span.start));
    }
    LintDiagnostic finding = make_diagnostic("syntax-error", error.span, error.message);
    if (root && error.message == "unexpected '='") {
      finding.fix = rules::suspicious::equals_condition_fix(root, error.span);
    }
    finding.severity = Severity::Error;
    finding.path = path;
    out.push_back(std::move(finding));
  }
  return out;
}

FileLint lint_description_file(const Path &path, std::string_view text, const RuleSet &rule_set,
                               const project_graph::PackageUsage *usage) {
  const cst::ParseResult parsed = dcf::parser::parse(text);
  if (!parsed.errors.empty()) {
    return FileLint{LintStatus::Blocked, syntax_error_diagnostics(parsed.errors, path)};
  }
  const cst::CstNode root = dcf::dcf_document(parsed);
  const project::description::DescriptionFacts facts =
      project::description::extract_description_facts(root);
  Diagnostics findings = rules::run_description_rules(rule_set, path, root, facts, usage);
  for (LintDiagnostic &finding : findings) {
    finding.path = path;
  }
  const LintStatus status = findings.empty() ? LintStatus::Clean : LintStatus::Findings;
  return FileLint{status, std::move(findings)};
}

} // namespace orvex::linter
