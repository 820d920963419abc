// Running one lint rule over a text as the engine would: parse, build the
// name model and the control-flow graphs, walk the tree in preorder handing
// each node and token whose kind the rule subscribes to to `check_node`,
// then call `check_file`, and withhold the fixes that the engine's post-pass
// withholds (a lost comment, a regrouping). No project, the built-in package tables, the
// default configuration.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/config/format_config.hpp"
#include "src/config/lint_config.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/linter/fix/fix_post_pass.hpp"
#include "src/linter/rule.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/cfg.hpp"

namespace orvex::linter::testing {

inline cst::ParseResult parse_r(std::string_view text) {
  return parser::core::parse(text, parser::core::ParseOptions{});
}

/// The findings of `rule` on `text`, which must parse without errors (the
/// engine runs no rule on a file with syntax errors).
inline Diagnostics run_rule(const Rule &rule, std::string_view text) {
  const cst::ParseResult parsed = parse_r(text);
  EXPECT_TRUE(parsed.ok()) << "the text does not parse:\n" << text;
  const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  const semantic::cfg::FileControlFlow control_flow =
      semantic::cfg::build_file_control_flow(parsed.root());
  const semantic::BuiltinPackageProvider provider;
  const config::UndesirableFunctionConfig rule_options;
  const config::CompatConfig compat;
  const Path path("-");
  const std::array<std::string_view, 1> enabled{rule.id()};

  RuleContext::Inputs inputs;
  inputs.path = &path;
  inputs.root = parsed.root();
  inputs.semantic = &model;
  inputs.control_flow = &control_flow;
  inputs.provider = &provider;
  inputs.rule_options = &rule_options;
  inputs.enabled_rules = enabled;
  inputs.compat = &compat;
  const RuleContext context(inputs);

  const std::vector<cst::CstKind> kinds = rule.node_kinds();
  Diagnostics out;
  for (const cst::WalkEvent event : parsed.root().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Leave) {
      continue;
    }
    const cst::CstKind kind = cst::kind_from_raw(event.element.raw_kind());
    if (std::ranges::find(kinds, kind) != kinds.end()) {
      rule.check_node(event.element, context, out);
    }
  }
  rule.check_file(context, out);
  withhold_fixes_that_lose_comments_or_regroup(parsed.root(), out);
  return out;
}

/// `text` with the bytes the fix covers replaced by its content.
inline std::string apply_fix(std::string_view text, const Fix &fix) {
  std::string out(text.substr(0, fix.start));
  out += fix.content;
  out += text.substr(fix.end);
  return out;
}

/// The source text a finding's range covers.
inline std::string_view range_text(std::string_view text, const LintDiagnostic &finding) {
  return text.substr(finding.range.start, finding.range.length());
}

} // namespace orvex::linter::testing
