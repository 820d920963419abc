// One finding of the linter, with its words and its optional fix.
//
// Rules build findings with an empty path; the entry that linted the file
// stamps its path in afterwards. Offsets are bytes of the file's text; lines
// and columns are computed only where findings are shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/text_span.hpp"

namespace orvex::linter {

enum class Severity : std::uint8_t { Error = 0, Warning = 1, Info = 2, Hint = 3 };

/// "error", "warning", "info" or "hint": the word of the text formats.
std::string_view severity_word(Severity severity) noexcept;
/// "Error", "Warning", "Info" or "Hint": the word of the JSON format.
std::string_view severity_json_word(Severity severity) noexcept;

/// Safe fixes are applied by a plain `--fix`; unsafe ones only when unsafe
/// fixes are allowed.
enum class Applicability : std::uint8_t { Safe = 0, Unsafe = 1 };

/// "safe" or "unsafe".
std::string_view applicability_word(Applicability applicability) noexcept;

/// One text edit that resolves a finding: `content` replaces the bytes
/// [start, end). An empty content deletes; start == end inserts.
struct Fix {
  std::string content;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  Applicability applicability = Applicability::Safe;
  /// One line for people, e.g. "Remove the `browser()` call".
  std::string description;

  static Fix safe(std::uint64_t start, std::uint64_t end, std::string content,
                  std::string_view description);
  static Fix unsafe_edit(std::uint64_t start, std::uint64_t end, std::string content,
                         std::string_view description);

  friend bool operator==(const Fix &, const Fix &) = default;
};

/// The words of a finding. `name` is always the rule id.
struct DiagnosticMessage {
  std::string name;
  /// One sentence, no trailing line feed.
  std::string body;
  /// Help text; none and the empty text differ (JSON `null` against "").
  std::optional<std::string> suggestion;

  static DiagnosticMessage make(std::string_view rule_id, std::string body);
  /// The message with `suggestion` set, replacing any earlier one.
  [[nodiscard]] DiagnosticMessage with_suggestion(std::string_view text) &&;

  friend bool operator==(const DiagnosticMessage &, const DiagnosticMessage &) = default;
};

/// One finding. `rule` is a static text shared by every finding of the rule
/// ("syntax-error" for a parse error).
struct LintDiagnostic {
  std::string_view rule;
  Severity severity = Severity::Warning;
  /// Empty until the entry that linted the file stamps it.
  Path path;
  cst::TextSpan range;
  DiagnosticMessage message;
  std::optional<Fix> fix;

  friend bool operator==(const LintDiagnostic &, const LintDiagnostic &) = default;
};

/// The findings list rules append to.
using Diagnostics = std::vector<LintDiagnostic>;

/// A finding of `rule_id` over `range`, with an empty path and Warning
/// (the engine sets the final severity).
LintDiagnostic make_diagnostic(std::string_view rule_id, cst::TextSpan range, std::string body,
                               std::optional<std::string_view> suggestion = std::nullopt,
                               std::optional<Fix> fix = std::nullopt);

/// Room in `out` for `more` findings past those it holds, grown the way
/// `push_back` grows it: rules that each make room for their many findings
/// move the list a few times in all rather than once each.
void reserve_findings(Diagnostics &out, std::size_t more);

/// Moves `findings` to the end of `out`, which grows at most once.
void append_findings(Diagnostics &&findings, Diagnostics &out);

} // namespace orvex::linter
