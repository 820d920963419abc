// The check the writing mode makes before it replaces a file, and that
// `format --check` makes before it reports a diff: the output parses cleanly
// and keeps the input's syntax, ordinary comments and roxygen prose (the
// checks of `format --verify` but the last, whose full form is the
// formatter's `format_and_verify`; the output is parsed once and compared
// with the input's tree, with no second formatting).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "orvex-base/shared_text.hpp"
#include "orvex-formatter/formatter/options.hpp"
#include "orvex-formatter/formatter/verify.hpp"

namespace orvex::formatter::check {

/// Formats R `text` for the writing mode: parse, format and, when the text
/// changes, check the output with `verify_output_text` (it parses cleanly,
/// and keeps the syntax, the ordinary comments and the roxygen prose). The formatted text, or the
/// error
/// (`VerifyError::Format` when the formatter itself failed, with the
/// formatter's own message as display text).
std::expected<std::string, VerifyError>
format_for_rewrite(std::string_view text, const FormatOptions &options, bool roxygen_markdown);
/// The same over a text already held as the tree will hold it, without a copy.
std::expected<std::string, VerifyError>
format_for_rewrite(const SharedText &text, const FormatOptions &options, bool roxygen_markdown);

} // namespace orvex::formatter::check
