/*
 * Formats R text and returns it only when the input parses without errors and any changed output
 * passes `verify_output_text`; each failure comes back as a `VerifyError`, never as partial text.
 */
#include "src/formatter/check/output_check.hpp"

#include "orvex-formatter/formatter/format.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter::check {

std::expected<std::string, VerifyError>
format_for_rewrite(std::string_view text, const FormatOptions &options, bool roxygen_markdown) {
  return format_for_rewrite(SharedText(text), options, roxygen_markdown);
}

std::expected<std::string, VerifyError>
format_for_rewrite(const SharedText &source, const FormatOptions &options, bool roxygen_markdown) {
  const std::string_view text = source.view();
  const parser::core::ParseOptions parse_options{roxygen_markdown};
  cst::ParseResult input = parser::core::parse(source, parse_options);
  if (!input.ok()) {
    return std::unexpected(VerifyError{VerifyError::Format{parse_failure(text, input.errors)}});
  }
  FormatResult<std::string> formatted = format_tree(input.root(), options, text);
  if (!formatted) {
    return std::unexpected(VerifyError{VerifyError::Format{std::move(formatted.error())}});
  }
  // Unchanged text is the input that has just parsed without errors, so it returns before the cost
  // of a second parse.
  if (*formatted == text) {
    return std::move(*formatted);
  }
  // The check takes over the input's tree, so this must stay after `format_tree`, which still
  // reads it.
  std::expected<cst::ParseResult, VerifyError> output =
      verify_output_text(std::move(input), text, *formatted, parse_options);
  if (!output) {
    return std::unexpected(std::move(output.error()));
  }
  return std::move(*formatted);
}

} // namespace orvex::formatter::check
