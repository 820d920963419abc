// Formatting for the editor: the formatter's output for a document or a
// range of it, checked as the command line checks what it rewrites, and
// turned into a short list of whole-line replacements of the old text.
// Offsets are bytes of the old text; the server converts them to positions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/shared_text.hpp"
#include "orvex-formatter/formatter/options.hpp"
#include "orvex-parser/cst/parse_result.hpp"

namespace orvex::ide {

/// Old bytes [start, end) become `text`.
struct TextReplacement {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
  friend bool operator==(const TextReplacement &, const TextReplacement &) = default;
};

struct FormatEdits {
  enum class Status : std::uint8_t {
    /// `edits` turn the old text into the formatted one; empty when it is
    /// formatted already.
    Edits,
    /// The text does not parse, or the formatter leaves it as it is.
    NotFormatted,
    /// The formatter's range edit lies outside the text or splits a
    /// character; `message` says where.
    InvalidEdit,
    /// The output failed the check (`message`, the command line's text).
    CheckFailed,
  };
  Status status = Status::Edits;
  std::vector<TextReplacement> edits;
  std::string message;
  friend bool operator==(const FormatEdits &, const FormatEdits &) = default;
};

/// The changed runs of lines between `old_text` and `new_text`, one
/// replacement per run, each from a line start to a line start (offsets
/// plus `base`); empty when the texts are equal. None when two runs or more
/// change more than half of the old bytes: one replacement serves better.
std::optional<std::vector<TextReplacement>>
line_edits(std::string_view old_text, std::string_view new_text, std::uint64_t base = 0);

/// `line_edits`, or one replacement of the whole old text when it gives none.
std::vector<TextReplacement> document_edits(std::string_view old_text, std::string_view new_text);

/// Formats an R document and checks the output parses back to the same code
/// and comments.
FormatEdits format_r_document(const SharedText &text, const formatter::FormatOptions &options,
                              bool roxygen_markdown);

/// Formats a DESCRIPTION document; any error of the DESCRIPTION formatter
/// (a text that is not DCF, one left unformatted) is `NotFormatted`.
FormatEdits format_description_document(std::string_view text,
                                        const formatter::FormatOptions &options);

/// Formats the statements that bytes [start, end) of a parsed text touch
/// (an empty range touches the statement at `start`; `end` below `start`
/// counts as `start`). `parsed` is the parse of `text`; a parse with
/// diagnostics is `NotFormatted`. The whole text after the edit is checked
/// like a document's.
FormatEdits format_r_range(const cst::ParseResult &parsed, const SharedText &text,
                           std::uint64_t start, std::uint64_t end,
                           const formatter::FormatOptions &options, bool roxygen_markdown);

} // namespace orvex::ide
