// Formatting of R package `DESCRIPTION` files into one canonical layout: the
// fields in a fixed order, filled text, one list entry a line, R-valued
// fields run through the R formatter, every continuation line indented by
// four spaces, no blank lines, and the chosen line ending.
//
// The command line and the language server call `format_description` for
// files named `DESCRIPTION`; it is a pure function of the text and options.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex-formatter/formatter/options.hpp"
#include "orvex-parser/dcf/unformatted_reason.hpp"

namespace orvex::formatter::description {

/// Why a `DESCRIPTION` file was not formatted. `to_string` gives its
/// display text.
struct DescriptionFormatError {
  /// "input contains {count} DCF diagnostic(s); formatter only supports parseable input"
  struct DcfDiagnostics {
    std::uint64_t count = 0;
    friend bool operator==(const DcfDiagnostics &, const DcfDiagnostics &) = default;
  };
  /// "left unformatted: {reason}"
  struct LeftUnformatted {
    dcf::UnformattedReason reason;
    friend bool operator==(const LeftUnformatted &, const LeftUnformatted &) = default;
  };

  std::variant<DcfDiagnostics, LeftUnformatted> value;

  friend bool operator==(const DescriptionFormatError &, const DescriptionFormatError &) = default;
};

/// The display text of an error, e.g. "left unformatted: duplicate field Title".
std::string to_string(const DescriptionFormatError &error);

/// Formats the text of one `DESCRIPTION` file. In this order: a text that
/// starts with a byte order mark is left unformatted; DCF diagnostics fail
/// with their count; a `# orvex skip-file` or `# orvex-format skip-file`
/// comment line anywhere returns the text unchanged, byte for byte; a file
/// the plan cannot lay out (several records, a duplicate field, white space
/// before a colon, a declared encoding other than UTF-8 or ASCII, a malformed
/// line) is left unformatted with the reason. An empty text, or one of blank
/// lines only, gives the empty text. An `Authors@R` or `Roxygen` value the R
/// formatter cannot format keeps its lines and is no error.
std::expected<std::string, DescriptionFormatError> format_description(std::string_view text,
                                                                      const FormatOptions &options);

/// The output lines of a field whose value lines stay as written: "{name}:"
/// when `lines` is empty or its first element is, else "{name}: {first}";
/// every further element on a line of its own behind four spaces.
std::vector<std::string> render_field_lines(std::string_view name,
                                            const std::vector<std::string> &lines);

/// The pieces of `text` between occurrences of `separator`, in order: a
/// separator at the end yields a final empty piece, and the empty text one
/// empty piece.
std::vector<std::string> split_to_strings(std::string_view text, char separator);

} // namespace orvex::formatter::description
