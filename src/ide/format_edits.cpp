/*
 * Runs the R and DESCRIPTION formatters and turns their output into replacements, cut down to the
 * changed lines unless too much has changed. Whole documents go from the formatter to
 * `document_edits`. A range edit is first tested against the text's bounds and then checked as the
 * full text it would produce, before it is cut into line edits. Replacement offsets are bytes of
 * the old text, and the status of the result tells a text that could not be formatted from one
 * whose output failed the check.
 */
#include "src/ide/format_edits.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "orvex-formatter/formatter/description/format.hpp"
#include "orvex-formatter/formatter/range.hpp"
#include "orvex-formatter/formatter/verify.hpp"
#include "src/formatter/check/output_check.hpp"
#include "src/text/line_diff.hpp"

namespace orvex::ide {

namespace {

// One run of changed lines: old lines [old_start, old_end) become new lines
// [new_start, new_end).
struct Hunk {
  // Either side may be empty: `old_start == old_end` is a pure insertion, `new_start == new_end` a
  // pure deletion.
  std::uint64_t old_start = 0;
  std::uint64_t old_end = 0;
  std::uint64_t new_start = 0;
  std::uint64_t new_end = 0;
};

FormatEdits not_formatted() { return FormatEdits{FormatEdits::Status::NotFormatted, {}, {}}; }

bool is_char_boundary(std::string_view text, std::uint64_t offset) {
  // In UTF-8 each byte after a character's first has the form 10xxxxxx: for "é" (C3 A9), offset 1
  // sees A9, and A9 & C0 is 80, so it is no boundary. Offsets past the end pass too, so callers
  // must test the bounds themselves.
  return offset == 0 || offset >= text.size() ||
         (static_cast<unsigned char>(text[offset]) & 0xC0U) != 0x80U;
}

} // namespace

std::optional<std::vector<TextReplacement>>
line_edits(std::string_view old_text, std::string_view new_text, std::uint64_t base) {
  const text::LineDiff diff = text::diff_lines(old_text, new_text);
  std::vector<Hunk> hunks;
  for (const text::DiffOp &op : diff.ops) {
    if (op.kind == text::DiffOpKind::Equal) {
      continue;
    }
    const Hunk next{op.old_index, op.old_index + op.old_len, op.new_index,
                    op.new_index + op.new_len};
    if (!hunks.empty() && hunks.back().old_end == next.old_start &&
        hunks.back().new_end == next.new_start) {
      hunks.back().old_end = next.old_end;
      hunks.back().new_end = next.new_end;
    } else {
      hunks.push_back(next);
    }
  }
  // A single hunk is kept whatever its size; the limit applies to scattered changes.
  if (hunks.size() >= 2) {
    std::uint64_t changed = 0;
    for (const Hunk &hunk : hunks) {
      const std::uint64_t start = diff.old_offsets[hunk.old_start];
      // `old_end` may equal the number of lines, so the offset table needs an entry for the end of
      // the text.
      const std::uint64_t end = diff.old_offsets[hunk.old_end];
      changed += end > start ? end - start : 0;
    }
    // With 100 old bytes, 51 changed bytes give up on line edits and 50 still keep them. Pure
    // insertions add nothing to the sum.
    if (static_cast<double>(old_text.size()) * 0.5 < static_cast<double>(changed)) {
      return std::nullopt;
    }
  }
  std::vector<TextReplacement> edits;
  edits.reserve(hunks.size());
  for (const Hunk &hunk : hunks) {
    const std::uint64_t new_start = diff.new_offsets[hunk.new_start];
    const std::uint64_t new_end = diff.new_offsets[hunk.new_end];
    // `base` shifts the old offsets alone, since `old_text` may be a slice of a document. Each
    // edit counts from the old text as if none of the others had been applied.
    edits.push_back(TextReplacement{base + diff.old_offsets[hunk.old_start],
                                    base + diff.old_offsets[hunk.old_end],
                                    std::string(new_text.substr(new_start, new_end - new_start))});
  }
  return edits;
}

std::vector<TextReplacement> document_edits(std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) {
    return {};
  }
  if (std::optional<std::vector<TextReplacement>> edits = line_edits(old_text, new_text)) {
    return std::move(*edits);
  }
  return {TextReplacement{0, old_text.size(), std::string(new_text)}};
}

FormatEdits format_r_document(const SharedText &text, const formatter::FormatOptions &options,
                              bool roxygen_markdown) {
  auto formatted = formatter::check::format_for_rewrite(text, options, roxygen_markdown);
  if (!formatted) {
    // A formatter that could not format is reported without a message; output that failed the
    // check carries one.
    if (std::holds_alternative<formatter::VerifyError::Format>(formatted.error().value)) {
      return not_formatted();
    }
    return FormatEdits{
        FormatEdits::Status::CheckFailed, {}, formatter::verify_error_display(formatted.error())};
  }
  return FormatEdits{FormatEdits::Status::Edits, document_edits(text.view(), *formatted), {}};
}

FormatEdits format_description_document(std::string_view text,
                                        const formatter::FormatOptions &options) {
  auto formatted = formatter::description::format_description(text, options);
  if (!formatted) {
    return not_formatted();
  }
  return FormatEdits{FormatEdits::Status::Edits, document_edits(text, *formatted), {}};
}

FormatEdits format_r_range(const cst::ParseResult &parsed, const SharedText &text,
                           std::uint64_t start, std::uint64_t end,
                           const formatter::FormatOptions &options, bool roxygen_markdown) {
  if (!parsed.ok()) {
    return not_formatted();
  }
  const std::string_view old_text = text.view();
  // `start` is limited first because `std::clamp` needs its lower bound to be no greater than the
  // upper. For 10 bytes, start 12 and end 5 both become 10, an empty range.
  start = std::min<std::uint64_t>(start, old_text.size());
  end = std::clamp<std::uint64_t>(end, start, old_text.size());
  // The formatter counts both ends of its range; the editor's end is
  // exclusive, so a range of whole lines ends on the last line's break.
  const std::uint64_t last = end > start ? end - 1 : start;
  auto edit = formatter::format_range(parsed, static_cast<std::uint32_t>(start),
                                      static_cast<std::uint32_t>(last), options);
  // The outer result is empty when formatting failed, the inner one when there is nothing to
  // change; the latter gives a default answer without edits.
  if (!edit || !*edit) {
    return edit ? FormatEdits{} : not_formatted();
  }
  const formatter::RangeEdit &range = **edit;
  // These tests must precede the slicing below: a reversed range would wrap the length, and
  // `substr` throws for a start past the end.
  if (range.start > range.end || range.end > old_text.size() ||
      !is_char_boundary(old_text, range.start) || !is_char_boundary(old_text, range.end)) {
    return FormatEdits{FormatEdits::Status::InvalidEdit,
                       {},
                       fmt::format("range edit [{}, {}) does not fit a text of {} bytes",
                                   range.start, range.end, old_text.size())};
  }
  const std::string_view replaced = old_text.substr(range.start, range.end - range.start);
  if (replaced == range.text) {
    return FormatEdits{};
  }
  // The check compares whole documents, so the range's new text is set between the untouched parts
  // before and after it.
  std::string result;
  result.reserve(old_text.size() - replaced.size() + range.text.size());
  result.append(old_text.substr(0, range.start));
  result.append(range.text);
  result.append(old_text.substr(range.end));
  auto checked = formatter::verify_output_text(parsed, old_text, result,
                                               parser::core::ParseOptions{roxygen_markdown});
  if (!checked) {
    return FormatEdits{
        FormatEdits::Status::CheckFailed, {}, formatter::verify_error_display(checked.error())};
  }
  // The diff sees just the slice, so its offsets are moved by `range.start`: for a range starting
  // at 40, a change at 5..12 of the slice becomes 45..52.
  std::optional<std::vector<TextReplacement>> edits = line_edits(replaced, range.text, range.start);
  if (!edits) {
    // Too many scattered changes replace the formatter's range as a whole, leaving the rest of the
    // document alone.
    edits = std::vector<TextReplacement>{TextReplacement{range.start, range.end, range.text}};
  }
  return FormatEdits{FormatEdits::Status::Edits, std::move(*edits), {}};
}

} // namespace orvex::ide
