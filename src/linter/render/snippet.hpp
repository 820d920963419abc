// The annotated source snippet of the `pretty` lint output: a titled report
// showing a few lines of a file with one range underlined and labelled.
//
// The layout, for a warning over `browser()` on line 2:
//
//   warning: browser
//    --> R/a.R:2:3
//     |
//   1 | f <- function() {
//   2 |   browser()
//     |   ^^^^^^^^^ remove the call
//   3 | }
//     |
//
// A range over several lines is drawn with a bar in a side margin, from a
// caret under its first character to a caret under its last one:
//
//   2 |   foo(a,
//     |  _____^
//   3 | |     b)
//     | |______^ label
//
// Every text shown comes from the linted code, so all of it is written
// terminal-safe: control characters become visible escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvex::linter::render {

/// The level of a report's title; it picks the title word and the colour.
enum class Level : std::uint8_t { Error = 0, Warning = 1, Info = 2, Help = 3 };

/// "error", "warning", "info" or "help".
std::string_view level_word(Level level) noexcept;

/// The one annotated range of a snippet: bytes [start, end) of the snippet's
/// source and the label written after its underline. An empty range marks
/// the place between two characters with one caret.
struct Annotation {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string label;
};

/// A piece of a file: whole lines of source text (line feeds included), the
/// path it is labelled with and the number of its first line (1-based).
struct Snippet {
  std::string_view source;
  std::string path;
  std::uint64_t first_line = 1;
  /// Folds long stretches of lines that carry no caret into a `...` line.
  bool fold = true;
  Annotation annotation;
};

/// A title and the snippet it introduces.
struct Report {
  Level level = Level::Warning;
  std::string title;
  Snippet snippet;
};

class LineMemo;

struct RenderOptions {
  /// Source lines wider than this (gutter included) are cut around the
  /// annotation, the cut ends shown as `...`.
  std::size_t width = 140;
  /// Colours the output with ANSI escapes.
  bool colour = false;
  /// Kept across the reports of one text, so that reports over the same
  /// long line do not each scan it whole; none scans every time. The
  /// drawing is the same either way.
  LineMemo *memo = nullptr;
};

/// What the reports of one text learn of its long lines: the split of the
/// last snippet source and, for each line longer than a few terminal
/// widths, the shown column and character count at points along it. With
/// 100,000 findings on one 300 KB line, each report then scans a few hundred
/// bytes of it instead of all of it. The memo holds pointers into the
/// sources it saw, which must outlive it.
class LineMemo {
public:
  LineMemo();
  ~LineMemo();
  LineMemo(const LineMemo &) = delete;
  LineMemo &operator=(const LineMemo &) = delete;

  struct State;
  State &state() { return *state_; }

private:
  std::unique_ptr<State> state_;
};

/// The report drawn as lines of text, without a line feed after the last.
///
/// The location after `-->` is the annotation's start: its line, and its
/// column counted in characters (a byte that is not valid UTF-8 counts as one
/// character). A tab in the source is shown as four spaces; any other control
/// character, and any byte that is not valid UTF-8, is shown escaped, with the
/// underline kept under the characters it marks. A carriage return before a
/// line feed is part of the line break and not shown. Offsets past the end of
/// the source are taken as its end, and a reversed range as empty at its start.
/// Rendering never fails.
std::string render_report(const Report &report, const RenderOptions &options = {});

} // namespace orvex::linter::render
