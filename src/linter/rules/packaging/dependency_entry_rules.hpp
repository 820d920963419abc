// The DESCRIPTION rules over the entries of the dependency fields:
// `description-version-constraint` and
// `description-package-in-multiple-fields`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

std::unique_ptr<DescriptionRule> make_description_version_constraint_rule();
std::unique_ptr<DescriptionRule> make_description_package_in_multiple_fields_rule();

} // namespace orvex::linter::rules::packaging
