#include "src/linter/diagnostic.hpp"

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

DiagnosticMessage DiagnosticMessage::with_suggestion(std::string_view text) && {
  suggestion = std::string(text);
  return std::move(*this);
}

LintDiagnostic make_diagnostic(std::string_view rule_id, cst::TextSpan range, std::string body,
                               std::optional<std::string_view> suggestion, std::optional<Fix> fix) {
  DiagnosticMessage message = DiagnosticMessage::make(rule_id, std::move(body));
  if (suggestion) {
    message = std::move(message).with_suggestion(*suggestion);
  }
  return LintDiagnostic{rule_id, Severity::Warning,  Path(),
                        range,   std::move(message), std::move(fix)};
}

} // namespace orvex::linter
