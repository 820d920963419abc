// Signature help: the parameters of "textDocument/signatureHelp" with the
// context a client may send (the signature help it is showing included), and
// the result records.
//
// Parameter labels are written as offsets into the signature's label, in
// the units of the position encoding agreed at initialisation: for
// `g(a = π, b)` the parameters are [2, 7) and [9, 10) in UTF-16 code units,
// since π is two bytes of UTF-8 but one code unit, and [2, 8) and [10, 11)
// in bytes; a character outside the Basic Multilingual Plane, such as 😀, is
// four bytes and two code units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/markup.hpp"

namespace orvex::lsp::protocol {

/// The start (inclusive) and end (exclusive) of a parameter's text within
/// its signature's label, in the units of the position encoding. Read only from an array of
/// exactly two unsigned 32-bit integers; written as one.
struct LabelOffsets {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const LabelOffsets &, const LabelOffsets &) = default;
};

template <> struct Codec<LabelOffsets> {
  static Status read(Json &value, LabelOffsets &out);
  static Json write(const LabelOffsets &offsets) {
    return Json::array({offsets.start, offsets.end});
  }
};

/// A parameter's text (read, never written) or its offsets, tried in that
/// order.
using ParameterLabel = std::variant<std::string, LabelOffsets>;

struct ParameterInformation {
  ParameterLabel label;
  std::optional<Documentation> documentation;
};

struct SignatureInformation {
  std::string label;
  std::optional<Documentation> documentation;
  std::optional<std::vector<ParameterInformation>> parameters;
  std::optional<std::uint32_t> active_parameter;
};

struct SignatureHelp {
  std::vector<SignatureInformation> signatures;
  std::optional<std::uint32_t> active_signature;
  std::optional<std::uint32_t> active_parameter;
};

/// Read and validated, then not used: the answer depends on the document
/// and the position alone.
struct SignatureHelpContext {
  /// 1 invoked, 2 trigger character, 3 content change; any value in range.
  std::int32_t trigger_kind = 0;
  std::optional<std::string> trigger_character;
  bool is_retrigger = false;
  std::optional<SignatureHelp> active_signature_help;
};

struct SignatureHelpParams {
  std::optional<SignatureHelpContext> context;
  TextDocumentPositionParams text_document_position;
  WorkDoneProgressParams work_done;
};

/// UTF-16 code units of UTF-8 `text`: a lead byte of a four-byte sequence
/// counts two, every other byte that is not a continuation byte one.
std::uint32_t utf16_length(std::string_view text);

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in signature_help_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_SIGNATURE_HELP_CODECS(X)                                                    \
  X(ParameterInformation)                                                                          \
  X(SignatureInformation)                                                                          \
  X(SignatureHelp)                                                                                 \
  X(SignatureHelpContext)                                                                          \
  X(SignatureHelpParams)
ORVEX_PROTOCOL_SIGNATURE_HELP_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
