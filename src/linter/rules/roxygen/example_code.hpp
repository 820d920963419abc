// The R code of roxygen `@examples` and `@examplesIf` sections: extracted
// from the comment lines with the `#'` markers removed, with a map from
// every piece of the extracted text back to its bytes in the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvex-parser/ast/roxygen.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::linter::rules::roxygen {

/// One piece of a snippet copied from the file: `length` bytes at
/// `snippet_offset` in the snippet stand for the same number of bytes at
/// `file_offset` in the file (a line feed stands for the newline token's
/// first byte).
struct SnippetSegment {
  std::uint32_t snippet_offset = 0;
  std::uint32_t file_offset = 0;
  std::uint32_t length = 0;
  friend bool operator==(const SnippetSegment &, const SnippetSegment &) = default;
};

/// Example code taken out of a comment, with its segments in increasing
/// `snippet_offset`.
struct ExampleSnippet {
  std::string text;
  std::vector<SnippetSegment> segments;

  /// Appends `piece`, which stands for the file bytes at `file_offset`.
  void append(std::string_view piece, std::uint32_t file_offset);
  /// The file range of the snippet range [start, end): each end through the
  /// segment it falls in, clamped to that segment; the end never before the
  /// start. [0, 0) for a snippet without segments.
  [[nodiscard]] cst::TextSpan map_range(std::uint32_t start, std::uint32_t end) const;
};

/// What one example section holds: the condition of an `@examplesIf` and
/// the code, each left out when it is empty or only white space.
struct ExampleSection {
  std::optional<ExampleSnippet> condition;
  std::optional<ExampleSnippet> code;
};

/// The snippets of a section whose tag is `@examples` or `@examplesIf`. None
/// for another section, and for a tag without its `@` or its name.
///
/// The code starts after the tag name and the white space that follows it.
/// Each `#'` is dropped together with the one character of white space
/// after it, a newline becomes a line feed (so CRLF files give LF
/// snippets), and every other token is copied as written. Of an
/// `@examplesIf`, what stands within the tag is the condition and the rest
/// is the code.
std::optional<ExampleSection> extract_example_section(const ast::RoxygenSection &section);

/// Overwrites with spaces each `\dontrun`, `\donttest`, `\dontshow` and
/// `\testonly` directly followed by `{`, so that the braced code remains as
/// a block and every offset stays where it was.
void blank_rd_wrappers(std::string &text);

/// Overwrites with a space the backslash of each Rd-escaped brace (`\{`,
/// `\}`) that no other backslash escapes: in the R code of an example the
/// brace stands alone, as in `\dontshow{if (ok) \{}` ... `\dontshow{\}}`,
/// which opens and closes a block around the code between them. Every
/// offset stays where it was.
void unescape_rd_braces(std::string &text);

} // namespace orvex::linter::rules::roxygen
