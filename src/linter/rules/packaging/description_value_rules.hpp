// The DESCRIPTION rules that check one field's value against what R and
// CRAN accept: `description-malformed-name` and
// `description-malformed-version`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

std::unique_ptr<DescriptionRule> make_description_malformed_name_rule();
std::unique_ptr<DescriptionRule> make_description_malformed_version_rule();

} // namespace orvex::linter::rules::packaging
