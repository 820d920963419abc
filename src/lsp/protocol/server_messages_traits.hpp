// The codec descriptions of the records of server_messages.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/server_messages.hpp"

namespace orvex::lsp::protocol {

// Each entry ties a member to the JSON key it is carried under. The member may be renamed freely,
// but the quoted key is the wire format: glob_pattern travels as "globPattern".
template <> struct RecordTraits<FileSystemWatcher> {
  static constexpr std::array fields{field<&FileSystemWatcher::glob_pattern>("globPattern")};
};
template <> struct RecordTraits<DidChangeWatchedFilesRegistrationOptions> {
  static constexpr std::array fields{
      field<&DidChangeWatchedFilesRegistrationOptions::watchers>("watchers")};
};
template <> struct RecordTraits<Registration> {
  // The element type of std::array is deduced, so field<> has to return one type for all three
  // entries, whatever the types of the members behind them.
  static constexpr std::array fields{field<&Registration::id>("id"),
                                     field<&Registration::method>("method"),
                                     field<&Registration::register_options>("registerOptions")};
};
template <> struct RecordTraits<RegistrationParams> {
  static constexpr std::array fields{field<&RegistrationParams::registrations>("registrations")};
};
template <> struct RecordTraits<WorkDoneProgressBegin> {
  // The text that picks this alternative of WorkDoneProgress. It stands apart from `fields` and
  // must differ from the "report" and "end" tags, or the alternatives could not be told apart.
  static constexpr std::string_view tag = "begin";
  static constexpr std::array fields{field<&WorkDoneProgressBegin::title>("title"),
                                     field<&WorkDoneProgressBegin::cancellable>("cancellable"),
                                     field<&WorkDoneProgressBegin::message>("message"),
                                     field<&WorkDoneProgressBegin::percentage>("percentage")};
};
template <> struct RecordTraits<WorkDoneProgressReport> {
  static constexpr std::string_view tag = "report";
  // The same keys as a begin except "title", so a report cannot change the title.
  static constexpr std::array fields{field<&WorkDoneProgressReport::cancellable>("cancellable"),
                                     field<&WorkDoneProgressReport::message>("message"),
                                     field<&WorkDoneProgressReport::percentage>("percentage")};
};
template <> struct RecordTraits<WorkDoneProgressEnd> {
  static constexpr std::string_view tag = "end";
  static constexpr std::array fields{field<&WorkDoneProgressEnd::message>("message")};
};
/// Progress is a choice with tag under `kind`.
template <> struct Codec<WorkDoneProgress> {
  // `value` is taken by non-const reference, so a read may consume it: do not rely on its contents
  // afterwards. Both calls name the same key, which lets written progress be read back.
  static Status read(Json &value, WorkDoneProgress &out) { return read_tagged(value, out, "kind"); }
  static Json write(const WorkDoneProgress &value) { return write_tagged(value, "kind"); }
};
template <> struct RecordTraits<ProgressParams> {
  static constexpr std::array fields{field<&ProgressParams::token>("token"),
                                     field<&ProgressParams::value>("value")};
};

} // namespace orvex::lsp::protocol
