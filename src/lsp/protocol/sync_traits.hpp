// The codec descriptions of the records of sync.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/sync.hpp"

namespace orvex::lsp::protocol {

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

} // namespace orvex::lsp::protocol
