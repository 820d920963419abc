// The parts of the `misnamed-suppression` rule (which flags a directive that names a rule orvex
// does not ship, or a comment that starts like a directive and does not parse as one) that other
// files use; the rule itself is declared by its factory in src/linter/rule_factories.hpp.
#pragma once

#include <optional>
#include <string_view>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::meta {

/// The one shipped rule id nearest to a misspelt `word` (Levenshtein over
/// characters, at most 1 edit for words below 6 characters and 2 from 6 on);
/// none when no id is that near or two are equally near.
std::optional<std::string_view> nearest_rule_id(std::string_view word);

} // namespace orvex::linter::rules::meta
