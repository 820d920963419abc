#include "src/linter/rules/documentation/roxygen_examples.hpp"

#include <optional>
#include <string>

#include "orvex-parser/ast/roxygen.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::linter::rules::documentation {

namespace {

constexpr std::string_view kId = "roxygen-examples";

constexpr std::string_view kDescription =
    R"(Flag `@examples` code that does not parse.

`R CMD check` runs example code, so a syntax error in `@examples`, or in the condition of an `@examplesIf`, fails the package at check time. The code is reparsed with orvex's own parser and the first syntax error of each snippet is reported at its exact place in the comment. Rd wrappers such as `\dontrun{}` are understood, and their contents are still parsed.

There is no fix.
)";

} // namespace

void check_roxygen_examples(const roxygen::ExampleSnippet &snippet, std::string_view label,
                            Diagnostics &out) {
  std::string text = snippet.text;
  roxygen::blank_rd_wrappers(text);
  const cst::ParseResult parsed =
      parser::core::parse(text, parser::core::ParseOptions{.roxygen_markdown = false});
  if (parsed.errors.empty()) {
    return;
  }
  const cst::ParseError &error = parsed.errors.front();
  const cst::TextSpan range = snippet.map_range(error.span.start, error.span.end);
  out.push_back(make_diagnostic(kId, range,
                                std::string(label) + " does not parse: " + error.message,
                                "`R CMD check` runs example code; fix the syntax error."));
}

std::string_view RoxygenExamplesRule::id() const noexcept { return kId; }

std::string_view RoxygenExamplesRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> RoxygenExamplesRule::examples() const {
  return {{"An unclosed call in the example:",
           "#' Add one\n#' @examples\n#' add_one(1\n#' @export\nadd_one <- function(x) x + 1\n"}};
}

std::vector<cst::CstKind> RoxygenExamplesRule::node_kinds() const {
  return {cst::CstKind::ROXYGEN_BLOCK};
}

void RoxygenExamplesRule::check_node(cst::CstElement element, const RuleContext &,
                                     Diagnostics &out) const {
  const cst::CstNode block = element.as_node();
  if (!ast::RoxygenBlock::cast(block)) {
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
