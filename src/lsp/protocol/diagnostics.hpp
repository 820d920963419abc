// The protocol's `Diagnostic`: one finding placed in a document, as the
// server publishes it, answers a pull with it, and reads it back from the
// context of a code action.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/lsp/protocol/basic.hpp"

namespace orvex::lsp::protocol {

/// 1 error, 2 warning, 3 information, 4 hint.
enum class DiagnosticSeverity : std::uint8_t { Error = 1, Warning = 2, Information = 3, Hint = 4 };

/// The members the server writes; a client's `codeDescription`,
/// `relatedInformation`, `tags` and `data` are not kept.
struct Diagnostic {
  Range range;
  /// 1 to 4, as `DiagnosticSeverity`; any 32-bit value reads.
  std::optional<std::int32_t> severity;
  /// The rule id.
  std::optional<NumberOrString> code;
  std::optional<std::string> source;
  std::string message;

  friend bool operator==(const Diagnostic &, const Diagnostic &) = default;
};

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in diagnostics_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_DIAGNOSTICS_CODECS(X)                                                       \
  X(Diagnostic)                                                                                    \
  X(std::vector<Diagnostic>)
ORVEX_PROTOCOL_DIAGNOSTICS_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
