// Commands, code actions, markup and hovers. The server makes no commands of
// its own: a command only comes in inside a completion item sent back for
// resolving and goes out unchanged in the resolved item. Documentation (a
// plain string or a `MarkupContent`) is read inside the records a client
// sends back and written in completion items, signatures and hovers.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/edits.hpp"

namespace orvex::lsp::protocol {

struct Command {
  std::string title;
  std::string command;
  /// Each argument held and written back as it came, in order.
  std::optional<std::vector<Json>> arguments;
};

enum class MarkupKind : std::uint8_t { PlainText, Markdown };

/// "plaintext" or "markdown". Read also from an object with that one key and
/// the value null (`{"markdown": null}`), the form some clients give a
/// string enumeration; any other string or value is `UnknownValue` or
/// `WrongType`.
template <> struct Codec<MarkupKind> {
  static Status read(Json &value, MarkupKind &out);
  static Json write(MarkupKind kind);
};

struct MarkupContent {
  MarkupKind kind = MarkupKind::PlainText;
  std::string value;
  friend bool operator==(const MarkupContent &, const MarkupContent &) = default;
};

/// The format each feature's documentation goes out in: the first of the
/// client's formats the server writes (`contentFormat` of hover,
/// `documentationFormat` of completion items and signatures), Markdown
/// when the client names none.
struct MarkupFormats {
  MarkupKind hover = MarkupKind::Markdown;
  MarkupKind completion = MarkupKind::Markdown;
  MarkupKind signature = MarkupKind::Markdown;
  friend bool operator==(const MarkupFormats &, const MarkupFormats &) = default;
};

/// The formats of the `initialize` params.
MarkupFormats read_markup_formats(const Json &initialize_params);

/// The server's documentation, written as Markdown, in `kind`. Plain text
/// keeps the words and code: code fences, backticks and bold markers go,
/// and the lines inside a fence are kept as they are.
MarkupContent markup_in(MarkupKind kind, std::string markdown);

/// A string or a `MarkupContent`, tried in that order.
using Documentation = std::variant<std::string, MarkupContent>;

/// A code action as the server builds it: a quick fix for one lint finding
/// or the roxygen documentation action, each with one edit of one document.
struct CodeAction {
  std::string title;
  std::optional<std::string> kind;
  /// The diagnostics the action fixes, each already written by the
  /// diagnostic writer (a quick fix names exactly one; the roxygen action
  /// none).
  std::optional<std::vector<Json>> diagnostics;
  std::optional<WorkspaceEdit> edit;
};

struct Hover {
  /// Markdown, or plain text for a client that prefers it.
  MarkupContent contents;
  /// The range of the name the hover describes.
  std::optional<Range> range;
};

/// A code action object with `title`, and `diagnostics`, `edit` and `kind`
/// when set.
Json serialize_code_action(const CodeAction &action);

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in markup_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_MARKUP_CODECS(X)                                                            \
  X(Command)                                                                                       \
  X(MarkupContent)                                                                                 \
  X(Hover)                                                                                         \
  X(Documentation)
ORVEX_PROTOCOL_MARKUP_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
