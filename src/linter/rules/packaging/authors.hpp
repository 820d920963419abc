// `description-authors-at-r`: an `Authors@R` field R will not read the way
// its author meant it, and `Authors@R` content written under `Author`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

std::unique_ptr<DescriptionRule> make_description_authors_at_r_rule();

} // namespace orvex::linter::rules::packaging
