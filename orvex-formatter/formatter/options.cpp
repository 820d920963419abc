// Display texts of formatter errors.
#include "orvex-formatter/formatter/options.hpp"

#include <fmt/format.h>

#include "orvex-base/text_position.hpp"

namespace orvex::formatter {

// With no `errors`, `line` and `column` stay 0 and `message` stays empty, and
// `format_error_display` then prints only the count.
FormatError parse_failure(std::string_view text, const std::vector<cst::ParseError> &errors) {
  FormatError::ParseDiagnostics failure{.count = errors.size()};
  if (!errors.empty()) {
    // The span start is an offset into `text`, so `text` must be the same source that the parse
    // read.
    const LineColumn place = line_column_at(text, errors.front().span.start);
    failure.line = place.line;
    failure.column = place.column;
    failure.message = errors.front().message;
  }
  return failure;
}

std::string parse_diagnostics_summary(const FormatError::ParseDiagnostics &error) {
  // `count` is unsigned, so 0 - 1 would wrap to a huge number; a count of 0 or 1 gives 0, and 3
  // gives 2.
  const std::size_t more = error.count > 0 ? error.count - 1 : 0;
  if (more == 0) {
    return error.message;
  }
  return fmt::format("{} (and {} more error{})", error.message, more, more == 1 ? "" : "s");
}

std::string format_error_display(const FormatError &error) {
  // One overload per alternative of `FormatError::value`: an alternative added without one here
  // fails to compile at `std::visit`.
  struct Display {
    std::string operator()(const FormatError::ParseDiagnostics &e) const {
      // Real lines start at 1, so 0 can only mean an unknown place; this branch leaves out
      // `message`.
      if (e.line == 0) {
        return fmt::format("input does not parse ({} error{})", e.count, e.count == 1 ? "" : "s");
      }
      return fmt::format("input does not parse at line {}, column {}: {}", e.line, e.column,
                         parse_diagnostics_summary(e));
    }
    std::string operator()(const FormatError::Unsupported &e) const {
      // A kind number outside the known kinds is named as `ERROR`.
      const cst::CstKind kind = cst::kind_from_raw(cst::to_raw(e.kind));
      return fmt::format("unsupported construct for formatter: {} near {}", cst::kind_name(kind),
                         e.text);
    }
    std::string operator()(const FormatError::Ambiguous &e) const {
      return fmt::format("ambiguous construct for formatter ({}): {}", e.label, e.text);
    }
  };
  return std::visit(Display{}, error.value);
}

} // namespace orvex::formatter
