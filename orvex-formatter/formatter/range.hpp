// Range formatting: the statements that a byte range of a file touches,
// formatted at the indentation of the block that holds them, as one
// replacement for the source they span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "orvex-formatter/formatter/directives.hpp"
#include "orvex-formatter/formatter/engine.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {

/// One replacement: `text` (in the options' line ending, without a final
/// line break) for the source bytes `[start, end)`.
struct RangeEdit {
  std::string text;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  friend bool operator==(const RangeEdit &, const RangeEdit &) = default;
};

/// Formats the statements of one statement list that `[start, end]` touches,
/// both ends counting. `start <= end`, both within the parsed text. A parse
/// with diagnostics gives `FormatError::ParseDiagnostics`, an `ERROR` token
/// anywhere `FormatError::Unsupported`; none (nothing to do) for a file with
/// a skip-file directive and for a range that touches no statement.
FormatResult<std::optional<RangeEdit>> format_range(const cst::ParseResult &parsed,
                                                    std::uint32_t start, std::uint32_t end,
                                                    const FormatOptions &options);

/// The same after parsing `text` with `parse_options`.
FormatResult<std::optional<RangeEdit>>
format_range(std::string_view text, std::uint32_t start, std::uint32_t end,
             const FormatOptions &options, const parser::core::ParseOptions &parse_options);

/// From the start of the line's first significant element to the end of its
/// last; none for a line without one.
std::optional<cst::TextSpan> line_significant_span(Elements line);

/// Whether line `index` carries a comment after code; false inside a
/// verbatim region and past the last line.
bool line_has_trailing_comment(std::span<const StatementLine> lines,
                               std::span<const VerbatimRegion> regions, std::size_t index);

/// The selection `[first, end)` widened over the neighbouring lines that end
/// in trailing comments, whose comments the printer aligns as one run.
std::pair<std::size_t, std::size_t> expand_range_over_comments(std::span<const StatementLine> lines,
                                                               std::size_t n_lines,
                                                               std::size_t first, std::size_t end);

} // namespace orvex::formatter
