// `blanket-suppression`, a rule over the file's suppression directives.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::meta {

std::unique_ptr<Rule> make_blanket_suppression_rule();

} // namespace orvex::linter::rules::meta
