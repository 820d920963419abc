// The parts of the `roxygen-examples` rule (which flags `@examples` code that does not parse) that
// other files use; the rule itself is declared by its factory in src/linter/rule_factories.hpp.
#pragma once

#include <string_view>

#include "src/linter/rule.hpp"
#include "src/linter/rules/roxygen/example_code.hpp"

namespace orvex::linter::rules::documentation {

/// Parses `snippet` as R code, Rd wrappers such as `\dontrun{` blanked, and
/// appends one finding for its first syntax error, placed in the file;
/// `label` names the snippet in the message.
void check_roxygen_examples(const roxygen::ExampleSnippet &snippet, std::string_view label,
                            Diagnostics &out);

} // namespace orvex::linter::rules::documentation
