#include "src/linter/render/render.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "orvex-base/json_string.hpp"
#include "orvex-base/terminal_text.hpp"
#include "orvex-base/utf8.hpp"
#include "src/linter/render/snippet.hpp"
#include "src/text/line_index.hpp"

namespace orvex::linter::render {

namespace {

std::string shown_path(const Path &path) {
  return escape_for_terminal(utf8::replace_invalid(path.str()));
}

Level title_level(Severity severity) {
  switch (severity) {
  case Severity::Error:
    return Level::Error;
  case Severity::Warning:
    return Level::Warning;
  case Severity::Info:
    return Level::Info;
  case Severity::Hint:
    return Level::Help;
  }
  return Level::Warning;
}

// Orders findings by path, then by range start and end; equal keys keep
// their order.
void sort_findings(std::vector<const LintDiagnostic *> &findings) {
  std::stable_sort(findings.begin(), findings.end(),
                   [](const LintDiagnostic *a, const LintDiagnostic *b) {
                     if (const auto order = a->path <=> b->path; order != 0) {
                       return order < 0;
                     }
                     if (a->range.start != b->range.start) {
                       return a->range.start < b->range.start;
                     }
                     return a->range.end < b->range.end;
                   });
}

// The findings in path order, then by range start and end; equal keys keep
// their input order.
std::vector<const LintDiagnostic *> sorted_findings(std::span<const LintDiagnostic> findings) {
  std::vector<const LintDiagnostic *> sorted;
  sorted.reserve(findings.size());
  for (const LintDiagnostic &finding : findings) {
    sorted.push_back(&finding);
  }
  sort_findings(sorted);
  return sorted;
}

// A file's text with its line index, when both are available.
struct IndexedText {
  SharedText text;
  text::LineIndex index;
};

std::optional<IndexedText> look_up(const SourceLookup &lookup, const Path &path) {
  if (!lookup) {
    return std::nullopt;
  }
  std::optional<SharedText> text = lookup(path);
  if (!text) {
    return std::nullopt;
  }
  // Only a text of 4 GiB or more has no index; it is shown as unavailable.
  Result<text::LineIndex> index = text::LineIndex::create(text->view());
  if (!index) {
    return std::nullopt;
  }
  return IndexedText{std::move(*text), std::move(*index)};
}

// The 1-based line and character column of offsets that mostly come in
// increasing order (the findings of a file by start). The index counts a
// column by passing every multibyte character from the start of the line,
// a pass over the line per finding when many findings share one long
// line; the cursor walks on from the previous offset while the next is
// later on the same line, and asks the index otherwise.
class LineColCursor {
public:
  explicit LineColCursor(const text::LineIndex &index) : index_(index) {}

  text::LineCol at(std::uint64_t offset) {
    offset = std::min(offset, index_.text_len());
    const std::span<const text::MultibyteChar> chars = index_.multibyte_chars();
    if (valid_ && offset >= offset_ && offset < line_end_) {
      std::uint64_t column = column_ + (offset - offset_);
      // A character counts one column once the offset reaches its end.
      while (next_char_ < chars.size() && chars[next_char_].end <= offset) {
        column -= chars[next_char_].end - chars[next_char_].start - 1;
        ++next_char_;
      }
      offset_ = offset;
      column_ = column;
      return text::LineCol{line_, column + 1};
    }
    const text::LineCol found = index_.offset_to_line_col(offset);
    const std::span<const std::uint64_t> starts = index_.line_starts();
    line_ = found.line;
    line_end_ = line_ < starts.size() ? starts[line_] : index_.text_len() + 1;
    offset_ = offset;
    column_ = found.column - 1;
    next_char_ = static_cast<std::size_t>(
        std::upper_bound(chars.begin(), chars.end(), offset,
                         [](std::uint64_t value, text::MultibyteChar c) { return value < c.end; }) -
        chars.begin());
    valid_ = true;
    return found;
  }

private:
  const text::LineIndex &index_;
  bool valid_ = false;
  std::uint64_t line_ = 0;
  std::uint64_t line_end_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t column_ = 0;
  std::size_t next_char_ = 0;
};

void append_concise(std::string &out, const LintDiagnostic &finding, const std::string &path,
                    LineColCursor *cursor) {
  text::LineCol position;
  if (cursor != nullptr) {
    position = cursor->at(finding.range.start);
  }
  out += path;
  out += ':';
  out += std::to_string(position.line);
  out += ':';
  out += std::to_string(position.column);
  out += ": ";
  out += severity_word(finding.severity);
  out += " [";
  out += escape_for_terminal(finding.rule);
  out += "] ";
  out += escape_for_terminal(finding.message.body);
  out += '\n';
}

void append_without_text(std::string &out, const LintDiagnostic &finding, const std::string &path) {
  out += path;
  out += ": ";
  out += severity_word(finding.severity);
  out += " [";
  out += escape_for_terminal(finding.rule);
  out += "] ";
  out += escape_for_terminal(finding.message.body);
  out += '\n';
}

// The snippet window of a finding: from the start of the line before its
// first line to the end of the line after its last, line feeds included.
void append_pretty(std::string &out, const LintDiagnostic &finding, const IndexedText &source,
                   bool colour, LineMemo &memo) {
  const std::string_view text = source.text.view();
  const std::span<const std::uint64_t> line_starts = source.index.line_starts();
  const std::uint64_t start = std::min<std::uint64_t>(finding.range.start, text.size());
  const std::uint64_t end = std::clamp<std::uint64_t>(finding.range.end, start, text.size());
  // The lines alone: a column here would pass the line's characters.
  const auto line_of = [&](std::uint64_t offset) {
    return static_cast<std::uint64_t>(
        std::upper_bound(line_starts.begin(), line_starts.end(), offset) - line_starts.begin() - 1);
  };
  const std::uint64_t start_line = line_of(start);
  const std::uint64_t end_line = line_of(end);
  const std::uint64_t first_line = start_line > 0 ? start_line - 1 : 0;
  const std::uint64_t after_last = end_line + 2;
  const std::uint64_t window_start = line_starts[first_line];
  const std::uint64_t window_end =
      after_last < line_starts.size() ? line_starts[after_last] : text.size();

  Report report;
  report.level = title_level(finding.severity);
  report.title = std::string(finding.rule);
  report.snippet.source = text.substr(window_start, window_end - window_start);
  report.snippet.path = utf8::replace_invalid(finding.path.str());
  report.snippet.first_line = first_line + 1;
  report.snippet.fold = true;
  report.snippet.annotation = {start - window_start, end - window_start, finding.message.body};
  out += render_report(report, RenderOptions{.width = 140, .colour = colour, .memo = &memo});
  out += '\n';
  // A fix that `--fix` leaves alone is named, so that the user learns of
  // `--unsafe-fixes` where it applies. (A syntax error's fix is only
  // offered: a file that does not parse is never rewritten.)
  const bool unsafe_fix = finding.fix && finding.fix->applicability == Applicability::Unsafe &&
                          finding.rule != "syntax-error";
  if (finding.message.suggestion || unsafe_fix) {
    out += "  = help: ";
    out += escape_for_terminal(finding.message.suggestion ? *finding.message.suggestion
                                                          : finding.fix->description);
    if (unsafe_fix) {
      out += " (unsafe fix: `--fix --unsafe-fixes` applies it)";
    }
    out += '\n';
  }
}

std::string render_text(std::span<const LintDiagnostic> findings, OutputFormat format, bool colour,
                        const SourceLookup &lookup) {
  const std::vector<const LintDiagnostic *> sorted = sorted_findings(findings);
  std::string out;
  std::size_t group_start = 0;
  while (group_start < sorted.size()) {
    const Path &path = sorted[group_start]->path;
    std::size_t group_end = group_start + 1;
    while (group_end < sorted.size() && sorted[group_end]->path == path) {
      ++group_end;
    }
    const std::optional<IndexedText> source = look_up(lookup, path);
    const std::string display = shown_path(path);
    // What the findings of one file share of its lines.
    std::optional<LineColCursor> cursor;
    if (source) {
      cursor.emplace(source->index);
    }
    LineMemo memo;
    for (std::size_t i = group_start; i < group_end; ++i) {
      const LintDiagnostic &finding = *sorted[i];
      if (format == OutputFormat::Concise) {
        append_concise(out, finding, display, cursor ? &*cursor : nullptr);
      } else if (source) {
        append_pretty(out, finding, *source, colour, memo);
      } else {
        append_without_text(out, finding, display);
      }
    }
    group_start = group_end;
  }
  return out;
}

// Appends `text` as a JSON string; bytes that are not valid UTF-8 (a path,
// say) are written as U+FFFD, so the report stays valid JSON.
void append_json_text(std::string &out, std::string_view text) {
  if (!utf8::is_valid(text)) {
    orvex::append_json_string(out, utf8::replace_invalid(text));
    return;
  }
  orvex::append_json_string(out, text);
}

// A piece of the JSON report is written once it holds this many bytes: few
// writes, and little of the text held at a time.
constexpr std::size_t kJsonPieceBytes = std::size_t{64} * 1024;

// One finding's object, two spaces of indentation per level, members in the
// fixed order.
void append_json_finding(std::string &out, const LintDiagnostic &finding) {
  const auto member = [&out](std::string_view indent, std::string_view key) {
    out += indent;
    out += '"';
    out += key;
    out += "\": ";
  };
  out += "  {\n";
  member("    ", "rule");
  append_json_text(out, finding.rule);
  out += ",\n";
  member("    ", "severity");
  append_json_text(out, severity_json_word(finding.severity));
  out += ",\n";
  member("    ", "path");
  append_json_text(out, finding.path.str());
  out += ",\n";
  member("    ", "range");
  fmt::format_to(std::back_inserter(out), "{{\n      \"start\": {},\n      \"end\": {}\n    }},\n",
                 finding.range.start, finding.range.end);
  member("    ", "message");
  out += "{\n";
  member("      ", "name");
  append_json_text(out, finding.message.name);
  out += ",\n";
  member("      ", "body");
  append_json_text(out, finding.message.body);
  out += ",\n";
  member("      ", "suggestion");
  if (finding.message.suggestion) {
    append_json_text(out, *finding.message.suggestion);
  } else {
    out += "null";
  }
  out += "\n    }";
  if (finding.fix) {
    const Fix &fix = *finding.fix;
    out += ",\n";
    member("    ", "fix");
    out += "{\n";
    member("      ", "content");
    append_json_text(out, fix.content);
    fmt::format_to(std::back_inserter(out), ",\n      \"start\": {},\n      \"end\": {},\n",
                   fix.start, fix.end);
    member("      ", "applicability");
    append_json_text(out, applicability_word(fix.applicability));
    out += ",\n";
    member("      ", "description");
    append_json_text(out, fix.description);
    out += "\n    }";
  }
  out += "\n  }";
}

} // namespace

JsonReportWriter::JsonReportWriter(Write write) : write_(std::move(write)) {}

void JsonReportWriter::write_buffer() {
  if (!lost_ && !buffer_.empty()) {
    lost_ = !write_(buffer_);
  }
  buffer_.clear();
}

void JsonReportWriter::add(std::vector<const LintDiagnostic *> findings) {
  sort_findings(findings);
  for (const LintDiagnostic *finding : findings) {
    if (lost_) {
      return;
    }
    buffer_ += any_ ? ",\n" : "[\n";
    any_ = true;
    append_json_finding(buffer_, *finding);
    if (buffer_.size() >= kJsonPieceBytes) {
      write_buffer();
    }
  }
}

std::string render_json_findings(std::vector<const LintDiagnostic *> findings) {
  std::string out;
  append_json_findings(out, std::move(findings));
  return out;
}

void append_json_findings(std::string &out, std::vector<const LintDiagnostic *> findings) {
  sort_findings(findings);
  for (const LintDiagnostic *finding : findings) {
    if (!out.empty()) {
      out += ",\n";
    }
    append_json_finding(out, *finding);
  }
}

void JsonReportWriter::add_rendered(std::string_view rendered) {
  if (lost_ || rendered.empty()) {
    return;
  }
  buffer_ += any_ ? ",\n" : "[\n";
  any_ = true;
  // A text that would fill the piece goes out as it is, not copied.
  if (buffer_.size() + rendered.size() < kJsonPieceBytes) {
    buffer_ += rendered;
    return;
  }
  write_buffer();
  if (!lost_) {
    lost_ = !write_(rendered);
  }
}

void JsonReportWriter::finish() {
  buffer_ += any_ ? "\n]" : "[]";
  write_buffer();
}

namespace {

// The JSON report as one string.
std::string render_json(std::span<const LintDiagnostic> findings) {
  std::vector<const LintDiagnostic *> all;
  all.reserve(findings.size());
  for (const LintDiagnostic &finding : findings) {
    all.push_back(&finding);
  }
  std::string out;
  JsonReportWriter writer([&out](std::string_view piece) {
    out += piece;
    return true;
  });
  writer.add(std::move(all));
  writer.finish();
  return out;
}

} // namespace

std::string render_diagnostics(std::span<const LintDiagnostic> findings, OutputFormat format,
                               bool colour, const SourceLookup &lookup) {
  switch (format) {
  case OutputFormat::Pretty:
  case OutputFormat::Concise:
    return render_text(findings, format, colour, lookup);
  case OutputFormat::Json:
    return render_json(findings);
  }
  return render_text(findings, OutputFormat::Pretty, colour, lookup);
}

} // namespace orvex::linter::render
