/*
 * Parses the R code held in roxygen example sections and reports syntax errors at their place in
 * the comment. The rule receives a whole block, leaves files that roxygen2 does not read, and
 * extracts a condition, a code snippet or both from each section. Each snippet goes separately to
 * the checking function, which cleans a copy of the text, parses it and maps the first error back
 * through the snippet.
 */
#include "src/linter/rules/documentation/roxygen_examples.hpp"
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>

#include "orvex-parser/ast/roxygen.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/linter/rules/documentation/topic_support.hpp"

namespace orvex::linter::rules::documentation {

namespace {

constexpr std::string_view kId = "roxygen-examples";

constexpr std::string_view kDescription =
    R"(Flag `@examples` code that does not parse.

`R CMD check` runs example code, so a syntax error in `@examples`, or in the condition of an `@examplesIf`, fails the package at check time. The code is reparsed with orvex's own parser and the first syntax error of each snippet is reported at its exact place in the comment. Rd wrappers such as `\dontrun{}` are understood, and their contents are still parsed.

There is no fix.

It reports only on the files directly in `R/` of a package whose `DESCRIPTION` names roxygen2 (a `RoxygenNote`, `Roxygen` or `Config/roxygen2/` field): elsewhere roxygen2 never reads `#'` comments.
)";

} // namespace

void check_roxygen_examples(const roxygen::ExampleSnippet &snippet, std::string_view label,
                            Diagnostics &out) {
  // The snippet is const and the two rewrites work in place, so they get a copy. Both must run
  // before the parse, or Rd wrappers and escaped braces would be read as R code.
  std::string text = snippet.text;
  roxygen::blank_rd_wrappers(text);
  roxygen::unescape_rd_braces(text);
  const cst::ParseResult parsed =
      parser::core::parse(text, parser::core::ParseOptions{.roxygen_markdown = false});
  if (parsed.errors.empty()) {
    return;
  }
  // One finding per snippet is enough, as later errors are often consequences of the first. The
  // error's offsets count within the rewritten copy, while the mapping belongs to the snippet, so
  // the positions come out right only as long as the rewrites leave the code at its original
  // offsets.
  const cst::ParseError &error = parsed.errors.front();
  const cst::TextSpan range = snippet.map_range(error.span.start, error.span.end);
  out.push_back(make_diagnostic(kId, range,
                                std::string(label) + " does not parse: " + error.message,
                                "`R CMD check` runs example code; fix the syntax error."));
}

namespace {

// Registering the block rather than the section lets the test of the file run once for all
// sections of a block.
constexpr std::array kKinds{cst::CstKind::ROXYGEN_BLOCK};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"An unclosed call in the example:",
      "#' Add one\n#' @examples\n#' add_one(1\n#' @export\nadd_one <- function(x) x + 1\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Documentation,
    .default_enabled = true,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
    .example_files = kRoxygenExampleFiles,
};

/// Parses the code of every `@examples` section, and the condition and the
/// code of every `@examplesIf` section, and reports the first syntax error
/// of each at its place in the comment.
class RoxygenExamplesRule final : public Rule {
public:
  RoxygenExamplesRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void RoxygenExamplesRule::check_node(cst::CstElement element, const RuleContext &context,
                                     Diagnostics &out) const {
  const cst::CstNode block = element.as_node();
  // The file test comes before any extraction, so a block in a file that roxygen2 ignores costs no
  // parsing.
  if (!ast::RoxygenBlock::cast(block) || !roxygen2_reads_file(context)) {
    return;
  }
  for (const cst::CstElement child : block.children()) {
    const std::optional<ast::RoxygenSection> section = ast::RoxygenSection::cast(child.as_node());
    if (!section) {
      continue;
    }
    const std::optional<roxygen::ExampleSection> examples =
        roxygen::extract_example_section(*section);
    if (!examples) {
      continue;
    }
    // Condition and code are parsed apart, so an error in one does not hide an error in the other:
    // an `@examplesIf` with an unclosed call in both gives two findings, told apart by the label
    // that opens the message.
    if (examples->condition) {
      check_roxygen_examples(*examples->condition, "`@examplesIf` condition", out);
    }
    if (examples->code) {
      check_roxygen_examples(*examples->code, "example code", out);
    }
  }
}

std::unique_ptr<Rule> make_roxygen_examples_rule() {
  return std::make_unique<RoxygenExamplesRule>();
}

} // namespace orvex::linter::rules::documentation
