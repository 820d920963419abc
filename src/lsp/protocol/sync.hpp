// The parameters of the notifications that keep the server's copy of each
// open document in step ("textDocument/didOpen", "textDocument/didChange",
// "textDocument/didClose") and of "workspace/didChangeConfiguration", and
// the table of every notification method the server acts on. Read only;
// each decoded record owns its strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/lsp/protocol/basic.hpp"

namespace orvex::lsp::protocol {

enum class NotificationMethod : std::uint8_t {
#define ORVEX_LSP_NOTIFICATION(name, method, handler) name,
#include "src/lsp/protocol/notification_methods.def"
#undef ORVEX_LSP_NOTIFICATION
};

/// The method named exactly `method`; none for any other text, "exit" and
/// "initialized" among them.
std::optional<NotificationMethod> find_notification_method(std::string_view method);

struct TextDocumentItem {
  Uri uri;
  std::string language_id;
  std::int32_t version = 0;
  /// The whole text, moved out of the parsed message.
  std::string text;
};

/// Whether the server treats `item` as a package DESCRIPTION file: its
/// `languageId` is exactly "dcf", "debian-control" or "r-description", or
/// the last "/"-separated segment of its URI's path is exactly
/// "DESCRIPTION". "DCF" with the path "pkg/desc" is an R source file.
bool is_description_document(const TextDocumentItem &item);

struct DidOpenTextDocumentParams {
  TextDocumentItem text_document;
};

/// One change. Without a range, `text` is the whole new text. The range
/// alone decides the replaced span; `range_length` is read and not used.
struct TextDocumentContentChangeEvent {
  std::optional<Range> range;
  std::optional<std::uint32_t> range_length;
  std::string text;
};

struct DidChangeTextDocumentParams {
  VersionedTextDocumentIdentifier text_document;
  /// Applied in order, each to the text the previous one produced; may be
  /// empty.
  std::vector<TextDocumentContentChangeEvent> content_changes;
};

struct DidCloseTextDocumentParams {
  TextDocumentIdentifier text_document;
};

struct DidChangeConfigurationParams {
  /// Any value, null included; the key must be there.
  Json settings;
};

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in sync_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_SYNC_CODECS(X)                                                              \
  X(TextDocumentItem)                                                                              \
  X(DidOpenTextDocumentParams)                                                                     \
  X(TextDocumentContentChangeEvent)                                                                \
  X(DidChangeTextDocumentParams)                                                                   \
  X(DidCloseTextDocumentParams)                                                                    \
  X(DidChangeConfigurationParams)
ORVEX_PROTOCOL_SYNC_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
