// Running a rule set over one file: the element pass (one preorder walk for
// every rule at once, dispatched by kind; with a memo, the findings kept per
// top-level expression and the elements of the whole-file rules taken from
// the tree's node array), the file pass, the suppression filter, the
// directive checks, then final severities and a stable order.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/linter/expression_findings.hpp"
#include "src/linter/project_context.hpp"
#include "src/linter/rule_set.hpp"

namespace orvex::semantic {
class SemanticModel;
class PackageProvider;
namespace cfg {
struct FileControlFlow;
} // namespace cfg
} // namespace orvex::semantic

namespace orvex::project_graph {
struct PackageUsage;
} // namespace orvex::project_graph

namespace orvex::linter {

/// The outcome of one file.
enum class LintStatus : std::uint8_t {
  Clean = 0,
  Findings = 1,
  /// The file does not parse: its findings are its parse errors alone.
  Blocked = 2,
};

namespace rules {

/// The findings of one parsed R file, paths left empty. With a memo in
/// `reuse`, the rules of reach `TopLevelExpression` look again only at the
/// top-level expressions whose text the memo does not hold, and the memo
/// is left with those of `root`; the findings are the same either way.
Diagnostics run_rules(const RuleSet &rule_set, const Path &path, cst::CstNode root,
                      const semantic::SemanticModel &model,
                      const semantic::cfg::FileControlFlow &control_flow,
                      const semantic::PackageProvider &provider, const ProjectContext &project,
                      const ExpressionReuse &reuse = {});

/// The findings of one parsed DESCRIPTION, paths left empty.
Diagnostics run_description_rules(const RuleSet &rule_set, const Path &path, cst::CstNode root,
                                  const project::description::DescriptionFacts &facts,
                                  const project_graph::PackageUsage *usage);

} // namespace rules

/// Sets each finding's severity to its rule's and sorts the list stably by
/// start, end and rule id.
void finalize_diagnostics(const RuleSet &rule_set, Diagnostics &diagnostics);

/// One Error finding "syntax-error" per parse error, in the parser's order.
/// With the text's tree, an `=` that R refuses as the condition of an `if`
/// or a `while` gets the (unsafe) fix to `==`.
Diagnostics syntax_error_diagnostics(std::span<const cst::ParseError> errors, const Path &path,
                                     cst::CstNode root = {});

struct FileLint {
  LintStatus status = LintStatus::Clean;
  Diagnostics diagnostics;
};

/// The whole lint of one DESCRIPTION text: Blocked with its parse errors,
/// or the rules' findings with `path` stamped in.
FileLint lint_description_file(const Path &path, std::string_view text, const RuleSet &rule_set,
                               const project_graph::PackageUsage *usage);

} // namespace orvex::linter
