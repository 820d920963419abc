// Display texts of formatter errors.
#include "orvex-formatter/formatter/options.hpp"

#include <fmt/format.h>

namespace orvex::formatter {

std::string format_error_display(const FormatError &error) {
  struct Display {
    std::string operator()(const FormatError::ParseDiagnostics &e) const {
      return fmt::format(
          "input contains {} parser diagnostic(s); formatter only supports parseable input",
          e.count);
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
