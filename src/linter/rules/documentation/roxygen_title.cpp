// `roxygen-title`: a documented function whose help topic has no title.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "orvex-parser/ast/roxygen.hpp"
#include "src/linter/rules/documentation/topic_support.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::linter::rules::documentation {

namespace {

constexpr std::string_view kId = "roxygen-title";

constexpr std::string_view kDescription =
    R"(Flag a documented function whose roxygen block has no title.

The first untagged paragraph of a block, or an explicit `@title`, becomes the title of the help topic; without one roxygen2 warns and `R CMD check` rejects the generated `.Rd` file. A block that exports the function with `@export` but documents nothing else is flagged too, as an undocumented export.

Blocks tagged `@rdname`, `@describeIn`, `@inherit*`, `@template` or `@noRd` are skipped. A block that owns a topic is satisfied by a title on any block that merges into it, anywhere in the package. A bare `@export` on a function the `NAMESPACE` registers with `S3method()` generates no topic and is skipped, as is one on a function that a block anywhere in the package names in `@aliases` (its help page is that topic), and so is a block whose only tags index a page rather than make one (`@keywords internal`, `@concept`, `@family`, `@seealso`, `@aliases`): roxygen2 writes no `.Rd` file for it and warns nothing.

There is no fix.

It reports only on the files directly in `R/` of a package whose `DESCRIPTION` names roxygen2 (a `RoxygenNote`, `Roxygen` or `Config/roxygen2/` field): elsewhere roxygen2 never reads `#'` comments.
)";

constexpr std::array kKinds{cst::CstKind::ROXYGEN_BLOCK};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"A documented, exported function with no title paragraph:",
      "#' @param x A number.\n#' @export\nadd_one <- function(x) x + 1\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Documentation,
    .default_enabled = true,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
    .example_files = kRoxygenExampleFiles,
};

/// Reports a roxygen block before a function when the topic it owns has no
/// title on any of its blocks. Blocks that merge into another topic, inherit
/// documentation or are kept out of the help (`@noRd`) are passed over, as
/// are blocks that neither export nor document anything, and a bare
/// `@export` on an S3 method the NAMESPACE registers.
class RoxygenTitleRule final : public Rule {
public:
  RoxygenTitleRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

// True when some block of the package's topics names the function the
// block documents in an `@aliases` tag: its help page is that topic.
bool aliased_by_a_topic(cst::CstNode block, const RuleContext &context) {
  const std::optional<ast::AssignmentExpr> assignment =
      project::roxygen::documented_assignment(block);
  const std::optional<std::string_view> target =
      assignment ? assignment->target_name() : std::nullopt;
  if (!target) {
    return false;
  }
  const std::string_view name = semantic::strip_backticks(*target);
  for (const auto &[topic, members] : context.roxygen_topics()) {
    for (const project::roxygen::TopicMember &member : members) {
      if (std::ranges::find(member.aliases, name) != member.aliases.end()) {
        return true;
      }
    }
  }
  return false;
}

} // namespace

void RoxygenTitleRule::check_node(cst::CstElement element, const RuleContext &context,
                                  Diagnostics &out) const {
  const cst::CstNode node = element.as_node();
  const std::optional<ast::RoxygenBlock> block = ast::RoxygenBlock::cast(node);
  if (!block || !roxygen2_reads_file(context) || !project::roxygen::documented_function(node)) {
    return;
  }
  if (project::roxygen::roxygen_run_has_tag(node, "noRd") ||
      project::roxygen::roxygen_block_inherits(node) || roxygen_block_joins_topic(node)) {
    return;
  }
  const bool has_content = roxygen_block_has_content(node);
  if (!project::roxygen::roxygen_run_has_tag(node, "export") && !has_content) {
    return;
  }
  const auto members = roxygen_topic_members(node, context);
  const bool titled = members
                          ? std::ranges::any_of(*members,
                                                [](const project::roxygen::TopicMember &member) {
                                                  return member.has_title;
                                                })
                          : project::roxygen::roxygen_block_has_title(node);
  if (titled) {
    return;
  }
  // A bare `@export` on a registered method only adds it to the NAMESPACE,
  // and one on a function that another topic lists with `@aliases` exports
  // a documented name.
  if (!has_content &&
      (is_registered_s3_method(node, context) || aliased_by_a_topic(node, context))) {
    return;
  }
  const cst::CstToken marker = first_roxygen_marker(node);
  const cst::TextSpan range = marker ? marker.span() : node.span();
  out.push_back(make_diagnostic(kId, range, "documentation block has no title",
                                "Add a leading prose line (the first paragraph becomes the "
                                "title) or an explicit `@title`."));
}

std::unique_ptr<Rule> make_roxygen_title_rule() { return std::make_unique<RoxygenTitleRule>(); }

} // namespace orvex::linter::rules::documentation
