// The parameters of the workspace notifications ("workspace/
// didChangeWatchedFiles", "workspace/didChangeWorkspaceFolders",
// "workspace/didRenameFiles") and of the "workspace/willRenameFiles"
// request.
//
// The notifications read their lists leniently: an element that does not
// decode is skipped and logged, and the rest applies. Neovim 0.7 sends
// `"removed": [[]]` with every folder it adds; the empty array is no
// `WorkspaceFolder` (two fields, so an array form needs two elements), and
// dropping the whole notification would lose the added folder. The list
// itself must still be an array. The request reads its `files` strictly,
// since a malformed entry there must fail with its -32602 reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/lsp/protocol/basic.hpp"

namespace orvex::lsp::protocol {

struct FileEvent {
  Uri uri;
  /// 1 created, 2 changed, 3 deleted; any value in range is read.
  std::int32_t type = 0;
};

struct DidChangeWatchedFilesParams {
  std::vector<FileEvent> changes;
};

struct WorkspaceFolder {
  Uri uri;
  std::string name;
};

struct WorkspaceFoldersChangeEvent {
  std::vector<WorkspaceFolder> added;
  std::vector<WorkspaceFolder> removed;
};

struct DidChangeWorkspaceFoldersParams {
  WorkspaceFoldersChangeEvent event;
};

/// Plain strings: a URI that does not parse is the server's to skip later.
struct FileRename {
  std::string old_uri;
  std::string new_uri;
};

/// The parameters of "workspace/willRenameFiles": every entry must read.
struct RenameFilesParams {
  std::vector<FileRename> files;
};

/// The parameters of "workspace/didRenameFiles": entries that do not read
/// are skipped.
struct DidRenameFilesParams {
  std::vector<FileRename> files;
};

namespace detail {

void log_skipped_element(std::string_view list, std::size_t index, const DecodeError &error);

template <auto P>
Status read_tolerant_list(Json &value, typename MemberOf<decltype(P)>::Record &record);

} // namespace detail

/// A list field whose elements that do not decode are skipped with a
/// warning; the value must still be an array.
template <auto P>
constexpr Field<typename detail::MemberOf<decltype(P)>::Record>
tolerant_list_field(std::string_view key) {
  Field<typename detail::MemberOf<decltype(P)>::Record> descriptor = field<P>(key);
  descriptor.read = &detail::read_tolerant_list<P>;
  return descriptor;
}

template <auto P>
Status detail::read_tolerant_list(Json &value, typename MemberOf<decltype(P)>::Record &record) {
  using List = typename MemberOf<decltype(P)>::Member;
  using Element = typename List::value_type;
  if (!value.is_array()) {
    return decode_failure(DecodeFailure::WrongType);
  }
  auto &elements = value.get_ref<Json::array_t &>();
  List &out = record.*P;
  out.clear();
  out.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    Element element{};
    if (Status status = Codec<Element>::read(elements[i], element); !status) {
      log_skipped_element(RecordTraits<typename MemberOf<decltype(P)>::Record>::kListName, i,
                          status.error());
      continue;
    }
    out.push_back(std::move(element));
  }
  return {};
}

template <> struct RecordTraits<FileEvent> {
  static constexpr std::array fields{field<&FileEvent::uri>("uri"),
                                     field<&FileEvent::type>("type")};
};
template <> struct RecordTraits<DidChangeWatchedFilesParams> {
  static constexpr std::string_view kListName = "workspace/didChangeWatchedFiles";
  static constexpr std::array fields{
      tolerant_list_field<&DidChangeWatchedFilesParams::changes>("changes")};
};
template <> struct RecordTraits<WorkspaceFolder> {
  static constexpr std::array fields{field<&WorkspaceFolder::uri>("uri"),
                                     field<&WorkspaceFolder::name>("name")};
};
template <> struct RecordTraits<WorkspaceFoldersChangeEvent> {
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
template <> struct RecordTraits<RenameFilesParams> {
  static constexpr std::array fields{field<&RenameFilesParams::files>("files")};
};
template <> struct RecordTraits<DidRenameFilesParams> {
  static constexpr std::string_view kListName = "workspace/didRenameFiles";
  static constexpr std::array fields{tolerant_list_field<&DidRenameFilesParams::files>("files")};
};

} // namespace orvex::lsp::protocol
