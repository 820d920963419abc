// The text a lint run shows its user: every finding of every file in one of
// three formats, `pretty` (a source snippet per finding), `concise` (one line
// per finding) or `json` (an array of objects for tools).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/linter/diagnostic.hpp"

namespace orvex::linter::render {

enum class OutputFormat : std::uint8_t { Pretty = 0, Concise = 1, Json = 2 };

/// The text of the file at a path, or none when it is not available.
using SourceLookup = std::function<std::optional<SharedText>(const Path &)>;

/// The findings rendered in `format`, as one text; nothing is written.
///
/// `pretty` and `concise` visit the files in path order (component by
/// component) and each file's findings by range start, then end, keeping the
/// input order of equal ranges; each file's text is looked up once. Lines
/// and columns are 1-based, columns counting characters, and an offset past
/// the end of the text is taken as its end. `concise` writes
/// "path:line:col: severity [rule] body" per finding, at 1:1 when the text is
/// not available. `pretty` draws a snippet of the finding's lines and the one
/// line before and after, then "  = help: suggestion" when there is one; when
/// the text is not available it writes "path: severity [rule] body" instead.
/// Paths, names and bodies are escaped for the terminal, and a path that is
/// not valid UTF-8 is shown with U+FFFD for the bad bytes. `colour` colours
/// the snippets. No findings give the empty text.
///
/// `json` writes an array of one object per finding (rule, severity, path,
/// range, message, and fix when there is one), in path, then range order,
/// indented by two spaces; invalid UTF-8 becomes U+FFFD. No findings give
/// "[]". An empty `lookup` counts as a text that is never available.
std::string render_diagnostics(std::span<const LintDiagnostic> findings, OutputFormat format,
                               bool colour, const SourceLookup &lookup);

/// The `json` report written piece by piece as the findings of each file
/// come, so that the whole text is never held: the pieces, joined, are the
/// text `render_diagnostics` gives for every finding added, when the files
/// are added in path order.
/// The `json` findings of one file (or any group whose paths sort after
/// the groups before it), sorted as `JsonReportWriter::add` sorts them,
/// joined without the report's brackets: what `add_rendered` takes. Groups
/// may be rendered on many threads at once.
std::string render_json_findings(std::vector<const LintDiagnostic *> findings);
/// Appends what `render_json_findings` gives for `findings` to `out`,
/// after a ",\n" when both are non-empty: the groups of several files
/// rendered into one text, as `add_rendered` would join them.
void append_json_findings(std::string &out, std::vector<const LintDiagnostic *> findings);

class JsonReportWriter {
public:
  /// Takes each piece, in order; false when the output is lost (a closed
  /// pipe), and nothing more is rendered then.
  using Write = std::function<bool(std::string_view)>;

  explicit JsonReportWriter(Write write);

  /// Renders `findings` in path, then range order (equal keys keep their
  /// order); their paths sort at or after those of the findings added
  /// before. Pieces are written as they fill.
  void add(std::vector<const LintDiagnostic *> findings);
  /// Adds the findings `render_json_findings` rendered, as `add` would
  /// have rendered them; an empty text adds nothing.
  void add_rendered(std::string_view rendered);
  /// False once a write failed.
  [[nodiscard]] bool lost() const { return lost_; }
  /// Writes the rest of the report and its closing bracket ("[]" when no
  /// finding was added); called once, last.
  void finish();

private:
  void write_buffer();

  Write write_;
  std::string buffer_;
  bool any_ = false;
  bool lost_ = false;
};

} // namespace orvex::linter::render
