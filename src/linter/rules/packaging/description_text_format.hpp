// The parts of the `description-text-format` rule (which checks the prose
// of a package's `Description` field against R's sentence-level and CRAN's
// lexical conventions) that other files use; the rule itself is declared by
// its factory in src/linter/rule_factories.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

/// `text` with every tab and line feed replaced by one space (offsets keep).
std::string newlines_to_spaces(std::string_view text);

/// True when `text` begins with `phrase`, ASCII letters compared without
/// case and every other byte exactly; with `whole_word`, the phrase must
/// also end the text or be followed by a character that is not a Unicode
/// letter or digit nor `_`. A phrase ending inside a character of `text`
/// does not match.
bool starts_with_phrase(std::string_view text, std::string_view phrase, bool whole_word);

/// True when `offset` is 0 or the character before it is neither a Unicode
/// letter or digit nor `.` nor `_`.
bool is_boundary_before(std::string_view text, std::size_t offset);

} // namespace orvex::linter::rules::packaging
