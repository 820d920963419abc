// The parts of the DESCRIPTION rules about which fields a file declares and
// how they are spelt (`description-missing-field`,
// `description-duplicate-field`, `description-unknown-field`) that other
// files use; the rules themselves are declared by their factories in
// src/linter/rule_factories.hpp.
#pragma once

#include <string_view>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

/// True when the names are exactly one edit apart (one character changed,
/// inserted or removed), compared as Unicode scalar values.
bool compare_field_names(std::string_view name, std::string_view known);

} // namespace orvex::linter::rules::packaging
