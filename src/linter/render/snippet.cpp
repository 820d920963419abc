#include "src/linter/render/snippet.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "orvex-base/terminal_text.hpp"
#include "orvex-base/utf8.hpp"

namespace orvex::linter::render {

std::string_view level_word(Level level) noexcept {
  switch (level) {
  case Level::Error:
    return "error";
  case Level::Warning:
    return "warning";
  case Level::Info:
    return "info";
  case Level::Help:
    return "help";
  }
  return "warning";
}

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kGutterStyle = "\x1b[1;34m";
constexpr std::string_view kEllipsis = "...";
constexpr std::size_t kTabWidth = 4;
// A stretch of more than this many lines without a caret is folded; shorter
// ones are shown whole, since a `...` line would hide next to nothing.
constexpr std::size_t kMaxUnfolded = 4;
// The lines of a folded stretch kept next to each line with a caret.
constexpr std::size_t kFoldContext = 1;
// The columns kept before the annotation when a long line is cut.
constexpr std::uint64_t kCutContext = 16;

std::string_view level_style(Level level) {
  switch (level) {
  case Level::Error:
    return "\x1b[1;31m";
  case Level::Warning:
    return "\x1b[1;33m";
  case Level::Info:
    return "\x1b[1;32m";
  case Level::Help:
    return "\x1b[1;36m";
  }
  return "\x1b[1;33m";
}

// One line of the source: [start, content_end) is its text, [content_end,
// end) its line break (a line feed, or a carriage return and a line feed).
struct SourceLine {
  std::uint64_t start = 0;
  std::uint64_t content_end = 0;
  std::uint64_t end = 0;
};

// The lines of `source`. The empty piece after a final line feed (or the
// empty source) is a line only when `keep_empty_last` is set: it is shown
// only when the annotation starts there.
std::vector<SourceLine> split_lines(std::string_view source, bool keep_empty_last) {
  std::vector<SourceLine> lines;
  std::uint64_t position = 0;
  while (position < source.size()) {
    const std::size_t line_feed = source.find('\n', position);
    if (line_feed == std::string_view::npos) {
      lines.push_back({position, source.size(), source.size()});
      position = source.size();
      break;
    }
    std::uint64_t content_end = line_feed;
    if (content_end > position && source[content_end - 1] == '\r') {
      --content_end;
    }
    lines.push_back({position, content_end, line_feed + 1});
    position = line_feed + 1;
  }
  if (keep_empty_last && (source.empty() || source.back() == '\n')) {
    lines.push_back({source.size(), source.size(), source.size()});
  }
  return lines;
}

// The line holding `offset`; a line feed belongs to the line it ends, and an
// offset past every line to the last line.
std::size_t line_of(const std::vector<SourceLine> &lines, std::uint64_t offset) {
  const auto found = std::upper_bound(
      lines.begin(), lines.end(), offset,
      [](std::uint64_t value, const SourceLine &line) { return value < line.end; });
  if (found == lines.end()) {
    return lines.size() - 1;
  }
  return static_cast<std::size_t>(found - lines.begin());
}

// Where a scan of a line may start: a character boundary of the line, the
// shown column there and the characters before it.
struct LinePoint {
  std::uint64_t position = 0;
  std::uint64_t column = 0;
  std::uint64_t chars = 0;
};

// A long line's points, one about every `kPointStride` bytes, their
// positions counted from the line's start (a line is seen in the windows of
// several findings, each starting elsewhere), and its whole shown width.
struct LinePoints {
  std::vector<LinePoint> points;
  std::uint64_t width = 0;
};

// Lines at least this long get points: shorter ones cost less to scan than
// to look up. 4 × 140 columns.
constexpr std::uint64_t kLongLine = 560;
constexpr std::uint64_t kPointStride = 256;

} // namespace

struct LineMemo::State {
  // The last source split, and whether its empty last piece was kept.
  const char *split_data = nullptr;
  std::size_t split_size = 0;
  bool split_keep_empty = false;
  std::vector<SourceLine> split;
  // By the address of a long line's first byte and its length.
  std::unordered_map<const char *, std::pair<std::uint64_t, LinePoints>> lines;
};

LineMemo::LineMemo() : state_(std::make_unique<State>()) {}
LineMemo::~LineMemo() = default;

namespace {

// The byte length of the character at the start of `text`: a well-formed
// sequence, or a single byte that is not one.
std::size_t char_length(std::string_view text) {
  if (static_cast<unsigned char>(text[0]) < 0x80) {
    return 1;
  }
  const std::optional<utf8::Decoded> decoded = utf8::decode(text);
  return decoded ? decoded->length : 1;
}

// The number of characters of `text`, each byte that is not valid UTF-8
// counting as one.
std::uint64_t count_chars(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t index = 0; index < text.size(); index += char_length(text.substr(index))) {
    ++count;
  }
  return count;
}

// `text` cut after `limit` characters, with `...` in place of the rest: a
// message that quotes a 20 MB name stays a line a terminal can show.
std::string cut_text(std::string_view text, std::uint64_t limit) {
  std::size_t index = 0;
  for (std::uint64_t count = 0; index < text.size() && count < limit; ++count) {
    index += char_length(text.substr(index));
  }
  if (index >= text.size()) {
    return std::string(text);
  }
  return std::string(text.substr(0, index)) + std::string(kEllipsis);
}

// The characters of a line as shown: `visit(end, column, width, text)` is
// called for each, in order, with the end of its source bytes, the
// columns [column, column + width) it takes and the text written for it,
// until `visit` returns false. A tab becomes spaces; a control character, a
// bidirectional control or a byte that is not valid UTF-8 becomes an escape
// of ASCII characters, one column each; any other character is written as
// itself in the columns a terminal gives it (two for a wide character, none
// for a combining mark). Nothing is stored per character, so a long line
// costs only its scan.
template <typename Visit>
void for_each_shown_char(std::string_view source, const SourceLine &line, LinePoint from,
                         Visit visit) {
  static constexpr std::string_view kTabSpaces = "    ";
  static_assert(kTabSpaces.size() == kTabWidth);
  std::string escaped;
  std::uint64_t column = from.column;
  std::uint64_t position = from.position;
  while (position < line.content_end) {
    const std::string_view rest = source.substr(position, line.content_end - position);
    const auto lead = static_cast<unsigned char>(rest[0]);
    std::string_view character = rest.substr(0, 1);
    bool needs_escape = false;
    if (lead == '\t') {
      if (!visit(position + 1, column, kTabWidth, kTabSpaces)) {
        return;
      }
      column += kTabWidth;
      ++position;
      continue;
    }
    int columns = 1;
    if (lead < 0x80) {
      needs_escape = lead < 0x20 || lead == 0x7F;
    } else if (const std::optional<utf8::Decoded> decoded = utf8::decode(rest)) {
      character = rest.substr(0, decoded->length);
      const char32_t scalar = decoded->scalar;
      // The C1 controls, and the bidirectional embeddings, overrides and
      // isolates, which would reorder the rest of the line on the screen.
      needs_escape = scalar <= 0x9F || (scalar >= 0x202A && scalar <= 0x202E) ||
                     (scalar >= 0x2066 && scalar <= 0x2069);
      columns = terminal_columns(scalar);
    } else {
      needs_escape = true;
    }
    std::string_view shown = character;
    if (needs_escape) {
      escaped = escape_for_terminal(character);
      shown = escaped;
    }
    const std::uint64_t width = needs_escape ? shown.size() : static_cast<std::uint64_t>(columns);
    if (!visit(position + character.size(), column, width, shown)) {
      return;
    }
    column += width;
    position += character.size();
  }
}

template <typename Visit>
void for_each_shown_char(std::string_view source, const SourceLine &line, Visit visit) {
  for_each_shown_char(source, line, LinePoint{line.start, 0, 0}, visit);
}

// The points of `line` when it is long and a memo is given, made on first
// use; else none.
const LinePoints *points_of(LineMemo *memo, std::string_view source, const SourceLine &line) {
  const std::uint64_t length = line.content_end - line.start;
  if (memo == nullptr || length < kLongLine) {
    return nullptr;
  }
  auto &lines = memo->state().lines;
  const char *key = source.data() + line.start;
  if (const auto found = lines.find(key); found != lines.end() && found->second.first == length) {
    return &found->second.second;
  }
  LinePoints made;
  LinePoint last{0, 0, 0};
  made.points.push_back(last);
  std::uint64_t chars = 0;
  for_each_shown_char(
      source, line,
      [&](std::uint64_t end, std::uint64_t column, std::uint64_t w, std::string_view) {
        ++chars;
        made.width = column + w;
        if (end - line.start - last.position >= kPointStride) {
          last = LinePoint{end - line.start, column + w, chars};
          made.points.push_back(last);
        }
        return true;
      });
  auto &slot = lines[key];
  slot = {length, std::move(made)};
  return &slot.second;
}

// The last point at or before byte `offset`.
LinePoint point_before_offset(const LinePoints *points, const SourceLine &line,
                              std::uint64_t offset) {
  if (points == nullptr) {
    return LinePoint{line.start, 0, 0};
  }
  const std::uint64_t in_line = offset - std::min(offset, line.start);
  const auto after = std::upper_bound(
      points->points.begin(), points->points.end(), in_line,
      [](std::uint64_t value, const LinePoint &point) { return value < point.position; });
  const LinePoint &point = *(after - 1);
  return LinePoint{line.start + point.position, point.column, point.chars};
}

// The last point strictly left of shown column `column` (or the line's
// start): every character before it ends at or before that column.
LinePoint point_before_column(const LinePoints *points, const SourceLine &line,
                              std::uint64_t column) {
  if (points == nullptr) {
    return LinePoint{line.start, 0, 0};
  }
  const auto at_or_after = std::lower_bound(
      points->points.begin(), points->points.end(), column,
      [](const LinePoint &point, std::uint64_t value) { return point.column < value; });
  const LinePoint &point =
      at_or_after == points->points.begin() ? points->points.front() : *(at_or_after - 1);
  return LinePoint{line.start + point.position, point.column, point.chars};
}

std::uint64_t shown_width(std::string_view source, const SourceLine &line,
                          const LinePoints *points) {
  if (points != nullptr) {
    return points->width;
  }
  std::uint64_t width = 0;
  for_each_shown_char(source, line,
                      [&](std::uint64_t, std::uint64_t column, std::uint64_t w, std::string_view) {
                        width = column + w;
                        return true;
                      });
  return width;
}

// The columns where the character holding `offset` starts and ends. An offset
// in the line break is at the end of the line and takes one column there.
struct CharColumns {
  std::uint64_t at = 0;
  std::uint64_t after = 0;
};

CharColumns columns_of(std::string_view source, const SourceLine &line, std::uint64_t offset,
                       const LinePoints *points) {
  const LinePoint from = point_before_offset(points, line, offset);
  std::uint64_t width = from.column;
  std::optional<CharColumns> found;
  for_each_shown_char(
      source, line, from,
      [&](std::uint64_t end, std::uint64_t column, std::uint64_t w, std::string_view) {
        if (offset < end) {
          found = CharColumns{column, column + w};
          return false;
        }
        width = column + w;
        return true;
      });
  return found ? *found : CharColumns{width, width + 1};
}

// A row of the drawing: a source line, or the `...` of a folded stretch.
struct Row {
  bool fold = false;
  std::size_t line = 0;
};

std::vector<Row> rows_to_show(std::size_t n_lines, std::size_t first, std::size_t last, bool fold) {
  std::vector<Row> rows;
  const auto is_marked = [&](std::size_t line) { return line == first || line == last; };
  std::size_t line = 0;
  while (line < n_lines) {
    if (is_marked(line)) {
      rows.push_back({false, line});
      ++line;
      continue;
    }
    std::size_t run_end = line;
    while (run_end < n_lines && !is_marked(run_end)) {
      ++run_end;
    }
    if (!fold || run_end - line <= kMaxUnfolded) {
      for (; line < run_end; ++line) {
        rows.push_back({false, line});
      }
      continue;
    }
    // Context is kept only on the sides that border a line with a caret.
    const std::size_t keep_head = line > 0 ? kFoldContext : 0;
    const std::size_t keep_tail = run_end < n_lines ? kFoldContext : 0;
    for (std::size_t kept = line; kept < line + keep_head; ++kept) {
      rows.push_back({false, kept});
    }
    rows.push_back({true, 0});
    for (std::size_t kept = run_end - keep_tail; kept < run_end; ++kept) {
      rows.push_back({false, kept});
    }
    line = run_end;
  }
  return rows;
}

// The shown columns [left, right) of `line`, `width` columns wide. When the
// line is cut, the cut side's three outermost columns become `...`; a
// character that does not fit whole is left out.
std::string visible_part(std::string_view source, const SourceLine &line, std::uint64_t width,
                         std::uint64_t left, std::uint64_t right, const LinePoints *points) {
  const bool cut_left = left > 0 && width > 0;
  const bool cut_right = width > right;
  const std::uint64_t low = cut_left ? left + kEllipsis.size() : left;
  const std::uint64_t high = cut_right ? right - kEllipsis.size() : right;
  std::string out;
  if (cut_left) {
    out += kEllipsis;
  }
  std::uint64_t shown_end = low;
  for_each_shown_char(
      source, line, point_before_column(points, line, low),
      [&](std::uint64_t, std::uint64_t column, std::uint64_t w, std::string_view text) {
        if (column + w > high) {
          return false;
        }
        if (column >= low) {
          out.append(column - shown_end, ' ');
          out += text;
          shown_end = column + w;
        }
        return true;
      });
  if (cut_right) {
    out.append(high - shown_end, ' ');
    out += kEllipsis;
  }
  return out;
}

class Writer {
public:
  explicit Writer(bool colour) : colour_(colour) {}

  void plain(std::string_view text) { out_ += text; }
  void spaces(std::uint64_t count) { out_.append(count, ' '); }
  void styled(std::string_view style, std::string_view text) {
    if (colour_ && !text.empty()) {
      out_ += style;
      out_ += text;
      out_ += kReset;
    } else {
      out_ += text;
    }
  }
  std::string take() { return std::move(out_); }

private:
  bool colour_;
  std::string out_;
};

// The lines of `source` as drawn: the memo's split when the source is the
// one it split last (it splits it now otherwise), else `own`, split now.
const std::vector<SourceLine> &lines_to_draw(std::string_view source, bool keep_empty,
                                             LineMemo *memo, std::vector<SourceLine> &own) {
  if (memo == nullptr) {
    own = split_lines(source, keep_empty);
    return own;
  }
  LineMemo::State &state = memo->state();
  if (state.split_data != source.data() || state.split_size != source.size() ||
      state.split_keep_empty != keep_empty) {
    state.split = split_lines(source, keep_empty);
    state.split_data = source.data();
    state.split_size = source.size();
    state.split_keep_empty = keep_empty;
  }
  return state.split;
}

// Where everything of one snippet's drawing goes: its rows, the columns of
// its carets, its gutter and the one horizontal cut shared by all its
// lines, so that they stay aligned with one another.
struct Layout {
  std::string_view source;
  const std::vector<SourceLine> *lines = nullptr;
  // The annotation, clamped to the source.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // The lines of its first and last character.
  std::size_t first = 0;
  std::size_t last = 0;
  bool multiline = false;
  std::vector<Row> rows;
  // Per line, its points along it and its shown width; shown lines only.
  std::vector<const LinePoints *> points;
  std::vector<std::uint64_t> widths;
  std::uint64_t widest = 0;
  std::size_t last_shown = 0;
  // Caret columns: under [start_column, end_column) on one line, or from
  // start_column on the first line to last_column on the last.
  std::uint64_t start_column = 0;
  std::uint64_t end_column = 0;
  std::uint64_t last_column = 0;
  std::size_t gutter = 0;
  // The columns of the bar of a multiline annotation.
  std::size_t side = 0;
  // The shown columns [left, right) of every line, `room` wide.
  std::uint64_t room = 0;
  std::uint64_t left = 0;
  std::uint64_t right = 0;

  [[nodiscard]] const SourceLine &line(std::size_t index) const { return (*lines)[index]; }
  [[nodiscard]] std::uint64_t shift(std::uint64_t column) const {
    return left == 0 ? column : std::max(column, left + kEllipsis.size()) - left;
  }
  // The carets stop where the shown part of the line does.
  [[nodiscard]] std::uint64_t shown_column(std::uint64_t at) const {
    return std::min(shift(at), room);
  }
};

// The points and widths of the shown lines, the widest of them and the
// last one.
void measure_rows(Layout &layout, LineMemo *memo) {
  layout.points.assign(layout.lines->size(), nullptr);
  layout.widths.assign(layout.lines->size(), 0);
  for (const Row &row : layout.rows) {
    if (!row.fold) {
      layout.points[row.line] = points_of(memo, layout.source, layout.line(row.line));
      layout.widths[row.line] =
          shown_width(layout.source, layout.line(row.line), layout.points[row.line]);
      layout.widest = std::max(layout.widest, layout.widths[row.line]);
      layout.last_shown = std::max(layout.last_shown, row.line);
    }
  }
}

void place_carets(Layout &layout) {
  const auto columns = [&](std::size_t line, std::uint64_t offset) {
    return columns_of(layout.source, layout.line(line), offset, layout.points[line]);
  };
  layout.start_column = columns(layout.first, layout.start).at;
  // A range of zero-width characters still gets one caret.
  layout.end_column =
      std::max(layout.end > layout.start ? columns(layout.first, layout.end - 1).after : 0,
               layout.start_column + 1);
  layout.last_column =
      layout.multiline ? std::max<std::uint64_t>(columns(layout.last, layout.end - 1).after, 1) - 1
                       : 0;
}

// The gutter and the cut of lines wider than `width` allows: the cut keeps
// the annotation in sight, with a few columns before it.
void place_cut(Layout &layout, std::size_t first_line, std::size_t width) {
  layout.gutter = std::to_string(first_line + layout.last_shown).size();
  layout.side = layout.multiline ? 2 : 0;
  const std::size_t prefix = layout.gutter + 3 + layout.side;
  // However narrow the width, a cut line keeps room for its two `...`.
  layout.room = std::max<std::uint64_t>(width > prefix ? width - prefix : 0, 4 * kEllipsis.size());
  if (layout.widest > layout.room) {
    const std::uint64_t focus_begin =
        layout.multiline ? std::min(layout.start_column, layout.last_column) : layout.start_column;
    const std::uint64_t focus_end = layout.multiline
                                        ? std::max(layout.start_column, layout.last_column) + 1
                                        : layout.end_column;
    if (focus_end + kEllipsis.size() > layout.room && focus_begin > kCutContext) {
      layout.left = focus_begin - kCutContext;
    }
  }
  layout.right = layout.left + layout.room;
}

Layout lay_out(const Snippet &snippet, const RenderOptions &options,
               std::vector<SourceLine> &own_lines) {
  Layout layout;
  layout.source = snippet.source;
  layout.start = std::min<std::uint64_t>(snippet.annotation.start, layout.source.size());
  layout.end =
      std::clamp<std::uint64_t>(snippet.annotation.end, layout.start, layout.source.size());
  const bool keep_empty = layout.start == layout.source.size();
  layout.lines = &lines_to_draw(layout.source, keep_empty, options.memo, own_lines);
  layout.first = line_of(*layout.lines, layout.start);
  layout.last = line_of(*layout.lines, layout.end > layout.start ? layout.end - 1 : layout.start);
  layout.multiline = layout.last > layout.first;
  layout.rows = rows_to_show(layout.lines->size(), layout.first, layout.last, snippet.fold);
  measure_rows(layout, options.memo);
  place_carets(layout);
  place_cut(layout, snippet.first_line, options.width);
  return layout;
}

// The title line, then the `-->` line with the annotation's path, line and
// column (in characters).
void write_heading(Writer &out, const Report &report, const Layout &layout,
                   std::uint64_t text_limit) {
  const Snippet &snippet = report.snippet;
  out.styled(level_style(report.level), level_word(report.level));
  out.styled(kBold, ": " + escape_for_terminal(cut_text(report.title, text_limit)));
  out.plain("\n");

  const std::uint64_t line_number = snippet.first_line + layout.first;
  const LinePoint counted_from =
      point_before_offset(layout.points[layout.first], layout.line(layout.first), layout.start);
  const std::uint64_t column = 1 + counted_from.chars +
                               count_chars(layout.source.substr(
                                   counted_from.position, layout.start - counted_from.position));
  out.spaces(layout.gutter);
  out.styled(kGutterStyle, "-->");
  out.plain(" ");
  if (!snippet.path.empty()) {
    out.plain(escape_for_terminal(snippet.path));
    out.plain(":");
  }
  out.plain(std::to_string(line_number) + ":" + std::to_string(column) + "\n");
}

void write_empty_gutter(Writer &out, const Layout &layout) {
  out.spaces(layout.gutter);
  out.styled(kGutterStyle, " |");
}

// One shown source line behind its number, inside the bar of a multiline
// annotation where it runs.
void write_source_line(Writer &out, const Layout &layout, std::size_t line, std::size_t first_line,
                       std::string_view style) {
  const std::string number = std::to_string(first_line + line);
  out.spaces(layout.gutter - number.size());
  out.styled(kGutterStyle, number + " |");
  const bool in_bar = layout.multiline && line > layout.first && line <= layout.last;
  const std::string content = visible_part(layout.source, layout.line(line), layout.widths[line],
                                           layout.left, layout.right, layout.points[line]);
  if (in_bar) {
    out.plain(" ");
    out.styled(style, "|");
    if (!content.empty()) {
      out.plain(" " + content);
    }
  } else if (!content.empty()) {
    out.spaces(1 + layout.side);
    out.plain(content);
  }
  out.plain("\n");
}

// The carets under the first line of the annotation: the whole of it on one
// line with the label, or the start of the bar of a multiline one.
void write_first_carets(Writer &out, const Layout &layout, std::string_view style,
                        const std::string &label) {
  write_empty_gutter(out, layout);
  if (layout.multiline) {
    out.plain("  ");
    out.styled(style, std::string(layout.shown_column(layout.start_column) + 1, '_') + "^");
  } else {
    const std::uint64_t start = layout.shown_column(layout.start_column);
    const std::uint64_t end = layout.shown_column(layout.end_column);
    out.spaces(1 + start);
    const std::uint64_t n_carets = std::max<std::uint64_t>(end - std::min(start, end), 1);
    out.styled(style, std::string(n_carets, '^') + label);
  }
  out.plain("\n");
}

// The end of the bar of a multiline annotation, under its last line, with
// the label.
void write_last_caret(Writer &out, const Layout &layout, std::string_view style,
                      const std::string &label) {
  write_empty_gutter(out, layout);
  out.plain(" ");
  out.styled(style,
             "|" + std::string(layout.shown_column(layout.last_column) + 1, '_') + "^" + label);
  out.plain("\n");
}

} // namespace

std::string render_report(const Report &report, const RenderOptions &options) {
  const Snippet &snippet = report.snippet;
  std::vector<SourceLine> own_lines;
  const Layout layout = lay_out(snippet, options, own_lines);

  // Texts beside the drawing are cut as the source lines are, to a few
  // widths of the terminal at most.
  const std::uint64_t text_limit = std::max<std::uint64_t>(4 * options.width, 400);
  Writer out(options.colour);
  write_heading(out, report, layout, text_limit);
  write_empty_gutter(out, layout);
  out.plain("\n");

  const std::string_view style = level_style(report.level);
  const std::string label =
      snippet.annotation.label.empty()
          ? ""
          : " " + escape_for_terminal(cut_text(snippet.annotation.label, text_limit));
  for (const Row &row : layout.rows) {
    if (row.fold) {
      out.styled(kGutterStyle, kEllipsis);
      out.plain("\n");
      continue;
    }
    write_source_line(out, layout, row.line, snippet.first_line, style);
    if (row.line == layout.first) {
      write_first_carets(out, layout, style, label);
    }
    if (layout.multiline && row.line == layout.last) {
      write_last_caret(out, layout, style, label);
    }
  }
  write_empty_gutter(out, layout);
  return out.take();
}

} // namespace orvex::linter::render
