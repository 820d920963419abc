// The parameters of the notifications that keep the server's copy of each
// open document in step ("textDocument/didOpen", "textDocument/didChange",
// "textDocument/didClose"), of "workspace/didChangeConfiguration" and of
// "$/cancelRequest". Read only; each decoded record owns its strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/lsp/protocol/basic.hpp"

namespace orvex::lsp::protocol {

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

struct CancelParams {
  NumberOrString id;
};

template <> struct RecordTraits<TextDocumentItem> {
  static constexpr std::array fields{
      field<&TextDocumentItem::uri>("uri"), field<&TextDocumentItem::language_id>("languageId"),
      field<&TextDocumentItem::version>("version"), field<&TextDocumentItem::text>("text")};
};
template <> struct RecordTraits<DidOpenTextDocumentParams> {
  static constexpr std::array fields{
      field<&DidOpenTextDocumentParams::text_document>("textDocument")};
};
template <> struct RecordTraits<TextDocumentContentChangeEvent> {
  static constexpr std::array fields{
      field<&TextDocumentContentChangeEvent::range>("range"),
      field<&TextDocumentContentChangeEvent::range_length>("rangeLength"),
      field<&TextDocumentContentChangeEvent::text>("text")};
};
template <> struct RecordTraits<DidChangeTextDocumentParams> {
  static constexpr std::array fields{
      field<&DidChangeTextDocumentParams::text_document>("textDocument"),
      field<&DidChangeTextDocumentParams::content_changes>("contentChanges")};
};
template <> struct RecordTraits<DidCloseTextDocumentParams> {
  static constexpr std::array fields{
      field<&DidCloseTextDocumentParams::text_document>("textDocument")};
};
template <> struct RecordTraits<DidChangeConfigurationParams> {
  static constexpr std::array fields{field<&DidChangeConfigurationParams::settings>("settings")};
};
template <> struct RecordTraits<CancelParams> {
  static constexpr std::array fields{field<&CancelParams::id>("id")};
};

} // namespace orvex::lsp::protocol
