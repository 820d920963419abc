// The text to delete so that a comment disappears cleanly.
#pragma once

#include <cstdint>
#include <string_view>

#include "orvex-parser/cst/text_span.hpp"

namespace orvex::linter::rules::matchers {

/// For a comment after code on its line: the blanks before it and the
/// comment, the line break kept. For a comment alone on its line: the whole
/// line with its line break (a line feed, or a carriage return and a line
/// feed).
cst::TextSpan comment_removal_span(std::string_view text, std::uint32_t comment_start,
                                   std::uint32_t comment_end) noexcept;

} // namespace orvex::linter::rules::matchers
