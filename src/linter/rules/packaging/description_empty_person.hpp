// `description-empty-person`: a `person()` in `Authors@R` that supplies
// nothing, which R drops without a word.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

std::unique_ptr<DescriptionRule> make_description_empty_person_rule();

} // namespace orvex::linter::rules::packaging
