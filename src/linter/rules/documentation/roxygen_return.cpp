// `roxygen-return`: an exported function documented without `@return`.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "orvex-parser/ast/roxygen.hpp"
#include "src/linter/rules/documentation/topic_support.hpp"
#include "src/project/roxygen_topics.hpp"

namespace orvex::linter::rules::documentation {

namespace {

constexpr std::string_view kId = "roxygen-return";

constexpr std::string_view kDescription =
    R"(Flag an `@export`ed function documented without `@return`.

CRAN requires exported functions to describe the value they return (the `\value` section of the help topic), while roxygen2 stays silent when it is missing. `@returns` is accepted as well.

Blocks tagged `@noRd`, and blocks that merge into another topic (`@rdname`, `@describeIn`) or inherit documentation (`@inherit*`, `@template`), are skipped. A `@return` on any block that merges into the topic satisfies it, anywhere in the package. A titleless block on an S3 method the `NAMESPACE` registers with `S3method()` generates no `.Rd` file and is skipped too, as is a block of which roxygen2 makes no topic at all (no title and no documenting tag: `@export` alone).

There is no fix.

It reports only on the files directly in `R/` of a package whose `DESCRIPTION` names roxygen2 (a `RoxygenNote`, `Roxygen` or `Config/roxygen2/` field): elsewhere roxygen2 never reads `#'` comments.
)";

// The first section tag named exactly `export`; other export tags such as
// `@exportS3Method` document nothing of their own.
std::optional<ast::RoxygenTag> first_export_tag(cst::CstNode block) {
  for (const cst::CstElement element : block.children()) {
    if (!element.is_node()) {
      continue;
    }
    const std::optional<ast::RoxygenSection> section = ast::RoxygenSection::cast(element.as_node());
    std::optional<ast::RoxygenTag> tag = section ? section->tag() : std::nullopt;
    if (tag && ast::token_of_kind(tag->node(), cst::CstKind::ROXYGEN_TAG_NAME) &&
        tag->name() == "export") {
      return tag;
    }
  }
  return std::nullopt;
}

constexpr std::array kKinds{cst::CstKind::ROXYGEN_BLOCK};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"An exported function with no `@return`:",
      "#' Add one\n#' @param x A number.\n#' @export\nadd_one <- function(x) x + 1\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Documentation,
    .default_enabled = true,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
    .example_files = kRoxygenExampleFiles,
};

/// Reports the `@export` tag of a block before a function when no block of
/// the topic it owns has an `@return` or `@returns` section. Blocks that
/// merge into another topic, inherit documentation or are kept out of the
/// help (`@noRd`) are passed over, as is a titleless block on an S3 method
/// the NAMESPACE registers.
class RoxygenReturnRule final : public Rule {
public:
  RoxygenReturnRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void RoxygenReturnRule::check_node(cst::CstElement element, const RuleContext &context,
                                   Diagnostics &out) const {
  const cst::CstNode node = element.as_node();
  const std::optional<ast::RoxygenBlock> block = ast::RoxygenBlock::cast(node);
  if (!block || !roxygen2_reads_file(context)) {
    return;
  }
  const std::optional<ast::RoxygenTag> export_tag = first_export_tag(node);
  if (!export_tag) {
    return;
  }
  if (project::roxygen::roxygen_run_has_tag(node, "noRd") ||
      project::roxygen::roxygen_block_inherits(node) || roxygen_block_joins_topic(node) ||
      !roxygen_block_makes_topic(node)) {
    return;
  }
  if (!project::roxygen::documented_function(node)) {
    return;
  }
  const auto members = roxygen_topic_members(node, context);
  const bool has_return =
      members ? std::ranges::any_of(
                    *members,
                    [](const project::roxygen::TopicMember &member) { return member.has_return; })
              : block->has_tag("return") || block->has_tag("returns");
  if (has_return) {
    return;
  }
  // Without a title a registered method gets no help topic of its own.
  if (!project::roxygen::roxygen_block_has_title(node) && is_registered_s3_method(node, context)) {
    return;
  }
  out.push_back(make_diagnostic(kId, export_tag->span(),
                                "exported function is documented without `@return`",
                                "Add `@return` (or `@returns`) describing the value."));
}

std::unique_ptr<Rule> make_roxygen_return_rule() { return std::make_unique<RoxygenReturnRule>(); }

} // namespace orvex::linter::rules::documentation
