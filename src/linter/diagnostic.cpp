/*
 * Builds the linter's findings and their parts, and gives the fixed words for severities and
 * fixes. Rules make a finding with make_diagnostic, and the list functions then make room for
 * findings and move them on without copying their texts.
 */
#include "src/linter/diagnostic.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace orvex::linter {

std::string_view severity_word(Severity severity) noexcept {
  switch (severity) {
  case Severity::Error:
    return "error";
  case Severity::Warning:
    return "warning";
  case Severity::Info:
    return "info";
  case Severity::Hint:
    return "hint";
  }
  return "warning";
}

std::string_view severity_json_word(Severity severity) noexcept {
  switch (severity) {
  case Severity::Error:
    return "Error";
  case Severity::Warning:
    return "Warning";
  case Severity::Info:
    return "Info";
  case Severity::Hint:
    return "Hint";
  }
  return "Warning";
}

std::string_view applicability_word(Applicability applicability) noexcept {
  return applicability == Applicability::Safe ? "safe" : "unsafe";
}

Fix Fix::safe(std::uint64_t start, std::uint64_t end, std::string content,
              std::string_view description) {
  return Fix{std::move(content), start, end, Applicability::Safe, std::string(description)};
}

Fix Fix::unsafe_edit(std::uint64_t start, std::uint64_t end, std::string content,
                     std::string_view description) {
  return Fix{std::move(content), start, end, Applicability::Unsafe, std::string(description)};
}

DiagnosticMessage DiagnosticMessage::make(std::string_view rule_id, std::string body) {
  return DiagnosticMessage{std::string(rule_id), std::move(body), std::nullopt};
}

// Consumes the message it is called on, so it chains onto a temporary and moves the texts out.
DiagnosticMessage DiagnosticMessage::with_suggestion(std::string_view text) && {
  suggestion = std::string(text);
  return std::move(*this);
}

// The finding keeps rule_id as a view, so that text must outlive it; the message name is a
// separate copy. The suggestion is tested for presence, not content, so an empty text stays
// distinct from none.
LintDiagnostic make_diagnostic(std::string_view rule_id, cst::TextSpan range, std::string body,
                               std::optional<std::string_view> suggestion, std::optional<Fix> fix) {
  // Built in place: a rule with many findings makes one each.
  return LintDiagnostic{
      rule_id,
      Severity::Warning,
      Path(),
      range,
      DiagnosticMessage{std::string(rule_id), std::move(body),
                        suggestion ? std::optional<std::string>(std::in_place, *suggestion)
                                   : std::nullopt},
      std::move(fix)};
}

// Reserving just what is needed could reallocate on each call, hence at least double. With 10 held
// and a capacity of 16, 3 more change nothing, 10 more reserve 32 and 40 more reserve 50.
void reserve_findings(Diagnostics &out, std::size_t more) {
  const std::size_t needed = out.size() + more;
  if (needed > out.capacity()) {
    out.reserve(std::max(needed, 2 * out.capacity()));
  }
}

void append_findings(Diagnostics &&findings, Diagnostics &out) {
  reserve_findings(out, findings.size());
  std::ranges::move(findings, std::back_inserter(out));
  // Moving leaves the emptied elements in the list, so they are removed here.
  findings.clear();
}

} // namespace orvex::linter
