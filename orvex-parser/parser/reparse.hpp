// Incremental reparse: after an edit, only the smallest region that the edit
// allows is lexed and parsed again, built as a tree of its own and spliced
// into a new tree that shares the unchanged text. Four regions are tried in
// order: the one token that holds the edit (a name, string, comment or run of
// blanks), the top-level roxygen block that strictly holds it, the innermost
// `{ }` block that strictly holds it, and the top-level statement that holds
// it. Whenever the result could differ from a
// full parse of the new text, the region is refused and the caller parses in
// full; a result, when there is one, equals that full parse (its errors
// sorted by start, then end).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/node_ptr.hpp"

namespace orvex::parser::reparse {

/// One replacement in a text: the bytes [start, end) of the old text become
/// `text` (empty for a deletion; start == end for an insertion). Valid for a
/// text of length L when start <= end <= L and both offsets lie on character
/// boundaries.
struct TextChange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;

  friend bool operator==(const TextChange &, const TextChange &) = default;
};

/// Applies `changes` in order (each relative to the text the ones before it
/// produced) to the parse `old_root`/`old_text`/`old_errors`. None when the
/// list is empty, when any step gives none, or when the last change does not
/// turn the intermediate text into exactly `new_text`.
std::optional<cst::ParseResult> reparse(cst::CstNode old_root, std::string_view old_text,
                                        std::span<const cst::ParseError> old_errors,
                                        std::span<const TextChange> changes,
                                        std::string_view new_text,
                                        const core::ParseOptions &options);

/// The parse of `old_text` with `change` applied, or none when the change is
/// not valid for `old_text`, when `old_root` is not the root of a tree of
/// `old_text`, or when no region can be reparsed with certainty.
std::optional<cst::ParseResult> reparse_change(cst::CstNode old_root, std::string_view old_text,
                                               std::span<const cst::ParseError> old_errors,
                                               const TextChange &change,
                                               const core::ParseOptions &options);

/// The one change that turns `old_text` into `new_text`: their common prefix
/// and suffix (not overlapping) stay, both cut back to character boundaries.
/// Equal texts give the empty change at their length.
TextChange single_change(std::string_view old_text, std::string_view new_text);

/// `text` with `change` applied; the change must be valid for `text`.
std::string apply_change(const TextChange &change, std::string_view text);

/// True when `change` is valid for `old_text` and applying it gives exactly
/// `new_text`.
bool change_maps_texts(const TextChange &change, std::string_view old_text,
                       std::string_view new_text);

/// True when applying `changes` in order to `old_text` gives exactly
/// `new_text`; with no changes, when the texts are equal.
bool changes_reproduce_text(std::string_view old_text, std::span<const TextChange> changes,
                            std::string_view new_text);

} // namespace orvex::parser::reparse
