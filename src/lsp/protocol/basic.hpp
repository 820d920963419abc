// The small records by which every message names a document and a place in
// it: positions, ranges, locations, document identifiers, the pair of
// document and position that most requests carry, the integer-or-string
// value of ids and tokens, and the two progress tokens that request
// parameters may carry. Each is described once for the codec.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/uri.hpp"

namespace orvex::lsp::protocol {

/// A URI travels as a JSON string; one that is not an RFC 3986 reference
/// fails with `InvalidUri`. Written back as the held text, so a URI read
/// from the client returns to it byte for byte.
template <> struct Codec<Uri> {
  static Status read(Json &value, Uri &out);
  static Json write(const Uri &uri) { return uri.text(); }
};

/// A signed 32-bit integer or a string, tried in that order: the integer 7
/// and the string "7" stay apart. 7.5 and 3000000000 are neither.
using NumberOrString = std::variant<std::int32_t, std::string>;

/// A zero-based line and a character offset within it, counted in the
/// position encoding agreed at initialisation.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const Position &, const Position &) = default;
};

/// Read as given: a start after the end is kept; its users decide.
struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range &, const Range &) = default;
};

struct Location {
  Uri uri;
  Range range;
  friend bool operator==(const Location &, const Location &) = default;
};

struct TextDocumentIdentifier {
  Uri uri;
};

struct VersionedTextDocumentIdentifier {
  Uri uri;
  /// Any value in range, zero and negative ones included.
  std::int32_t version = 0;
};

/// Embedded in the parameters of the requests about one place in a
/// document; read on its own for "textDocument/prepareRename".
struct TextDocumentPositionParams {
  TextDocumentIdentifier text_document;
  Position position;
};

/// Embedded: read so that a token of the wrong type fails the parameters,
/// then not used.
struct WorkDoneProgressParams {
  std::optional<NumberOrString> work_done_token;
};

/// Embedded, like `WorkDoneProgressParams`.
struct PartialResultParams {
  std::optional<NumberOrString> partial_result_token;
};

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in basic_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_BASIC_CODECS(X)                                                             \
  X(Position)                                                                                      \
  X(Range)                                                                                         \
  X(Location)                                                                                      \
  X(TextDocumentIdentifier)                                                                        \
  X(VersionedTextDocumentIdentifier)                                                               \
  X(TextDocumentPositionParams)                                                                    \
  X(WorkDoneProgressParams)                                                                        \
  X(PartialResultParams)                                                                           \
  X(std::vector<Location>)
ORVEX_PROTOCOL_BASIC_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
