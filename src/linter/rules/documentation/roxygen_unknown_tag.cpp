/*
 * Checks one roxygen tag at a time against a fixed table of names and reports a name that is not
 * in it. The rule registers for tag nodes, so a block with two misspelled tags gives two findings,
 * and no state is kept between calls. The lookup is a separate function so that code outside the
 * rule can ask the same question and get the same answer.
 */
#include "src/linter/rules/documentation/roxygen_unknown_tag.hpp"
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "orvex-parser/ast/roxygen.hpp"
#include "src/linter/rules/documentation/topic_support.hpp"

namespace orvex::linter::rules::documentation {

namespace {

constexpr std::string_view kId = "roxygen-unknown-tag";

constexpr std::string_view kDescription =
    R"(Flag roxygen tags that roxygen2 does not understand.

roxygen2 warns about an unknown tag and drops it from the generated `.Rd` file, so a misspelled tag (`@exprot`, `@parma`) silently loses documentation, or an `@export` never reaches the `NAMESPACE`. Tag names compare exactly, so `@Export` is unknown too.

Custom tags of extension roclets can be suppressed with `# orvex-lint skip roxygen-unknown-tag`.

There is no fix.

It reports only on the files directly in `R/` of a package whose `DESCRIPTION` names roxygen2 (a `RoxygenNote`, `Roxygen` or `Config/roxygen2/` field): elsewhere roxygen2 never reads `#'` comments.
)";

// The tags roxygen2 understands, in byte order for binary search.
// clang-format off
constexpr std::array<std::string_view, 59> kKnownTags{
    "R6method", "aliases", "author", "backref", "concept", "describeIn", "description", "details",
    "docType", "encoding", "eval", "evalNamespace", "evalRd", "example", "examples", "examplesIf",
    "export", "exportClass", "exportMethod", "exportPattern", "exportS3Method", "family", "field",
    "format", "import", "importClassesFrom", "importFrom", "importMethodsFrom", "include",
    "includeRmd", "inherit", "inheritDotParams", "inheritParams", "inheritSection", "keywords", "md", "method",
    "name", "noMd", "noRd", "note", "order", "param", "prop", "rawNamespace", "rawRd", "rdname",
    "references", "return", "returns", "section", "seealso", "slot", "source", "template",
    "templateVar", "title", "usage", "useDynLib"};
// clang-format on

static_assert(std::ranges::is_sorted(kKnownTags), "the known tags are in byte order");

} // namespace

// Binary search relies on the table's byte order, in which capitals sort before lower case:
// `R6method` comes first, and `Export` would belong ahead of it, so it is not found although
// `export` is. A new name has to go in at its byte position and the array size has to grow with
// it. A size larger than the list would leave empty names at the end, which the order check above
// rejects.
bool is_known_roxygen_tag(std::string_view name) noexcept {
  return std::ranges::binary_search(kKnownTags, name);
}

namespace {

constexpr std::array kKinds{cst::CstKind::ROXYGEN_TAG};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"A misspelled `@export`:", "#' Add one\n#' @exprot\nadd_one <- function(x) x + 1\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Documentation,
    .default_enabled = true,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
    .example_files = kRoxygenExampleFiles,
};

/// Reports a tag whose name, compared exactly, is none of the tags roxygen2
/// knows.
class RoxygenUnknownTagRule final : public Rule {
public:
  RoxygenUnknownTagRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void RoxygenUnknownTagRule::check_node(cst::CstElement element, const RuleContext &context,
                                       Diagnostics &out) const {
  const std::optional<ast::RoxygenTag> tag = ast::RoxygenTag::cast(element.as_node());
  if (!tag || !roxygen2_reads_file(context)) {
    return;
  }
  const cst::CstToken name = ast::token_of_kind(tag->node(), cst::CstKind::ROXYGEN_TAG_NAME);
  // A tag without a name token has no spelling to judge and is passed over.
  if (!name || is_known_roxygen_tag(name.text())) {
    return;
  }
  const cst::CstToken at = ast::token_of_kind(tag->node(), cst::CstKind::ROXYGEN_AT);
  if (!at) {
    return;
  }
  // The range runs from the `@` to the end of the name and leaves out the argument: for `@parma x
  // The number` it covers `@parma`, the part to correct.
  out.push_back(make_diagnostic(
      kId, {at.span().start, name.span().end},
      "`@" + std::string(name.text()) + "` is not a tag roxygen2 understands",
      "Check the spelling against the roxygen2 tag index; suppress with `# orvex-lint skip "
      "roxygen-unknown-tag` for extension-roclet tags."));
}

std::unique_ptr<Rule> make_roxygen_unknown_tag_rule() {
  return std::make_unique<RoxygenUnknownTagRule>();
}

} // namespace orvex::linter::rules::documentation
