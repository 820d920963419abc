// `description-encoding`: non-ASCII text in the fields R requires to be
// ASCII, and text R cannot read without an `Encoding` declaration.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

std::unique_ptr<DescriptionRule> make_description_encoding_rule();

} // namespace orvex::linter::rules::packaging
