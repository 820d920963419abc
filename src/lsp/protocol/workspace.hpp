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

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in workspace_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_WORKSPACE_CODECS(X)                                                         \
  X(FileEvent)                                                                                     \
  X(DidChangeWatchedFilesParams)                                                                   \
  X(WorkspaceFolder)                                                                               \
  X(WorkspaceFoldersChangeEvent)                                                                   \
  X(DidChangeWorkspaceFoldersParams)                                                               \
  X(FileRename)                                                                                    \
  X(RenameFilesParams)                                                                             \
  X(DidRenameFilesParams)
ORVEX_PROTOCOL_WORKSPACE_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
