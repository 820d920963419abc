#include "src/linter/run_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <numeric>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "orvex-base/batch.hpp"
#include "orvex-base/error.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "src/linter/fix/fix_applicability.hpp"
#include "src/linter/fix/fix_post_pass.hpp"
#include "src/linter/rule.hpp"
#include "src/linter/rules/suspicious/assignment_in_condition.hpp"
#include "src/linter/suppression/suppressions.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::linter {

namespace rules {

namespace {

// Hands `element` to the rules of `bucket`'s positions.
void dispatch(const RuleSet &rule_set, const std::vector<std::uint32_t> &bucket,
              cst::CstElement element, const RuleContext &context, Diagnostics &out) {
  const auto &rules = rule_set.rules();
  for (const std::uint32_t position : bucket) {
    rules[position]->check_node(element, context, out);
  }
}

// The element pass over `top` and its subtree, nodes and tokens, for the
// rules of `reach`.
void run_node_rules(const RuleSet &rule_set, cst::CstElement top, RuleReach reach,
                    const RuleContext &context, Diagnostics &out) {
  if (!top.is_node()) {
    dispatch(rule_set, rule_set.node_bucket(top.raw_kind(), reach), top, context, out);
    return;
  }
  for (const cst::WalkEvent event : top.as_node().preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Leave) {
      dispatch(rule_set, rule_set.node_bucket(event.element.raw_kind(), reach), event.element,
               context, out);
    }
  }
}

// Hands every element below `root` whose kind some rule of reach `File`
// visits to those rules, in the order a preorder walk meets them, without
// walking the other elements: the nodes of those kinds are found in the
// tree's node array and filed under their first token, and the tokens are
// taken in text order. A walk meets, at one token, the nodes that start
// there from the outermost in (with nodes numbered in closing order, the
// ancestor has the larger id), then the token. An empty node has no token
// to file it under, so a tree with such a node of a visited kind gives
// false before any rule has run, and the caller walks instead.
bool dispatch_file_reach(const RuleSet &rule_set, cst::CstNode root, const RuleContext &context,
                         Diagnostics &out) {
  std::array<bool, cst::kCstKindCount> visited{};
  bool any = false;
  for (std::size_t kind = 0; kind < visited.size(); ++kind) {
    visited[kind] = !rule_set.node_bucket(static_cast<cst::RawKind>(kind), RuleReach::File).empty();
    any = any || visited[kind];
  }
  if (!any) {
    return true;
  }
  const auto seen = [&visited](cst::RawKind kind) {
    return kind < visited.size() && visited[kind];
  };
  constexpr std::uint32_t kNone = 0xFFFF'FFFFU;
  const cst::SyntaxTree &tree = *root.tree();
  const std::uint32_t nodes = tree.node_count();
  const std::uint32_t tokens = tree.token_count();
  // Two arrays of the tree's size, kept by the thread for its next file
  // (they would otherwise be new pages for every lint) unless the tree is
  // so large that keeping them would hold megabytes per thread.
  constexpr std::uint32_t kKeptEntries = 1U << 18U;
  thread_local std::vector<std::uint32_t> kept_first;
  thread_local std::vector<std::uint32_t> kept_next;
  std::vector<std::uint32_t> own_first;
  std::vector<std::uint32_t> own_next;
  const bool keep = tokens <= kKeptEntries && nodes <= kKeptEntries;
  std::vector<std::uint32_t> &first_at = keep ? kept_first : own_first;
  std::vector<std::uint32_t> &next_at = keep ? kept_next : own_next;
  first_at.assign(tokens, kNone);
  next_at.resize(nodes);
  for (std::uint32_t id = 0; id + 1 < nodes; ++id) {
    const cst::CstNode node = tree.node(cst::NodeId(id));
    if (!seen(node.raw_kind())) {
      continue;
    }
    const cst::CstToken first = node.first_token();
    if (!first) {
      return false;
    }
    // Later ids go in front: the outer of two nodes at one token first.
    next_at[id] = first_at[first.id().value()];
    first_at[first.id().value()] = id;
  }
  for (std::uint32_t id = 0; id < tokens; ++id) {
    for (std::uint32_t node = first_at[id]; node != kNone; node = next_at[node]) {
      const cst::CstNode at = tree.node(cst::NodeId(node));
      dispatch(rule_set, rule_set.node_bucket(at.raw_kind(), RuleReach::File), at, context, out);
    }
    const cst::CstToken token = tree.token(cst::TokenId(id));
    if (seen(token.raw_kind())) {
      dispatch(rule_set, rule_set.node_bucket(token.raw_kind(), RuleReach::File), token, context,
               out);
    }
  }
  return true;
}

// The key of the memo of the rules of reach `TopLevelExpressionAndNames`:
// with their ids, what the name questions they ask read beyond the
// expression. A provider that cannot tell what it answers from leaves the
// key without contents: no finding of theirs is then reused.
ExpressionFindingsKey name_findings_key(const RuleSet &rule_set, const ExpressionReuse &reuse,
                                        const semantic::SemanticModel &model,
                                        const semantic::PackageProvider &provider) {
  ExpressionFindingsKey key;
  key.roxygen_markdown = reuse.roxygen_markdown;
  const std::vector<std::shared_ptr<const void>> contents = provider.contents();
  if (contents.empty()) {
    return key;
  }
  key.provider.assign(contents.begin(), contents.end());
  key.rule_ids = rule_set.expression_name_rule_ids();
  const semantic::NameTable &names = model.names();
  key.names.reserve(names.size());
  for (semantic::NameId id = 0; id < names.size(); ++id) {
    key.names.emplace_back(names.text(id));
  }
  std::vector<bool> bound(names.size(), false);
  for (const semantic::Binding &binding : model.bindings()) {
    bound[binding.name] = true;
  }
  for (semantic::NameId id = 0; id < names.size(); ++id) {
    if (bound[id]) {
      key.bound_names.push_back(id);
    }
  }
  for (const semantic::AttachedPackage &package : model.attached_packages()) {
    key.attached.emplace_back(model.name(package.name));
  }
  return key;
}

// The reads of `node`, a top-level expression, and whether each is bound.
std::vector<BoundRead> bound_reads(const semantic::SemanticModel &model, cst::CstNode node) {
  const cst::TextSpan span = node.span();
  std::vector<BoundRead> out;
  if (span.end <= span.start) {
    return out;
  }
  for (const semantic::ReadId id : model.reads_starting_within(span.start, span.end - 1)) {
    const semantic::NameRead &read = model.reads()[id];
    out.push_back(BoundRead{read.range.start - span.start, read.range.end - span.start,
                            semantic::name_bound_in_scope_chain(model, read.scope, read.name)});
  }
  return out;
}

// The findings of the rules of `reach` in one top-level expression: those
// `previous` or `next` hold for its text, kind and reads, else those its
// walk makes now. Either way `next` holds them after, and they go to `out`
// moved to where the expression starts.
void expression_findings(const RuleSet &rule_set, cst::CstNode node, const ExpressionTextView &text,
                         RuleReach reach, std::vector<BoundRead> reads,
                         ExpressionFindingsMap &previous, ExpressionFindingsMap &next,
                         const RuleContext &context, Diagnostics &out) {
  const std::int64_t start = node.span().start;
  const auto matches = [&](const ExpressionFindings &entry) {
    return entry.kind == node.raw_kind() && entry.reads == reads;
  };
  const ExpressionFindings *known = nullptr;
  if (const auto found = previous.find(text); found != previous.end() && matches(found->second)) {
    const auto moved = next.insert(previous.extract(found));
    known = moved.inserted ? &moved.position->second : nullptr;
  } else if (const auto again = next.find(text); again != next.end() && matches(again->second)) {
    known = &again->second;
  }
  if (known != nullptr) {
    for (const LintDiagnostic &finding : known->findings) {
      out.push_back(shifted(finding, start));
    }
    return;
  }
  Diagnostics made;
  run_node_rules(rule_set, node, reach, context, made);
  ExpressionFindings entry{node.raw_kind(), std::move(reads), {}};
  entry.findings.reserve(made.size());
  for (const LintDiagnostic &finding : made) {
    entry.findings.push_back(shifted(finding, -start));
  }
  (void)next.try_emplace(text.key(), std::move(entry));
  std::ranges::move(made, std::back_inserter(out));
}

// The rules of reach `File`, and every rule that the root's own kind
// reaches: they see every element of their kinds in walk order, found from
// the tree's kind arrays rather than by a walk over every element of the
// file.
void run_file_reach_rules(const RuleSet &rule_set, cst::CstNode root, const RuleContext &context,
                          Diagnostics &out) {
  dispatch(rule_set, rule_set.node_bucket(root.raw_kind()), root, context, out);
  if (!dispatch_file_reach(rule_set, root, context, out)) {
    for (const cst::CstElement child : root.children()) {
      run_node_rules(rule_set, child, RuleReach::File, context, out);
    }
  }
}

// The findings of the rules of reach `reach` (`TopLevelExpression` or
// `TopLevelExpressionAndNames`), taken from the memo for each top-level
// expression whose text (and kind) it holds, and for the second also whose
// bound reads it holds while the file's names are as they were.
void run_expression_rules_with_memo(const RuleSet &rule_set, cst::CstNode root,
                                    const ExpressionReuse &reuse, RuleReach reach,
                                    const RuleContext &context, Diagnostics &out) {
  using Level = ExpressionFindingsMemo::Level;
  const bool names = reach == RuleReach::TopLevelExpressionAndNames;
  const Level level = names ? Level::Names : Level::Expression;
  ExpressionFindingsKey key;
  ExpressionFindingsMap previous;
  if (names) {
    key = name_findings_key(rule_set, reuse, context.semantic(), context.provider());
    if (!key.provider.empty()) {
      previous = reuse.memo->take(level, key);
    }
  } else {
    key.rule_ids = rule_set.expression_rule_ids();
    key.roxygen_markdown = reuse.roxygen_markdown;
    previous = reuse.memo->take(level, key);
  }
  ExpressionFindingsMap next;
  for (const cst::CstElement child : root.children()) {
    if (!child.is_node()) {
      run_node_rules(rule_set, child, reach, context, out);
      continue;
    }
    const cst::CstNode node = child.as_node();
    expression_findings(rule_set, node, ExpressionTextView(node.text()), reach,
                        names ? bound_reads(context.semantic(), node) : std::vector<BoundRead>{},
                        previous, next, context, out);
  }
  reuse.memo->put(level, std::move(key), std::move(next));
}

// The passes of the element pass that a lint with a memo makes: the rules
// of reach `File`, those kept per top-level expression, and those kept per
// expression while the file's names are as they were. Each gives its
// findings in its own order; `run_rules` puts them in text order
// (findings of one range by rule, the findings of one rule keeping their
// order), so the passes may run in any order or side by side.
std::vector<std::function<void(Diagnostics &)>>
element_passes_with_memo(const RuleSet &rule_set, cst::CstNode root, const ExpressionReuse &reuse,
                         const RuleContext &context) {
  std::vector<std::function<void(Diagnostics &)>> passes;
  passes.emplace_back(
      [&, root](Diagnostics &out) { run_file_reach_rules(rule_set, root, context, out); });
  passes.emplace_back([&, root](Diagnostics &out) {
    run_expression_rules_with_memo(rule_set, root, reuse, RuleReach::TopLevelExpression, context,
                                   out);
  });
  if (!rule_set.expression_name_rule_ids().empty()) {
    passes.emplace_back([&, root](Diagnostics &out) {
      run_expression_rules_with_memo(rule_set, root, reuse, RuleReach::TopLevelExpressionAndNames,
                                     context, out);
    });
  }
  return passes;
}

} // namespace

// Findings by where they start, then end, then by rule; the findings of
// one rule at one range keep the order the rule gave them. A list already
// in that order is left as it is; otherwise the positions are sorted and
// each finding, a large value, is moved once.
static void sort_in_text_order(Diagnostics &diagnostics) {
  const auto before = [](const LintDiagnostic &a, const LintDiagnostic &b) {
    if (a.range.start != b.range.start) {
      return a.range.start < b.range.start;
    }
    if (a.range.end != b.range.end) {
      return a.range.end < b.range.end;
    }
    return a.rule < b.rule;
  };
  if (std::ranges::is_sorted(diagnostics, before)) {
    return;
  }
  std::vector<std::size_t> order(diagnostics.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(
      order, [&](std::size_t a, std::size_t b) { return before(diagnostics[a], diagnostics[b]); });
  Diagnostics sorted;
  sorted.reserve(diagnostics.size());
  for (const std::size_t position : order) {
    sorted.push_back(std::move(diagnostics[position]));
  }
  diagnostics = std::move(sorted);
}

Diagnostics run_rules(const RuleSet &rule_set, const Path &path, cst::CstNode root,
                      const semantic::SemanticModel &model,
                      const semantic::cfg::FileControlFlow &control_flow,
                      const semantic::PackageProvider &provider, const ProjectContext &project,
                      const ExpressionReuse &reuse) {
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
  const auto &rules = rule_set.rules();
  const FixSurroundings fix_surroundings{root, model, provider, project, &reuse};
  std::function<void(Diagnostics &)> fix_checks;
  Diagnostics out;
  if (reuse.memo != nullptr &&
      (!rule_set.expression_rule_ids().empty() || !rule_set.expression_name_rule_ids().empty())) {
    // A lint for an editor answers one document while the cores are
    // otherwise idle: the passes over the elements and each whole-file rule
    // run side by side, each into its own list, and the lists are joined
    // in the order one thread makes them.
    std::vector<std::function<void(Diagnostics &)>> passes =
        element_passes_with_memo(rule_set, root, reuse, context);
    // What the fix checks read of the whole file is found beside them.
    passes.emplace_back(
        [&](Diagnostics &) { fix_checks = prepare_uncertain_fix_checks(fix_surroundings); });
    for (const auto &rule : rules) {
      passes.emplace_back(
          [&rule, &context](Diagnostics &found) { rule->check_file(context, found); });
    }
    std::vector<Diagnostics> parts(passes.size());
    batch::run_indexed(passes.size(), [&](std::size_t part) { passes[part](parts[part]); });
    for (Diagnostics &part : parts) {
      std::ranges::move(part, std::back_inserter(out));
    }
  } else {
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
  }
  // The fix checks share one reparse budget, spent in the order they meet
  // the fixes: the text order, so that the fixes withheld past it are the
  // same whichever way the findings were reached (kept per expression or
  // found in one walk).
  sort_in_text_order(out);
  withhold_fixes_that_lose_comments_or_regroup(root, out, &reuse);
  if (fix_checks) {
    fix_checks(out);
  } else {
    downgrade_uncertain_fixes(fix_surroundings, out);
  }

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
  rules::sort_in_text_order(diagnostics);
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
