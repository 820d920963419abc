// The parts of the `roxygen2-compat` rule (which flags roxygen syntax that the roxygen2 version the
// project targets reads differently) that other files use; the rule itself is declared by its
// factory in src/linter/rule_factories.hpp.
#pragma once

#include <string_view>

#include "orvex-parser/ast/roxygen.hpp"
#include "src/linter/rule.hpp"

namespace orvex::linter::rules::documentation {

/// From the start of the tag's `@` to the end of its name; the whole tag
/// without either.
cst::TextSpan tag_name_range(const ast::RoxygenTag &tag);

} // namespace orvex::linter::rules::documentation
