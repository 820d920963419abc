// The printer against a plain reference: a direct, unoptimised rendering of
// the printing rules (recursive, measuring by walking, re-printing every
// all-lines candidate from scratch) run on many small random layouts with
// shared subtrees. The printer's width summaries, rest-of-line cache and
// decision caches must never change what is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "orvex-base/utf8.hpp"
#include "orvex-formatter/formatter/ir.hpp"
#include "orvex-formatter/formatter/printer.hpp"

namespace orvex::formatter {
namespace {

using printer::PrintMode;

// Columns are counted in Unicode scalars, not bytes: the generator's "\xC3\xA9\xC3\xA9" is four
// bytes but two columns. Offsets into the output stay in bytes, so the two must not be mixed.
std::uint64_t chars(std::string_view text) { return utf8::count_scalars(text); }

// The reference printer. Depth of recursion: the nesting of conditional
// groups in the small layouts below.
class Reference {
public:
  Reference(std::uint64_t width, std::uint64_t indent_width)
      : width_(width), indent_width_(indent_width) {}

  // Runs commands from a stack until none is left, then aligns the comments, which needs all of
  // them written. State is never reset, so one object prints one layout. `column` is where the
  // first line already stands; that prefix is not part of the result.
  std::string print(Ir root, std::uint64_t indent, std::uint64_t column, PrintMode mode) {
    column_ = column;
    line_indent_ = indent;
    stack_.push_back({indent, mode, root});
    while (!stack_.empty()) {
      // Copied and popped before it runs: `execute` pushes onto the same stack, and `rest` reads
      // the stack as what follows the current node.
      const Command command = stack_.back();
      stack_.pop_back();
      execute(command);
    }
    align();
    return out_;
  }

private:
  struct Command {
    std::uint64_t indent;
    PrintMode mode;
    Ir node;
  };
  // One trailing comment as written. The gap is the byte range of its leading spaces in the
  // output, `start_column` the column where the gap starts, and `width` counts the comment without
  // the gap: " # c" after five columns has a one-byte gap, start column 5 and width 3.
  struct Record {
    std::uint64_t line, line_indent;
    std::size_t gap_start, gap_end;
    std::uint64_t start_column, width;
    bool annotation;
  };

  // Indentation is written only when text arrives. Until then `column_` leaves it out, so measures
  // start from `column_ + owed()`.
  std::uint64_t owed() const { return indent_pending_ ? pending_ : 0; }

  // Notes the indentation without writing it. Two newlines in a row therefore leave an empty line
  // without trailing spaces, and the later indent replaces the earlier one.
  void newline(std::uint64_t indent) {
    out_ += '\n';
    ++line_;
    column_ = 0;
    pending_ = indent;
    line_indent_ = indent;
    indent_pending_ = true;
    comment_on_line_ = false;
  }
  void write_owed() {
    if (indent_pending_) {
      out_.append(pending_, ' ');
      column_ += pending_;
      indent_pending_ = false;
    }
  }
  void write_text(std::string_view text, std::uint64_t indent) {
    if (text.empty()) {
      return;
    }
    // Text put behind a comment would become part of it, so it moves to a new line at the indent
    // of its own command.
    if (comment_on_line_) {
      newline(indent);
    }
    write_owed();
    out_ += text;
    column_ += chars(text);
  }
  // Writes a text that may span lines. Its later lines go out exactly as they are, without
  // indentation, and the column restarts from the length of the last one. `raw` also drops
  // indentation owed to the first line.
  void write_multiline(std::string_view text, std::uint64_t indent, bool raw) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
      const std::size_t nl = text.find('\n', start);
      pieces.push_back(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
      if (nl == std::string_view::npos) {
        break;
      }
      start = nl + 1;
    }
    // A text that starts with a newline, such as "\nx", ends the comment's line itself and needs
    // no extra break.
    if (comment_on_line_ && !pieces[0].empty()) {
      newline(indent);
    }
    if (raw) {
      indent_pending_ = false;
      pending_ = 0;
    }
    write_owed();
    out_ += pieces[0];
    column_ += chars(pieces[0]);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      out_ += '\n';
      out_ += pieces[i];
      ++line_;
      // Only lines strictly between the first and last are noted: "a\nb\nc" notes the line of b.
      // The all-lines check skips these whatever their width.
      if (i + 1 < pieces.size()) {
        fixed_lines_.push_back(line_);
      }
      column_ = chars(pieces[i]);
      indent_pending_ = false;
      comment_on_line_ = false;
    }
  }

  void execute(const Command &c) {
    const Ir n = c.node;
    const bool flat = c.mode == PrintMode::Flat;
    switch (n.kind()) {
    case IrKind::Text:
      write_text(n.text(), c.indent);
      break;
    case IrKind::Concat: {
      const IrList items = n.items();
      for (std::uint32_t k = items.size(); k-- > 0;) {
        stack_.push_back({c.indent, c.mode, items[k]});
      }
      break;
    }
    case IrKind::Line:
      // A flat line break is a space, but after a comment it must stay a real newline.
      if (flat && !comment_on_line_) {
        write_text(" ", c.indent);
      } else {
        newline(c.indent);
      }
      break;
    case IrKind::SoftLine:
      if (!flat) {
        newline(c.indent);
      }
      break;
    case IrKind::HardLine:
      newline(c.indent);
      break;
    case IrKind::BlankLine:
      out_ += '\n';
      ++line_;
      newline(c.indent);
      break;
    case IrKind::Indent:
      stack_.push_back({c.indent + indent_width_, c.mode, n.child()});
      break;
    case IrKind::Break:
      stack_.push_back({c.indent, PrintMode::Break, n.child()});
      break;
    case IrKind::Group:
      // A group's mode comes from its own measure; the mode around it is not consulted, so a group
      // in flat content can still break.
      stack_.push_back({c.indent, decide(n), n.child()});
      break;
    case IrKind::IfBreak:
      stack_.push_back({c.indent, c.mode, flat ? n.flat() : n.broken()});
      break;
    case IrKind::Verbatim:
      write_multiline(n.text(), c.indent, false);
      break;
    case IrKind::RawText:
      write_multiline(n.text(), c.indent, true);
      break;
    case IrKind::TrailingComment: {
      const std::string_view t = n.text();
      if (t.empty()) {
        break;
      }
      if (comment_on_line_) {
        newline(c.indent);
      }
      write_owed();
      std::size_t k = 0;
      while (k < t.size() && t[k] == ' ') {
        ++k;
      }
      // Recorded after the owed indentation is written and before the comment is, because the
      // offsets and the column are those of the gap's start.
      records_.push_back({line_, line_indent_, out_.size(), out_.size() + k, column_,
                          chars(t.substr(k)), n.annotation()});
      out_ += t;
      column_ += chars(t);
      comment_on_line_ = k < t.size();
      break;
    }
    case IrKind::ConditionalGroup: {
      const auto [candidate, mode] = choose(column_ + owed(), n.candidates(), true);
      stack_.push_back({c.indent, mode, candidate});
      break;
    }
    case IrKind::ConditionalGroupAllLines: {
      const std::uint64_t s = column_ + owed();
      const IrList candidates = n.candidates();
      bool taken = false;
      for (Ir candidate : candidates) {
        // Each candidate is printed in full by a fresh printer, so the trial leaves this one's
        // output and records alone. The trial text lacks what already stands before column `s`, so
        // only its first line gets `s` added: with width 10 and `s` 6, "abcd\nefghijklmn" fits, as
        // 4 + 6 and 10.
        Reference scratch(width_, indent_width_);
        const std::string text = scratch.print(candidate, c.indent, s, PrintMode::Flat);
        bool ok = true;
        std::size_t start = 0;
        std::uint64_t line = 0;
        while (true) {
          const std::size_t nl = text.find('\n', start);
          const std::string_view piece =
              std::string_view(text).substr(start, nl == std::string::npos ? nl : nl - start);
          // The middle lines of a text spanning lines are measured in no
          // layout.
          const bool fixed = std::find(scratch.fixed_lines_.begin(), scratch.fixed_lines_.end(),
                                       line) != scratch.fixed_lines_.end();
          ok = ok && (fixed || (line == 0 ? chars(piece) + s : chars(piece)) <= width_);
          ++line;
          if (nl == std::string::npos) {
            break;
          }
          start = nl + 1;
        }
        if (ok) {
          // The candidate is queued again, not its trial text, so that comments, records and fixed
          // lines are entered in this printer.
          stack_.push_back({c.indent, PrintMode::Flat, candidate});
          taken = true;
          break;
        }
      }
      if (!taken) {
        // The last candidate is the fallback. The index is valid because the arena refuses an
        // empty candidate list.
        stack_.push_back({c.indent, PrintMode::Break, candidates[candidates.size() - 1]});
      }
      break;
    }
    case IrKind::Empty:
      break;
    }
  }

  // Without flags a group is flat only if its content and then the rest of its line fit: `content`
  // moves `c` to the end of the content and `rest` goes on from there. With width 10, "dddddd"
  // from column 3 ends at 9; a following "bb" makes 11 and breaks the group. `should_break` wins
  // over all measuring, and `first_line_only` leaves the rest of the line out.
  PrintMode decide(Ir group) {
    const GroupFlags flags = group.group_flags();
    if (flags.should_break) {
      return PrintMode::Break;
    }
    const std::uint64_t c0 = column_ + owed();
    if (flags.first_line_only) {
      return fits(c0, group.child(), true, flags.allow_overlong) ? PrintMode::Flat
                                                                 : PrintMode::Break;
    }
    std::uint64_t c = c0;
    if (!content(c, group.child())) {
      return PrintMode::Break;
    }
    return rest(c) ? PrintMode::Flat : PrintMode::Break;
  }

  // Measures the content as if flat. A hard or blank line, raw text or a group that must break
  // fails at once; a verbatim text that spans lines is allowed unless its `multi_line` flag is
  // set.
  bool content(std::uint64_t &c, Ir root) const {
    std::vector<Ir> todo{root};
    if (c > width_) {
      return false;
    }
    while (!todo.empty()) {
      const Ir n = todo.back();
      todo.pop_back();
      switch (n.kind()) {
      case IrKind::Text:
        c += chars(n.text());
        break;
      case IrKind::Concat: {
        const IrList items = n.items();
        for (std::uint32_t k = items.size(); k-- > 0;) {
          todo.push_back(items[k]);
        }
        break;
      }
      case IrKind::Line:
        c += 1;
        break;
      case IrKind::HardLine:
      case IrKind::BlankLine:
      case IrKind::RawText:
        return false;
      case IrKind::Indent:
      case IrKind::Break:
        todo.push_back(n.child());
        break;
      case IrKind::Group:
        if (n.group_flags().should_break) {
          return false;
        }
        todo.push_back(n.child());
        break;
      case IrKind::IfBreak:
        todo.push_back(n.flat());
        break;
      case IrKind::Verbatim: {
        if (n.multi_line()) {
          return false;
        }
        // A text spanning lines: its first line ends this one, and the
        // column goes on from its last.
        const std::size_t nl = n.text().find('\n');
        c += chars(n.text().substr(0, nl));
        if (nl != std::string_view::npos) {
          // Checked before the column restarts, since an overflow on the first line would be lost
          // afterwards.
          if (c > width_) {
            return false;
          }
          c = chars(n.text().substr(n.text().rfind('\n') + 1));
        }
        break;
      }
      case IrKind::ConditionalGroup:
      case IrKind::ConditionalGroupAllLines:
        todo.push_back(n.candidates()[0]);
        break;
      // Soft lines, trailing comments and empties add no width, so a long comment behind the
      // content does not break the group.
      default:
        break;
      }
      if (c > width_) {
        return false;
      }
    }
    return true;
  }

  // Follows the line from column `c` through the commands still on the stack, top first, each in
  // its own mode, and stops at the first newline. Running out of commands ends the line too.
  bool rest(std::uint64_t c) const {
    for (std::size_t e = stack_.size(); e-- > 0;) {
      std::vector<std::pair<Ir, PrintMode>> todo{{stack_[e].node, stack_[e].mode}};
      while (!todo.empty()) {
        const auto [n, mode] = todo.back();
        todo.pop_back();
        const bool flat = mode == PrintMode::Flat;
        switch (n.kind()) {
        case IrKind::Text:
          c += chars(n.text());
          break;
        case IrKind::Concat: {
          const IrList items = n.items();
          for (std::uint32_t k = items.size(); k-- > 0;) {
            todo.push_back({items[k], mode});
          }
          break;
        }
        case IrKind::Line:
          if (!flat) {
            return c <= width_;
          }
          c += 1;
          break;
        case IrKind::SoftLine:
          if (!flat) {
            return c <= width_;
          }
          break;
        case IrKind::HardLine:
        case IrKind::BlankLine:
        case IrKind::RawText:
          return c <= width_;
        case IrKind::Indent:
          todo.push_back({n.child(), mode});
          break;
        case IrKind::Break:
          todo.push_back({n.child(), PrintMode::Break});
          break;
        case IrKind::Group:
          // A later group is not decided yet. Outside flat mode, or when it must break, it is
          // taken as broken, so its first line break ends the measure.
          todo.push_back({n.child(), !flat || n.group_flags().should_break ? PrintMode::Break
                                                                           : PrintMode::Flat});
          break;
        case IrKind::IfBreak:
          todo.push_back({flat ? n.flat() : n.broken(), mode});
          break;
        case IrKind::Verbatim: {
          const std::size_t nl = n.text().find('\n');
          if (nl != std::string_view::npos) {
            return c + chars(n.text().substr(0, nl)) <= width_;
          }
          c += chars(n.text());
          break;
        }
        case IrKind::ConditionalGroup:
        case IrKind::ConditionalGroupAllLines: {
          const IrList candidates = n.candidates();
          todo.push_back({flat ? candidates[0] : candidates[candidates.size() - 1], mode});
          break;
        }
        default:
          break;
        }
        if (c > width_) {
          return false;
        }
      }
    }
    return c <= width_;
  }

  // Measures flat content against the space left, ignoring what follows it. With `first_line` a
  // hard newline means success, without it failure.
  bool fits(std::uint64_t column, Ir root, bool first_line, bool overlong) const {
    // Clamped, because the unsigned subtraction would wrap for a column past the width.
    std::uint64_t remaining = column > width_ ? 0 : width_ - column;
    std::vector<Ir> todo{root};
    while (!todo.empty()) {
      const Ir n = todo.back();
      todo.pop_back();
      auto text_fits = [&](std::uint64_t w) -> int { // 1 fits, 0 fails, 2 succeeds and stops
        if (w > remaining) {
          // A text at least as wide as the whole line fits nowhere, so with both flags it is let
          // through. At width 10 with 4 left, a text of 12 gives 2 and stops the measure as a
          // success, while one of 6 gives 0.
          return first_line && overlong && w >= width_ ? 2 : 0;
        }
        remaining -= w;
        return 1;
      };
      int r = 1;
      switch (n.kind()) {
      case IrKind::Text:
        r = text_fits(chars(n.text()));
        break;
      case IrKind::Concat: {
        const IrList items = n.items();
        for (std::uint32_t k = items.size(); k-- > 0;) {
          todo.push_back(items[k]);
        }
        break;
      }
      case IrKind::Line:
        if (remaining == 0) {
          return false;
        }
        remaining -= 1;
        break;
      case IrKind::HardLine:
      case IrKind::BlankLine:
        return first_line;
      case IrKind::Indent:
      case IrKind::Break:
        todo.push_back(n.child());
        break;
      case IrKind::Group:
        if (n.group_flags().should_break) {
          return false;
        }
        todo.push_back(n.child());
        break;
      case IrKind::IfBreak:
        todo.push_back(n.flat());
        break;
      case IrKind::Verbatim: {
        if (n.multi_line()) {
          return first_line;
        }
        const std::size_t nl = n.text().find('\n');
        r = text_fits(chars(n.text().substr(0, nl)));
        if (r == 1 && nl != std::string_view::npos) {
          const std::uint64_t last = chars(n.text().substr(n.text().rfind('\n') + 1));
          if (first_line) {
            return true;
          }
          if (last > width_) {
            return false;
          }
          remaining = width_ - last;
        }
        break;
      }
      case IrKind::RawText:
        return false;
      case IrKind::ConditionalGroup:
      case IrKind::ConditionalGroupAllLines:
        todo.push_back(n.candidates()[0]);
        break;
      default:
        break;
      }
      if (r != 1) {
        return r == 2;
      }
    }
    return true;
  }

  // With `on_line`, a candidate whose line goes on past its end leaves room
  // for the rest of the line; nested in a measure, the measure goes on.
  std::pair<Ir, PrintMode> choose(std::uint64_t column, IrList candidates, bool on_line) const {
    // Takes the first candidate whose first line fits, in flat mode, otherwise the last one
    // broken. At width 10 from column 4, "dddddd" ends at 10 and fits; if `on_line` is set and ","
    // follows, `rest` gets to 11 and the next candidate is tried.
    for (Ir candidate : candidates) {
      std::uint64_t end = column;
      bool ended = false;
      if (first_line(end, candidate, ended) && (!on_line || ended || rest(end))) {
        return {candidate, PrintMode::Flat};
      }
    }
    return {candidates[candidates.size() - 1], PrintMode::Break};
  }

  // Walks a candidate up to its first newline and moves `c` to the end of that line. `ended` is
  // set when such a newline is found; it stays false when the candidate runs out first, which
  // tells `choose` that more may follow on the line.
  bool first_line(std::uint64_t &c, Ir root, bool &ended) const {
    std::vector<std::pair<Ir, PrintMode>> todo{{root, PrintMode::Flat}};
    while (!todo.empty()) {
      const auto [n, mode] = todo.back();
      todo.pop_back();
      const bool flat = mode == PrintMode::Flat;
      bool leaf = true;
      bool ends = false;
      switch (n.kind()) {
      case IrKind::Text:
        c += chars(n.text());
        break;
      case IrKind::Line:
        c += flat ? 1 : 0;
        ends = !flat;
        break;
      case IrKind::SoftLine:
        ends = !flat;
        break;
      case IrKind::HardLine:
      case IrKind::BlankLine:
        ends = true;
        break;
      case IrKind::Verbatim: {
        const std::size_t nl = n.text().find('\n');
        c += chars(n.text().substr(0, nl));
        ends = nl != std::string_view::npos;
        break;
      }
      case IrKind::RawText:
        return false;
      case IrKind::TrailingComment:
      case IrKind::Empty:
        break;
      default:
        leaf = false;
        break;
      }
      if (leaf) {
        // Checked at each leaf, also at those of no width, so a start already past the width
        // fails. An empty Concat has no leaf and makes the check itself below.
        if (c > width_) {
          return false;
        }
        if (ends) {
          ended = true;
          return true;
        }
        continue;
      }
      switch (n.kind()) {
      case IrKind::Concat: {
        const IrList items = n.items();
        if (items.empty() && c > width_) {
          return false;
        }
        for (std::uint32_t k = items.size(); k-- > 0;) {
          todo.push_back({items[k], mode});
        }
        break;
      }
      case IrKind::Indent:
        todo.push_back({n.child(), mode});
        break;
      case IrKind::Break:
        todo.push_back({n.child(), PrintMode::Break});
        break;
      case IrKind::Group: {
        const GroupFlags f = n.group_flags();
        // Inside a candidate a group is decided by `fits`, which sees only the group's content,
        // unlike `decide`, which can also measure the rest of the line.
        const bool broken =
            f.should_break || !fits(c, n.child(), f.first_line_only, f.allow_overlong);
        todo.push_back({n.child(), broken ? PrintMode::Break : PrintMode::Flat});
        break;
      }
      case IrKind::IfBreak:
        todo.push_back({flat ? n.flat() : n.broken(), mode});
        break;
      case IrKind::ConditionalGroup:
      case IrKind::ConditionalGroupAllLines: {
        const auto [candidate, chosen_mode] = choose(c, n.candidates(), false);
        todo.push_back({candidate, chosen_mode});
        break;
      }
      default:
        break;
      }
    }
    return true;
  }

  // Pads the gaps of comments on consecutive lines so that they start in one column. Code ending
  // at columns 6 and 7 gives target 8, so the gaps become two spaces and one.
  void align() {
    std::vector<std::tuple<std::size_t, std::size_t, std::uint64_t>> edits;
    const std::size_t n = records_.size();
    std::size_t i = 0;
    while (i < n) {
      if (i + 1 < n && records_[i + 1].line == records_[i].line) {
        const std::uint64_t line = records_[i].line;
        while (i < n && records_[i].line == line) {
          ++i;
        }
        continue;
      }
      std::size_t j = i + 1;
      // A run needs adjoining lines, equal annotation flags and, except for annotations, equal
      // indentation. The last condition stops before a line that holds two records.
      while (j < n && records_[j].line == records_[j - 1].line + 1 &&
             records_[j].annotation == records_[i].annotation &&
             (records_[i].annotation || records_[j].line_indent == records_[i].line_indent) &&
             !(j + 1 < n && records_[j + 1].line == records_[j].line)) {
        ++j;
      }
      if (j - i >= 2) {
        std::uint64_t target = 0;
        for (std::size_t k = i; k < j; ++k) {
          target = std::max(target, records_[k].start_column);
        }
        ++target;
        // One comment that would pass the width leaves the whole run as written.
        bool ok = true;
        for (std::size_t k = i; k < j; ++k) {
          ok = ok && target + records_[k].width <= width_;
        }
        for (std::size_t k = i; ok && k < j; ++k) {
          edits.emplace_back(records_[k].gap_start, records_[k].gap_end,
                             target - records_[k].start_column);
        }
      }
      i = j;
    }
    // Applied back to front, since a replacement may change the length and would shift the byte
    // offsets of later edits.
    for (std::size_t e = edits.size(); e-- > 0;) {
      const auto [start, end, spaces] = edits[e];
      out_.replace(start, end - start, std::string(spaces, ' '));
    }
  }

  std::uint64_t width_;
  std::uint64_t indent_width_;
  std::string out_;
  // `pending_` counts only while `indent_pending_` is set. `line_indent_` is the indent of the
  // latest `newline`, which lines inside a multi-line text do not change.
  std::uint64_t column_ = 0, pending_ = 0, line_ = 0, line_indent_ = 0;
  bool indent_pending_ = false, comment_on_line_ = false;
  std::vector<Command> stack_;
  std::vector<Record> records_;
  // The lines printed between the first and last line of a text.
  std::vector<std::uint64_t> fixed_lines_;
};

// The layout written out, for failure messages.
std::string dump(Ir n) {
  auto quoted = [](std::string_view t) {
    std::string out = "'";
    for (char ch : t) {
      out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    }
    return out + "'";
  };
  auto list = [&](const char *name, IrList items) {
    std::string out = std::string(name) + "(";
    for (std::uint32_t k = 0; k < items.size(); ++k) {
      out += (k ? " " : "") + dump(items[k]);
    }
    return out + ")";
  };
  switch (n.kind()) {
  case IrKind::Text:
    return quoted(n.text());
  case IrKind::Concat:
    return list("cat", n.items());
  case IrKind::Line:
    return "line";
  case IrKind::SoftLine:
    return "soft";
  case IrKind::HardLine:
    return "hard";
  case IrKind::BlankLine:
    return "blank";
  case IrKind::Indent:
    return "indent(" + dump(n.child()) + ")";
  case IrKind::Break:
    return "break(" + dump(n.child()) + ")";
  case IrKind::Group: {
    const GroupFlags f = n.group_flags();
    return std::string("group") + (f.should_break ? "!" : "") + (f.first_line_only ? "1" : "") +
           (f.allow_overlong ? "+" : "") + "(" + dump(n.child()) + ")";
  }
  case IrKind::IfBreak:
    return "ifbreak(" + dump(n.flat()) + " " + dump(n.broken()) + ")";
  case IrKind::Verbatim:
    return std::string(n.multi_line() ? "verbatim*" : "verbatim") + quoted(n.text());
  case IrKind::RawText:
    return "raw" + quoted(n.text());
  case IrKind::TrailingComment:
    return "comment" + quoted(n.text());
  case IrKind::ConditionalGroup:
    return list("cg", n.candidates());
  case IrKind::ConditionalGroupAllLines:
    return list("cgal", n.candidates());
  case IrKind::Empty:
    return "empty";
  }
  return "?";
}

// Random layouts of a few levels, reusing earlier subtrees now and then.
class Generator {
public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  Ir layout(IrArena &arena, int depth) {
    // Once something is built, one call in six returns an earlier subtree. The same node then
    // stands at several columns and in several modes, which is where a cached decision could be
    // wrong.
    if (!built_.empty() && pick(6) == 0) {
      return built_[pick(static_cast<std::uint32_t>(built_.size()))];
    }
    Ir result;
    if (depth == 0 || pick(4) == 0) {
      result = leaf(arena);
    } else {
      switch (pick(8)) {
      case 0:
      case 1: {
        std::vector<Ir> items;
        for (std::uint32_t k = 0, n = 2 + pick(3); k < n; ++k) {
          items.push_back(layout(arena, depth - 1));
        }
        result = ir::concat(arena, items);
        break;
      }
      case 2:
        result = arena.indent(layout(arena, depth - 1));
        break;
      case 3:
        result = arena.break_mode(layout(arena, depth - 1));
        break;
      case 4:
        result = arena.group(layout(arena, depth - 1), {pick(6) == 0, pick(3) == 0, pick(2) == 0});
        break;
      case 5:
        result = arena.if_break(layout(arena, depth - 1), layout(arena, depth - 1));
        break;
      default: {
        std::vector<Ir> candidates;
        for (std::uint32_t k = 0, n = 1 + pick(3); k < n; ++k) {
          candidates.push_back(layout(arena, depth - 1));
        }
        result = pick(2) == 0 ? arena.conditional_group(candidates)
                              : arena.conditional_group_all_lines(candidates);
        break;
      }
      }
    }
    // Entered only after its children are built, so reuse cannot make a cycle.
    built_.push_back(result);
    return result;
  }

  std::uint32_t pick(std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_);
  }

private:
  Ir leaf(IrArena &arena) {
    static const char *const kTexts[] = {"a", "bb", "ccc", "dddddd", "\xC3\xA9\xC3\xA9", "", "x y"};
    switch (pick(10)) {
    case 0:
    case 1:
    case 2:
      return arena.text(kTexts[pick(7)]);
    case 3:
      return arena.line();
    case 4:
      return pick(2) == 0 ? arena.soft_line() : arena.hard_line();
    case 5:
      return pick(3) == 0 ? arena.blank_line() : arena.empty();
    case 6: {
      // The flag is set independently of the text: "s\nt" spans lines with a false flag and "# c"
      // is one line with a true one, so both paths of the measures run.
      static const std::pair<const char *, bool> kVerbatim[] = {
          {"v", false}, {"vv\nw", true}, {"\nx", true}, {"# c", true}, {"s\nt", false}};
      const auto &[text, multi_line] = kVerbatim[pick(5)];
      return arena.verbatim(text, multi_line);
    }
    case 7:
      return arena.raw_text(pick(2) == 0 ? "r" : "r\n s");
    default: {
      switch (pick(3)) {
      case 0:
        return arena.trailing_comment(" # c", false);
      case 1:
        return arena.trailing_comment(" # <1>", true);
      default:
        return arena.trailing_comment(pick(2) == 0 ? "" : " # long comment", false);
      }
    }
    }
  }

  std::mt19937 rng_;
  // Nodes belong to the arena they were built in, so a generator must not be used with a second
  // arena.
  std::vector<Ir> built_;
};

TEST(PrinterReference, RandomLayoutsPrintAsTheReferenceDoes) {
  const std::uint64_t widths[] = {0, 3, 6, 10, 16, printer::kUnlimitedWidth};
  int mismatches = 0;
  for (std::uint32_t seed = 1; seed <= 30000 && mismatches < 5; ++seed) {
    // A fresh generator and arena for each seed, so a reported seed can be run alone.
    Generator generator(seed);
    IrArena arena;
    const Ir root = generator.layout(arena, 1 + static_cast<int>(seed % 7));
    // Drawn after the layout from the same generator, so reordering these picks changes what each
    // seed tests.
    const std::uint64_t width = widths[generator.pick(6)];
    const std::uint64_t indent_width = generator.pick(3);
    const std::uint64_t start = generator.pick(3) * 3;
    const PrintMode mode = generator.pick(4) == 0 ? PrintMode::Flat : PrintMode::Break;
    const std::string expected = Reference(width, indent_width).print(root, start, start, mode);
    const std::string printed = printer::print(root, width, indent_width, start, start, mode);
    if (printed != expected) {
      ++mismatches;
      ADD_FAILURE() << "seed " << seed << " width " << width << " indent " << indent_width
                    << " start " << start << " mode "
                    << (mode == PrintMode::Flat ? "flat" : "break") << "\nlayout: " << dump(root)
                    << "\nexpected:\n"
                    << expected << "\nprinted:\n"
                    << printed;
    }
  }
}

} // namespace
} // namespace orvex::formatter
