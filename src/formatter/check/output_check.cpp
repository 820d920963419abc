#include "src/formatter/check/output_check.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "orvex-formatter/formatter/format.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter::check {

namespace {

std::string event_or_end(const std::vector<SyntaxEvent> &events, std::size_t index) {
  return index < events.size() ? syntax_event_display(events[index]) : "<end of tree>";
}

std::string comment_or_end(const std::vector<std::string> &comments, std::size_t index) {
  return index < comments.size() ? fmt::format("{:?}", comments[index]) : "<no comment>";
}

// The index of the first difference of two lists compared by `same`, or
// none when they are equal.
template <typename T, typename Same>
std::optional<std::size_t> first_difference(const std::vector<T> &a, const std::vector<T> &b,
                                            Same same) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t index = 0;
  while (index < common && same(a[index], b[index])) {
    ++index;
  }
  if (index == common && a.size() == b.size()) {
    return std::nullopt;
  }
  return index;
}

} // namespace

std::optional<VerifyError> check_rewrite(const cst::ParseResult &input, std::string_view output,
                                         bool roxygen_markdown) {
  const cst::ParseResult reparsed =
      parser::core::parse(output, parser::core::ParseOptions{roxygen_markdown});
  if (!reparsed.ok()) {
    return VerifyError{VerifyError::Reformat{parse_failure(output, reparsed.errors)}};
  }
  const std::vector<SyntaxEvent> before = syntax_events(input.root());
  const std::vector<SyntaxEvent> after = syntax_events(reparsed.root());
  if (const auto index =
          first_difference(before, after, [](const SyntaxEvent &a, const SyntaxEvent &b) {
            return a.same_syntax(b);
          })) {
    return VerifyError{VerifyError::SyntaxChanged{fmt::format("event {}: input {}, formatted {}",
                                                              *index, event_or_end(before, *index),
                                                              event_or_end(after, *index))}};
  }
  const std::vector<std::string> comments_before = collect_ordinary_comments(input.root());
  const std::vector<std::string> comments_after = collect_ordinary_comments(reparsed.root());
  if (const auto index =
          first_difference(comments_before, comments_after,
                           [](const std::string &a, const std::string &b) { return a == b; })) {
    return VerifyError{VerifyError::CommentsChanged{fmt::format(
        "comment {}: input {}, formatted {}", *index, comment_or_end(comments_before, *index),
        comment_or_end(comments_after, *index))}};
  }
  return std::nullopt;
}

std::expected<std::string, VerifyError>
format_for_rewrite(std::string_view text, const FormatOptions &options, bool roxygen_markdown) {
  const cst::ParseResult input =
      parser::core::parse(text, parser::core::ParseOptions{roxygen_markdown});
  if (!input.ok()) {
    return std::unexpected(VerifyError{VerifyError::Format{parse_failure(text, input.errors)}});
  }
  FormatResult<std::string> formatted = format_tree(input.root(), options, text);
  if (!formatted) {
    return std::unexpected(VerifyError{VerifyError::Format{std::move(formatted.error())}});
  }
  if (*formatted != text) {
    if (std::optional<VerifyError> unsafe = check_rewrite(input, *formatted, roxygen_markdown)) {
      return std::unexpected(std::move(*unsafe));
    }
  }
  return std::move(*formatted);
}

} // namespace orvex::formatter::check
