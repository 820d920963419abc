// Verification of formatted R output: the full check of `format --verify`
// (the output parses cleanly, keeps the input's syntax and ordinary
// comments, and formats to itself), and the cheaper check the writing mode
// makes before it replaces a file (the first two of those: the output is
// parsed once and compared with the input's tree; no second formatting).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-formatter/formatter/options.hpp"
#include "orvex-formatter/formatter/verify.hpp"
#include "orvex-parser/cst/parse_result.hpp"

namespace orvex::formatter::check {

/// Formats `text` as R and verifies the output fully; the formatted text, or
/// the verification error's display text.
std::expected<std::string, std::string> format_and_verify_output(std::string_view text,
                                                                 const FormatOptions &options,
                                                                 bool roxygen_markdown);

/// The first way `output` (the formatting of the tree `input`) fails to be
/// a safe replacement: it does not parse cleanly (`Reformat`), its syntax
/// differs (`SyntaxChanged`) or its ordinary comments differ
/// (`CommentsChanged`); none when it is safe.
std::optional<VerifyError> check_rewrite(const cst::ParseResult &input, std::string_view output,
                                         bool roxygen_markdown);

/// Formats R `text` for the writing mode: parse, format and, when the text
/// changes, `check_rewrite` the output. The formatted text, or the error
/// (`VerifyError::Format` when the formatter itself failed, with the
/// formatter's own message as display text).
std::expected<std::string, VerifyError>
format_for_rewrite(std::string_view text, const FormatOptions &options, bool roxygen_markdown);

} // namespace orvex::formatter::check
