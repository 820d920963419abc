// The formatter's public entry points: what the program, the tests and the
// benchmarks call to format R source.
//
// `format_source` and `format_tree` turn R source into formatted source. The
// machinery behind them (statement lines, slots, trailing comments) is the
// engine's (`engine.hpp`) and stays inside the formatter. Every function is a
// pure function of its arguments and returns its result or the first
// `FormatError`; no partial output is returned.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-formatter/formatter/options.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {

using cst::CstNode;

namespace detail {

/// About how many layout nodes a file's layout holds at once: a piece of
/// several megabytes, so that a large file lays out and prints in pieces.
inline constexpr std::size_t kLayoutPieceNodes = std::size_t{1} << 18;

/// The printed layout of the file under `root`, laid out and printed
/// `piece_nodes` layout nodes at a time (0: at once), before line endings
/// and the final line break are settled. Every piece size prints the same
/// text; `format_tree` uses `kLayoutPieceNodes`.
FormatResult<std::string> print_layout(CstNode root, const FormatOptions &options,
                                       std::optional<cst::TextSpan> ignored_directive,
                                       std::size_t piece_nodes);

} // namespace detail

/// Parses `text` and formats the whole file; parse diagnostics give
/// `FormatError::ParseDiagnostics`.
FormatResult<std::string> format_source(std::string_view text, const FormatOptions &options,
                                        const parser::core::ParseOptions &parse_options);

/// Formats a tree the caller parsed from `source`. With `ignored_directive`,
/// the comment of exactly that span is an ordinary comment.
FormatResult<std::string> format_tree(CstNode root, const FormatOptions &options,
                                      std::string_view source,
                                      std::optional<cst::TextSpan> ignored_directive = {});

/// The formatted text and the spans of the format directive comments whose
/// removal would not change it, in source order.
FormatResult<std::pair<std::string, std::vector<cst::TextSpan>>>
format_and_find_unused_directives(std::string_view text, const FormatOptions &options,
                                  const parser::core::ParseOptions &parse_options);
/// The same for a tree the caller parsed from `source`, which it may go on
/// using (the output check compares with it).
FormatResult<std::pair<std::string, std::vector<cst::TextSpan>>>
format_tree_and_find_unused_directives(CstNode root, const FormatOptions &options,
                                       std::string_view source);

/// True when the file is to be left as written (a skip-file directive), false
/// to format it; an `ERROR` token anywhere gives `FormatError::Unsupported`.
FormatResult<bool> preflight_check(CstNode root, std::optional<cst::TextSpan> ignored_directive);

/// `text` with every "\r\n" turned into "\n" and then, when `newline` is
/// "\r\n", every "\n" into "\r\n".
std::string apply_line_ending(std::string_view text, std::string_view newline);

} // namespace orvex::formatter
