// Format directive regions: the runs of statement lines that a
// `# orvex-format skip` or an `off` ... `on` pair keeps exactly as written.
//
// A directive acts only as a statement line of its own; after code on the
// same line or inside an expression it is an ordinary comment. Regions never
// leave the statement list they were found in: inside braces a directive acts
// on the lines of those braces only, and an unclosed `off` ends at the
// closing brace. The directive lines themselves are never part of a region;
// they are formatted as ordinary comment lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-formatter/formatter/engine.hpp"

namespace orvex::formatter {

/// One run of statement lines kept as written: the indices of its first and
/// last line in the list (both hold a significant element) and the byte range
/// of the file that is reprinted. `first_line <= last_line`, `start <= end`.
struct VerbatimRegion {
  std::size_t first_line = 0;
  std::size_t last_line = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  friend bool operator==(const VerbatimRegion &, const VerbatimRegion &) = default;
};

/// The regions of the first `n_lines` statement lines, in list order. The
/// comment whose span is `ignored_directive` is an ordinary comment.
std::vector<VerbatimRegion> find_verbatim_regions(std::span<const StatementLine> lines,
                                                  std::size_t n_lines,
                                                  std::optional<cst::TextSpan> ignored_directive);

/// When a region starts at line `line_idx`: an `Ir::RawText` of its source
/// text, indentation of its first line included, and its last line index.
std::optional<std::pair<Ir, std::size_t>>
verbatim_region_ir(IrArena &arena, std::span<const StatementLine> lines, std::size_t n_lines,
                   std::span<const VerbatimRegion> regions, std::size_t line_idx);

/// True when `comment_text` is a well-formed directive of the general or the
/// format tool, whatever its action; false for linter directives, malformed
/// ones and ordinary comments.
bool is_format_directive(std::string_view comment_text);

/// True when `comment_text` is a well-formed directive of the general or the
/// format tool whose action is `skip-file`.
bool is_skip_file_directive(std::string_view comment_text);

namespace directive {

/// Trims lines `[first, last]` to those from the first to the last that hold
/// a significant element and appends their region; nothing when `last <
/// first` or no line of the run holds one.
void push_verbatim_region(std::vector<VerbatimRegion> &regions,
                          std::span<const StatementLine> lines, std::size_t n_lines,
                          std::size_t first, std::size_t last);

} // namespace directive

} // namespace orvex::formatter
