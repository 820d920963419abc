// The codec descriptions of the records of workspace.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/workspace.hpp"

namespace orvex::lsp::protocol {

template <> struct RecordTraits<FileEvent> {
  static constexpr std::array fields{field<&FileEvent::uri>("uri"),
                                     field<&FileEvent::type>("type")};
};
template <> struct RecordTraits<DidChangeWatchedFilesParams> {
  // `read_tolerant_list` reads this name for its warning, so a record with a tolerant list does
  // not compile without it.
  static constexpr std::string_view kListName = "workspace/didChangeWatchedFiles";
  static constexpr std::array fields{
      tolerant_list_field<&DidChangeWatchedFilesParams::changes>("changes")};
};
template <> struct RecordTraits<WorkspaceFolder> {
  static constexpr std::array fields{field<&WorkspaceFolder::uri>("uri"),
                                     field<&WorkspaceFolder::name>("name")};
};
template <> struct RecordTraits<WorkspaceFoldersChangeEvent> {
  // Both lists share this name, so a warning does not tell them apart: `"removed": [[]]` logs
  // element 0 of "workspace/didChangeWorkspaceFolders", just as a bad first entry of "added"
  // would.
  static constexpr std::string_view kListName = "workspace/didChangeWorkspaceFolders";
  static constexpr std::array fields{
      tolerant_list_field<&WorkspaceFoldersChangeEvent::added>("added"),
      tolerant_list_field<&WorkspaceFoldersChangeEvent::removed>("removed")};
};
template <> struct RecordTraits<DidChangeWorkspaceFoldersParams> {
  static constexpr std::array fields{field<&DidChangeWorkspaceFoldersParams::event>("event")};
};
template <> struct RecordTraits<FileRename> {
  static constexpr std::array fields{field<&FileRename::old_uri>("oldUri"),
                                     field<&FileRename::new_uri>("newUri")};
};
// A plain `field` reads the list whole, so one bad entry fails the request. Nothing is skipped,
// hence no `kListName`.
template <> struct RecordTraits<RenameFilesParams> {
  static constexpr std::array fields{field<&RenameFilesParams::files>("files")};
};
// Same shape as `RenameFilesParams`, but read through `read_tolerant_list`: of three entries with
// a malformed second, the first and third are kept in order and index 1 is logged.
template <> struct RecordTraits<DidRenameFilesParams> {
  static constexpr std::string_view kListName = "workspace/didRenameFiles";
  static constexpr std::array fields{tolerant_list_field<&DidRenameFilesParams::files>("files")};
};

} // namespace orvex::lsp::protocol
