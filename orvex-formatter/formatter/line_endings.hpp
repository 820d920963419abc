// The line ending of formatted text.
//
// The printer writes "\n" for every line break of the layout. Some bytes of
// the output, though, are copied from the source and must stay exactly as
// written: string literals and quoted names (a "\r\n" inside a string is
// part of its value), the statements that format directives keep, and
// roxygen blocks copied as written. Converting the line endings therefore
// touches only the line breaks outside those kept runs.
//
// The kept runs reach the output in source order (the layout moves
// comments, never code), so they are found in the printed text by a
// forward search each; the line breaks between them are the layout's. A
// text search alone can match too early, where the layout's own line break
// spells the run's (`#' a'` and a line break, then `'`, spell the string
// `'\n'`), so a match counts only where a token starts outside roxygen text
// and as many multi-line strings and quoted names lie before it as before
// the run in the source.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/tree.hpp"

namespace orvex::formatter {

/// A source text that the output copies byte for byte.
struct KeptRun {
  std::string_view text;
  /// The `STRING` and `IDENT` tokens holding a line break that lie between
  /// the start of the formatted text and the run: the same number lie before
  /// the run in the output, which copies them all in source order.
  std::size_t multi_line_tokens_before = 0;
};

/// The source texts under `root` that the output copies byte for byte and
/// that hold a line break, in source order, none inside another: multi-line
/// `STRING` and quoted `IDENT` tokens, roxygen blocks when roxygen
/// formatting is off (`roxygen_copied`; a formatted block's line ends are
/// the layout's, whatever its text), and the regions of format directives
/// (the comment of `ignored_directive` is an ordinary comment). Only runs
/// that overlap `within` are returned.
std::vector<KeptRun> kept_source_runs(cst::CstNode root, cst::TextSpan within,
                                      std::optional<cst::TextSpan> ignored_directive,
                                      bool roxygen_copied);

/// The source under `root` from its first line break on, skipping those
/// inside string literals and quoted names, which belong to the value and
/// end no line: the text that `printer::resolve_line_ending` reads for
/// `Auto`. In `'a\nb'\r` the lone "\r" is the first line end, so output and
/// input alike are written with "\r". Empty when no line ends.
std::string_view from_first_line_end(cst::CstNode root);

/// `printed` with each line break outside the kept runs ("\n", or "\r\n"
/// where a comment kept the "\r" of its source line) written as `newline`;
/// the kept runs stay byte for byte.
std::string convert_layout_line_endings(std::string_view printed, std::string_view newline,
                                        std::span<const KeptRun> kept_runs);

} // namespace orvex::formatter
