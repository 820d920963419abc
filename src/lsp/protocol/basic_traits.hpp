// The codec descriptions of the records of basic.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic.hpp"

namespace orvex::lsp::protocol {

// Both members are plain integers, so both keys are required: `{"line": 1}` fails with "missing
// field at character".
template <> struct RecordTraits<Position> {
  static constexpr std::array fields{field<&Position::line>("line"),
                                     field<&Position::character>("character")};
};
// Object keys are visited in byte order, so `end` is read before `start`, and if both are bad the
// failure names `end`. A negative start line is reported as `start.line`.
template <> struct RecordTraits<Range> {
  static constexpr std::array fields{field<&Range::start>("start"), field<&Range::end>("end")};
};
template <> struct RecordTraits<Location> {
  static constexpr std::array fields{field<&Location::uri>("uri"),
                                     field<&Location::range>("range")};
};
template <> struct RecordTraits<TextDocumentIdentifier> {
  static constexpr std::array fields{field<&TextDocumentIdentifier::uri>("uri")};
};
// The version is no optional, so a null here fails with WrongType instead of reading as absent.
template <> struct RecordTraits<VersionedTextDocumentIdentifier> {
  static constexpr std::array fields{field<&VersionedTextDocumentIdentifier::uri>("uri"),
                                     field<&VersionedTextDocumentIdentifier::version>("version")};
};
template <> struct RecordTraits<TextDocumentPositionParams> {
  static constexpr std::array fields{
      field<&TextDocumentPositionParams::text_document>("textDocument"),
      field<&TextDocumentPositionParams::position>("position")};
};
// A missing or null token reads as absent. 3000000000 fails with NoMatch: the integer alternative
// rejects its range and the string alternative its type.
template <> struct RecordTraits<WorkDoneProgressParams> {
  static constexpr std::array fields{
      field<&WorkDoneProgressParams::work_done_token>("workDoneToken")};
};
// The key must differ from `workDoneToken`, because the first embedded record that knows a key
// takes its entry.
template <> struct RecordTraits<PartialResultParams> {
  static constexpr std::array fields{
      field<&PartialResultParams::partial_result_token>("partialResultToken")};
};

} // namespace orvex::lsp::protocol
