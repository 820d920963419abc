// One pass of fix application: the fixes of one file's findings turned into
// a new text. Pure: it reads no file and writes none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/linter/diagnostic.hpp"

namespace orvex::linter::fix {

struct FixResult {
  /// The new text; a copy of the input when nothing applied.
  std::string text;
  std::uint64_t applied = 0;
  /// The positions in the given list of the fixes applied, in text order.
  std::vector<std::size_t> applied_positions;
  /// Fixes that took part but were invalid (a reversed range, a range past
  /// the text, an offset inside a UTF-8 character) or overlapped one
  /// applied before them. Unsafe fixes left out are counted nowhere.
  std::uint64_t skipped = 0;
};

/// Applies the fixes that do not overlap, in order of their ranges (equal
/// ranges in the order given): a fix may begin exactly where the previous
/// one ends, and two insertions at one offset both apply, the first given
/// first. Unsafe fixes take part only with `allow_unsafe`.
FixResult apply_fixes(std::string_view text, std::span<const Fix *const> fixes, bool allow_unsafe);

} // namespace orvex::linter::fix
