// Signature help: the parameters of "textDocument/signatureHelp" with the
// context a client may send (the signature help it is showing included), the
// result records, and the building of a signature's label from a function's
// formal arguments with each parameter's place in it.
//
// Parameter labels are written as offsets into the signature's label,
// counted in UTF-16 code units whatever the position encoding: for
// `g(a = π, b)` the parameters are [2, 7) and [9, 10), since π is two bytes
// of UTF-8 but one code unit; a character outside the Basic Multilingual
// Plane, such as 😀, is four bytes and two code units.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/markup.hpp"

namespace orvex::lsp::protocol {

/// The start (inclusive) and end (exclusive) of a parameter's text within
/// its signature's label, in UTF-16 code units. Read only from an array of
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

/// One formal argument of a function: its name and its default, as text.
struct FormalArgument {
  std::string name;
  std::optional<std::string> default_value;
};

/// What the signature of one function is built from (the package index's
/// entry for the called function).
struct SignatureSource {
  std::string name;
  /// None when the index records no formals; an empty list for `f()`.
  std::optional<std::vector<FormalArgument>> formals;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> usage;
  /// Help text per argument name, matched byte for byte.
  std::map<std::string, std::string, std::less<>> argument_descriptions;
  /// The formal the cursor stands at, counted from 0, when one was found.
  std::optional<std::uint32_t> active_parameter;
};

/// The signature help of one function: with formals, the label
/// `name(a, b = default)` and one parameter per formal with its offsets and
/// its description as a plain string; without formals but with a usage
/// text, that text as the label with no parameters and no active parameter;
/// with neither, none. The documentation is Markdown: the title, a blank
/// line, the description, whichever are there; none when that is empty.
/// `activeSignature` is always 0.
std::optional<SignatureHelp> build_signature_help(const SignatureSource &source);

/// The result of "textDocument/signatureHelp": null for none.
Json serialize_signature_help(const std::optional<SignatureHelp> &help);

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
