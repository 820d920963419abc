// What the rules over a file's suppression directives share: the words of
// the directive grammar that their messages quote.
#pragma once

#include <string_view>
#include <vector>

#include "src/linter/rule.hpp"
#include "src/linter/suppression/suppressions.hpp"

namespace orvex::linter::rules::meta {

/// "orvex", "orvex-format" or "orvex-lint".
std::string_view prefix_of(suppression::DirectiveScope scope) noexcept;

/// "skip", "off", "on" or "skip-file".
std::string_view verb_of(suppression::DirectiveAction action) noexcept;

} // namespace orvex::linter::rules::meta
