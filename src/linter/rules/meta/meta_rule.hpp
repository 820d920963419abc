// What the rules over a file's suppression directives share: their
// metadata base and the words of the directive grammar that their
// messages quote.
#pragma once

#include <string_view>
#include <vector>

#include "src/linter/rule.hpp"
#include "src/linter/rule_metadata.hpp"
#include "src/linter/suppression/suppressions.hpp"

namespace orvex::linter::rules::meta {

/// A meta rule: fixed metadata, its own checks.
using MetaRule = RuleWithMetadata<Rule>;

/// "orvex", "orvex-format" or "orvex-lint".
std::string_view prefix_of(suppression::DirectiveScope scope) noexcept;

/// "skip", "off", "on" or "skip-file".
std::string_view verb_of(suppression::DirectiveAction action) noexcept;

} // namespace orvex::linter::rules::meta
