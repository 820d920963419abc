// Example code of roxygen blocks: the lines after `@examples` and
// `@examplesIf`, formatted as R at the width left after the prefix.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/roxygen/internal.hpp"

namespace orvex::formatter::roxygen {

namespace {

bool is_content_chunk(const RoxygenChunk &chunk) {
  if (chunk.tag || chunk.comment) {
    return true;
  }
  return std::ranges::any_of(chunk.elements,
                             [](CstElement element) { return is_content_kind(element.kind()); });
}

/// The code of one line: its text after the marker with only the one space
/// that separates it from the marker removed, so that the indentation and
/// the inside of multi-line strings stay as written.
std::string code_line_text(const RoxygenChunk &chunk) {
  std::string text = elements_source(chunk.elements);
  if (!text.empty() && text.back() == '\r') {
    text.pop_back();
  }
  if (!text.empty() && text.front() == ' ') {
    text.erase(0, 1);
  }
  return text;
}

} // namespace

FormatOptions example_code_options(std::string_view prefix, std::uint64_t indent,
                                   const FormatOptions &options) {
  FormatOptions code_options = options;
  const std::uint64_t used = char_count(prefix) + indent + 1;
  code_options.line_width = options.line_width > used ? options.line_width - used : 1;
  return code_options;
}

void format_roxygen_example_code(ExampleCodeLines &code, OutputLines &lines, std::uint64_t indent,
                                 const FormatOptions &options) {
  ExampleCodeLines record = std::move(code);
  code = {};
  if (record.lines.empty()) {
    return;
  }
  const std::string prefix = record.marker.value_or("#'");
  std::size_t split = record.lines.size();
  while (split > 0 && !is_content_chunk(record.lines[split - 1])) {
    --split;
  }
  std::string text;
  for (std::size_t i = 0; i < split; ++i) {
    if (i > 0) {
      text += '\n';
    }
    text += code_line_text(record.lines[i]);
  }
  if (trim(text).empty()) {
    for (const RoxygenChunk &chunk : record.lines) {
      emit_chunk_verbatim(lines, chunk);
    }
    return;
  }
  const FormatOptions code_options = example_code_options(prefix, indent, options);
  const auto formatted = format_source(text, code_options, parser::core::ParseOptions{});
  if (formatted) {
    std::string_view rest = *formatted;
    while (!rest.empty()) {
      const std::size_t feed = rest.find('\n');
      std::string_view line = rest.substr(0, feed);
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
      push_output_line(lines, line.empty() ? prefix : prefix + " " + std::string(line));
      if (feed == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(feed + 1);
    }
  } else {
    for (std::size_t i = 0; i < split; ++i) {
      emit_chunk_keep_indent(lines, record.lines[i]);
    }
  }
  for (std::size_t i = split; i < record.lines.size(); ++i) {
    emit_chunk_verbatim(lines, record.lines[i]);
  }
}

} // namespace orvex::formatter::roxygen
