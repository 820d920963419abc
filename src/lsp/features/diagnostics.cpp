// The conversion of lint findings for the client: the spans' byte offsets
// become protocol positions, the severity its protocol number, and the
// list its JSON text.
#include "src/lsp/features/diagnostics.hpp"

#include <algorithm>
#include <cstddef>
#include <variant>

#include <nlohmann/json.hpp>

#include "orvex-base/utf8.hpp"
#include "src/lsp/protocol/json_text.hpp"
#include "src/lsp/protocol/positions.hpp"

namespace orvex::lsp::features {

namespace {

protocol::DiagnosticSeverity protocol_severity(linter::Severity severity) {
  switch (severity) {
  case linter::Severity::Error:
    return protocol::DiagnosticSeverity::Error;
  case linter::Severity::Warning:
    return protocol::DiagnosticSeverity::Warning;
  case linter::Severity::Info:
    return protocol::DiagnosticSeverity::Information;
  case linter::Severity::Hint:
    return protocol::DiagnosticSeverity::Hint;
  }
  return protocol::DiagnosticSeverity::Warning;
}

protocol::Diagnostic placed(const linter::LintDiagnostic &finding, protocol::Range range) {
  protocol::Diagnostic diagnostic;
  diagnostic.range = range;
  diagnostic.severity = static_cast<std::int32_t>(protocol_severity(finding.severity));
  diagnostic.code = std::string(finding.rule);
  diagnostic.source = "orvex";
  diagnostic.message = finding.message.body;
  return diagnostic;
}

// Protocol positions of offsets that mostly come in increasing order. The
// line index finds each offset's line by a search, and counts a UTF-16
// column by passing every multibyte character from the start of the line,
// which for many findings on one long line is a pass over the line per
// finding; the cursor keeps the last offset's position and the first
// character after it, and walks on from there while the next offset is
// later on the same line. Anything else asks the index, and so does an
// offset just after the CR of a CR-LF pair, which the protocol places
// before the CR. Texts with lone carriage returns (rare) always ask the
// index, whose protocol lines then differ from the line-feed lines the
// cursor follows.
class PositionCursor {
public:
  PositionCursor(const text::LineIndex &index, text::PositionEncoding encoding)
      : index_(index), encoding_(encoding), walks_(index.lone_carriage_returns().empty()) {}

  protocol::Position at(std::uint64_t offset) {
    offset = std::min(offset, index_.text_len());
    if (!walks_) {
      return protocol::position_at(index_, offset, encoding_);
    }
    if (!valid_ || offset < offset_ || offset >= line_end_ || after_carriage_return(offset)) {
      return restart(offset);
    }
    auto column = static_cast<std::uint32_t>(column_ + (offset - offset_));
    if (encoding_ == text::PositionEncoding::Utf16) {
      // A character is passed once the offset reaches its end; one the
      // offset falls inside counts its leading bytes one unit each, as the
      // index counts them.
      const std::span<const text::MultibyteChar> chars = index_.multibyte_chars();
      while (next_char_ < chars.size() && chars[next_char_].end <= offset) {
        column -= extra_bytes(chars[next_char_]);
        ++next_char_;
      }
    }
    offset_ = offset;
    column_ = column;
    return protocol::Position{line_, column};
  }

private:
  // The UTF-8 bytes of `c` beyond its UTF-16 units: 1 for two bytes, 2 for
  // three, 2 for four (a surrogate pair).
  static std::uint32_t extra_bytes(text::MultibyteChar c) {
    const std::uint32_t bytes = c.end - c.start;
    return bytes - (bytes == 4 ? 2 : 1);
  }

  [[nodiscard]] bool after_carriage_return(std::uint64_t offset) const {
    const std::span<const std::uint32_t> returns = index_.carriage_returns();
    return offset > 0 && !returns.empty() &&
           std::binary_search(returns.begin(), returns.end(), offset - 1,
                              [](std::uint64_t a, std::uint64_t b) { return a < b; });
  }

  protocol::Position restart(std::uint64_t offset) {
    const protocol::Position position = protocol::position_at(index_, offset, encoding_);
    const std::span<const std::uint64_t> starts = index_.line_starts();
    const std::span<const text::MultibyteChar> chars = index_.multibyte_chars();
    line_ = position.line;
    line_end_ = line_ + 1 < starts.size() ? starts[line_ + 1] : index_.text_len() + 1;
    offset_ = offset;
    column_ = position.character;
    next_char_ = static_cast<std::size_t>(
        std::upper_bound(chars.begin(), chars.end(), offset,
                         [](std::uint64_t value, text::MultibyteChar c) { return value < c.end; }) -
        chars.begin());
    valid_ = true;
    return position;
  }

  const text::LineIndex &index_;
  text::PositionEncoding encoding_;
  bool walks_;
  bool valid_ = false;
  std::uint32_t line_ = 0;
  std::uint64_t line_end_ = 0;
  std::uint64_t offset_ = 0;
  std::uint32_t column_ = 0;
  std::size_t next_char_ = 0;
};

// A text as the codec's writer writes it: invalid UTF-8 goes through the
// same replacement, so that both give the same bytes.
void append_text(std::string &out, std::string_view text) {
  if (utf8::is_valid(text)) {
    protocol::append_string(out, text);
    return;
  }
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

protocol::Diagnostic to_protocol_diagnostic(const linter::LintDiagnostic &finding,
                                            const text::LineIndex &index,
                                            text::PositionEncoding encoding) {
  // The index clamps an offset past the end to the end of the text.
  return placed(finding,
                protocol::range_of(index, finding.range.start, finding.range.end, encoding));
}

std::vector<protocol::Diagnostic>
to_protocol_diagnostics(std::span<const linter::LintDiagnostic> findings,
                        const text::LineIndex &index, text::PositionEncoding encoding) {
  // Starts come in order (the engine sorts by them); ends nearly so, with
  // a cursor of their own.
  PositionCursor starts(index, encoding);
  PositionCursor ends(index, encoding);
  std::vector<protocol::Diagnostic> out;
  out.reserve(findings.size());
  for (const linter::LintDiagnostic &finding : findings) {
    const protocol::Position start = starts.at(finding.range.start);
    const protocol::Position end = ends.at(finding.range.end);
    out.push_back(placed(finding, protocol::Range{start, end}));
  }
  return out;
}

void append_diagnostics(std::string &out, std::span<const protocol::Diagnostic> diagnostics) {
  out.push_back('[');
  bool first = true;
  for (const protocol::Diagnostic &diagnostic : diagnostics) {
    if (!first) {
      out.push_back(',');
    }
    first = false;
    // Members in byte order of their keys, the absent ones left out.
    out.push_back('{');
    if (diagnostic.code) {
      out += R"("code":)";
      if (const auto *number = std::get_if<std::int32_t>(&*diagnostic.code)) {
        out += std::to_string(*number);
      } else {
        append_text(out, std::get<std::string>(*diagnostic.code));
      }
      out.push_back(',');
    }
    out += R"("message":)";
    append_text(out, diagnostic.message);
    out += R"(,"range":)";
    protocol::append_range(out, diagnostic.range);
    if (diagnostic.severity) {
      out += R"(,"severity":)";
      out += std::to_string(*diagnostic.severity);
    }
    if (diagnostic.source) {
      out += R"(,"source":)";
      append_text(out, *diagnostic.source);
    }
    out.push_back('}');
  }
  out.push_back(']');
}

} // namespace orvex::lsp::features
