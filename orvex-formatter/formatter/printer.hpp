// The printer: one layout tree to text at a line width.
//
// It decides for every group whether it prints on one line, picks a
// candidate for every conditional group, writes each line's indentation
// lazily (a line that stays empty gets no spaces), and at the end aligns the
// trailing comments of consecutive lines. Its output depends only on its
// arguments, so the rules may print partial layouts to compare them.
//
// Widths and columns count characters (Unicode scalar values); a tab is one
// character. A line fits when its last character ends at or before the line
// width. The only line break written is "\n"; the final line break and the
// line ending of a file are the callers' concern.
//
// Printing runs on one explicit command stack, and the measures on stacks of
// their own, so a layout nested arbitrarily deep prints on a small thread
// stack. Conditional groups are decided once per node and starting position
// and the decision is reused, so nested conditional groups cost time linear
// in their number instead of exponential in their depth.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "orvex-formatter/formatter/ir.hpp"
#include "orvex-formatter/formatter/options.hpp"

namespace orvex::formatter::printer {

/// In flat mode a `Line` prints as a space and a `SoftLine` as nothing; in
/// break mode both end the line.
enum class PrintMode : std::uint8_t { Flat, Break };

/// A width no line passes.
inline constexpr std::uint64_t kUnlimitedWidth = std::numeric_limits<std::uint64_t>::max();

/// Prints `root`. The first line starts at `initial_column` and gets no
/// indentation from the printer (the caller's text already fills those
/// columns); lines that break inside the root start at `initial_indent`
/// plus the indentation of the `Indent` nodes around them. Every layout
/// prints: there is no error. A trailing comment is always the last thing on
/// its line: when anything but a line break would follow it, the line is
/// broken first (at the indentation of what follows), and a flat `Line`
/// right after it becomes that line break. `reserve_bytes` is room reserved
/// for the output at once: a file's layout prints megabytes, and reserving
/// about the source's size spares the copies of a growing text.
std::string print(Ir root, std::uint64_t line_width, std::uint64_t indent_width,
                  std::uint64_t initial_indent, std::uint64_t initial_column,
                  PrintMode initial_mode, std::size_t reserve_bytes = 0);

/// Whether `node`, everything flat, fits between `column` and the line
/// width. In first-line mode the measure succeeds at the first forced line
/// break (a `HardLine`, `BlankLine` or multi-line `Verbatim`); with
/// `allow_overlong` also, a first text wider than the room left that is at
/// least as wide as the whole line width ends it with success. Raw text and
/// a `should_break` group fail; trailing comments count toward no width.
/// A `Verbatim` spanning lines without the multi-line flag (a string) counts
/// its first line, then the measure goes on from its last line's width: the
/// lines between are not measured. In first-line mode its first line break
/// ends the measure with success.
bool fits(std::uint64_t line_width, std::uint64_t column, Ir node, bool first_line_mode,
          bool allow_overlong);

/// The candidate a conditional group prints and its mode.
struct ConditionalChoice {
  Ir candidate;
  PrintMode mode;
};

/// The first candidate whose first line fits from `column`, to print flat;
/// when none does, the last one, to print in break mode. (Printing, the
/// candidate's line also leaves room for what follows the group on it; here
/// nothing follows.) An empty list is a broken invariant
/// ("Ir::ConditionalGroup builder rejects empty candidate lists").
ConditionalChoice choose_conditional_group(std::uint64_t line_width, std::uint64_t column,
                                           IrList candidates);

/// The line break of a formatted file: "\r\n" for `Crlf`, "\n" for `Lf`,
/// the platform's own for `Native` ("\r\n" on Windows, "\n" elsewhere);
/// `Auto` gives "\r" when a lone "\r" (one no "\n" follows) comes before the
/// first "\n" of `source`, "\r\n" when that "\n" follows a "\r", else "\n"
/// (also when `source` holds no line break).
std::string_view resolve_line_ending(LineEnding line_ending, std::string_view source);

} // namespace orvex::formatter::printer
