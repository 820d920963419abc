// The conversion of a lint finding for the client: the span's byte offsets
// become protocol positions, the severity its protocol number.
#include "src/lsp/features/diagnostics.hpp"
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

protocol::Position position_of(const text::LineIndex &index, std::uint32_t offset,
                               text::PositionEncoding encoding) {
  // The index clamps an offset past the end to the end of the text.
  return protocol::position_at(index, offset, encoding);
}

} // namespace

protocol::Diagnostic to_protocol_diagnostic(const linter::LintDiagnostic &finding,
                                            const text::LineIndex &index,
                                            text::PositionEncoding encoding) {
  protocol::Diagnostic diagnostic;
  diagnostic.range = {position_of(index, finding.range.start, encoding),
                      position_of(index, finding.range.end, encoding)};
  diagnostic.severity = static_cast<std::int32_t>(protocol_severity(finding.severity));
  diagnostic.code = std::string(finding.rule);
  diagnostic.source = "orvex";
  diagnostic.message = finding.message.body;
  return diagnostic;
}

} // namespace orvex::lsp::features
