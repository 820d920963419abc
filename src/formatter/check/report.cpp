#include "src/formatter/check/report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "orvex-base/terminal_text.hpp"

namespace orvex::formatter::check {

namespace {

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kReset = "\x1b[0m";

// The part [offset, offset + len) of an `Equal`.
text::DiffOp slice_equal(const text::DiffOp &op, std::uint64_t offset, std::uint64_t len) {
  return text::DiffOp{text::DiffOpKind::Equal, op.old_index + offset, len, op.new_index + offset,
                      len};
}

// One line of the diff. Its text comes from the file, so it goes through
// `escape_for_terminal` like every message that quotes a file: an ESC in
// the source would otherwise recolour the terminal or set its title
// (`# \x1b]0;title\x07`). A carriage return always ends a line here (a
// lone CR is a line end, as R reads it); it is kept as it is, since the
// line feed printed after it leaves nothing to overwrite.
void append_line(std::string &out, std::string_view line, char prefix, std::string_view colour) {
  const bool has_line_feed = line.ends_with('\n');
  std::string_view body = has_line_feed ? line.substr(0, line.size() - 1) : line;
  const bool ends_with_carriage_return = body.ends_with('\r');
  if (ends_with_carriage_return) {
    body.remove_suffix(1);
  }
  out += colour;
  out += prefix;
  out += escape_for_terminal(body);
  if (ends_with_carriage_return) {
    out += '\r';
  }
  if (!colour.empty()) {
    out += kReset;
  }
  if (has_line_feed) {
    out += '\n';
  } else if (ends_with_carriage_return) {
    // A lone carriage return ends this line; the line feed keeps the next
    // line from overwriting it on a terminal.
    out += '\n';
  } else {
    out += "\n\\ No newline at end of file\n";
  }
}

void append_lines(std::string &out, const std::vector<std::string_view> &lines, std::uint64_t start,
                  std::uint64_t count, char prefix, std::string_view colour) {
  for (std::uint64_t i = start; i < start + count; ++i) {
    append_line(out, lines[i], prefix, colour);
  }
}

} // namespace

std::vector<std::vector<text::DiffOp>> group_hunks(const text::LineDiff &diff) {
  std::vector<std::vector<text::DiffOp>> hunks;
  std::vector<text::DiffOp> current;
  const std::size_t count = diff.ops.size();
  for (std::size_t k = 0; k < count; ++k) {
    const text::DiffOp &op = diff.ops[k];
    if (op.kind != text::DiffOpKind::Equal) {
      current.push_back(op);
      continue;
    }
    const std::uint64_t len = op.len();
    const bool first = k == 0;
    const bool last = k + 1 == count;
    if (first && last) {
      continue;
    }
    if (first) {
      const std::uint64_t keep = std::min(len, kDiffContextLines);
      current.push_back(slice_equal(op, len - keep, keep));
    } else if (last) {
      current.push_back(slice_equal(op, 0, std::min(len, kDiffContextLines)));
    } else if (len > 2 * kDiffContextLines) {
      current.push_back(slice_equal(op, 0, kDiffContextLines));
      hunks.push_back(std::move(current));
      current.clear();
      current.push_back(slice_equal(op, len - kDiffContextLines, kDiffContextLines));
    } else {
      current.push_back(op);
    }
  }
  if (std::any_of(current.begin(), current.end(),
                  [](const text::DiffOp &op) { return op.kind != text::DiffOpKind::Equal; })) {
    hunks.push_back(std::move(current));
  }
  return hunks;
}

std::string render_file_diff(const Path &path, std::string_view input_text,
                             std::string_view formatted_text, bool colour) {
  const text::LineDiff diff = text::diff_lines(input_text, formatted_text);
  const std::string_view red = colour ? kRed : std::string_view();
  const std::string_view green = colour ? kGreen : std::string_view();
  std::string out;
  bool first_hunk = true;
  for (const std::vector<text::DiffOp> &hunk : group_hunks(diff)) {
    if (!first_hunk) {
      out += "---\n";
    }
    first_hunk = false;
    // The path is escaped, and so is each line below (`append_line`).
    out += fmt::format("Diff in {}:{}:\n", escape_for_terminal(path.str()),
                       hunk.front().old_index + 1);
    for (const text::DiffOp &op : hunk) {
      switch (op.kind) {
      case text::DiffOpKind::Equal:
        append_lines(out, diff.old_lines, op.old_index, op.old_len, ' ', {});
        break;
      case text::DiffOpKind::Delete:
        append_lines(out, diff.old_lines, op.old_index, op.old_len, '-', red);
        break;
      case text::DiffOpKind::Insert:
        append_lines(out, diff.new_lines, op.new_index, op.new_len, '+', green);
        break;
      case text::DiffOpKind::Replace:
        append_lines(out, diff.old_lines, op.old_index, op.old_len, '-', red);
        append_lines(out, diff.new_lines, op.new_index, op.new_len, '+', green);
        break;
      }
    }
  }
  return out;
}

} // namespace orvex::formatter::check
