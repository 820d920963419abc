/*
 * Turns rename results, which are byte spans per file, into LSP workspace edits. Both answers
 * collect one group of edits at a time under the URI of its file, convert the spans with the line
 * index of that file's text, and pass the groups to `finish`, which builds and serializes the
 * edit. JSON null means there is nothing to answer, while the error side carries text for the
 * user.
 */
#include "src/lsp/handlers/rename_answers.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "src/ide/rename.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/lsp/protocol/edits.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/positions.hpp"
#include "src/project_graph/source_renames.hpp"

namespace orvex::lsp::handlers {

namespace {

protocol::Range range_in(const text::LineIndex &lines, text::PositionEncoding encoding,
                         cst::TextSpan span) {
  return protocol::range_of(lines, span.start, span.end, encoding);
}

// The URI and line index of a file of the rename: the document itself, or
// a registered file of the snapshot.
struct Placed {
  protocol::Uri uri;
  const text::LineIndex *lines = nullptr;
};

// The `lines` of the result is borrowed from the document's buffer or from the snapshot, so it
// must not outlive them. An absent `file` stands for the open document. The result is nullopt when
// the document's URI does not parse, or when the file has no path or its path gives no URI.
std::optional<Placed> place(incremental::IncrementalDb *snapshot, const Document &document,
                            const std::optional<incremental::SourceFile> &file) {
  if (!file) {
    std::expected<protocol::Uri, protocol::UriFailure> uri = protocol::Uri::parse(document.uri);
    if (!uri) {
      return std::nullopt;
    }
    return Placed{std::move(*uri), &document.buffer->index()};
  }
  const std::optional<Path> &path = snapshot->source_path(*file);
  std::optional<protocol::Uri> uri = path ? protocol::path_to_file_uri(*path) : std::nullopt;
  if (!uri) {
    return std::nullopt;
  }
  return Placed{std::move(*uri), &incremental::line_index(*snapshot, *file)};
}

std::string where(const std::optional<Placed> &placed, text::PositionEncoding encoding,
                  cst::TextSpan span) {
  if (!placed) {
    return "";
  }
  const protocol::Range range = range_in(*placed->lines, encoding, span);
  return " (" + placed->uri.text() + " line " + std::to_string(range.start.line + 1) +
         ", character " + std::to_string(range.start.character + 1) + ")";
}

std::expected<Json, std::string> finish(std::vector<protocol::DocumentEdits> collected) {
  auto edit = protocol::workspace_edit_from_changes(std::move(collected));
  if (!edit) {
    return std::unexpected(edit.error().message());
  }
  return protocol::serialize_workspace_edit(*edit);
}

} // namespace

std::string refusal_message(incremental::IncrementalDb *snapshot, text::PositionEncoding encoding,
                            const Document &document, const ide::RenameRefusal &refusal) {
  return "cannot rename: " + refusal.reason +
         where(place(snapshot, document, refusal.file), encoding, refusal.span);
}

std::expected<Json, std::string> answer_rename(incremental::IncrementalDb *snapshot,
                                               text::PositionEncoding encoding,
                                               const Document &document, const RenameInput &read) {
  if (document.kind != DocumentKind::R) {
    // A default-made Json is null, so the client gets a successful answer without edits and not an
    // error.
    return Json();
  }
  const ide::OpenText open{document.path, document.buffer->text()};
  ide::RenameAnswer answer = ide::document_rename(*snapshot, open, read.offset, read.new_name);
  if (std::holds_alternative<std::monostate>(answer)) {
    return Json();
  }
  if (const auto *refused = std::get_if<ide::RenameRefusal>(&answer)) {
    return std::unexpected(refusal_message(snapshot, encoding, document, *refused));
  }
  const ide::RenameEdits &edits = std::get<ide::RenameEdits>(answer);
  std::vector<protocol::DocumentEdits> collected;
  // Each file's group and the line index its ranges are placed with.
  std::map<std::optional<incremental::SourceFile>, std::size_t> slot;
  // Runs parallel to `collected`: a number stored in `slot` indexes both, so the two must grow
  // together. The loop over the other files may add to `collected` alone because `slot` is no
  // longer used by then.
  std::vector<const text::LineIndex *> lines_of;
  for (const ide::RenameEdit &edit : edits.edits) {
    // The map lets the edits of a file share one group even when they are not adjacent: edits in
    // files A, B, A go to groups 0, 1, 0. The open document has the key nullopt.
    auto found = slot.find(edit.file);
    if (found == slot.end()) {
      std::optional<Placed> placed = place(snapshot, document, edit.file);
      if (!placed) {
        continue;
      }
      // The size is read before the group is pushed, so it is the index the new group is about to
      // get.
      found = slot.emplace(edit.file, collected.size()).first;
      collected.push_back({std::move(placed->uri), {}});
      lines_of.push_back(placed->lines);
    }
    collected[found->second].edits.push_back(
        {range_in(*lines_of[found->second], encoding, edit.span), read.new_name});
  }
  for (const ide::OtherFileEdits &other : edits.other_files) {
    std::optional<protocol::Uri> uri = protocol::path_to_file_uri(other.path);
    // The spans count bytes of `other.text`, so the index is built from that same text. It lives
    // for one round of the loop, which is enough because the ranges made from it are plain values.
    Result<text::LineIndex> lines = text::LineIndex::create(other.text);
    if (!uri || !lines) {
      continue;
    }
    protocol::DocumentEdits group{std::move(*uri), {}};
    for (const cst::TextSpan span : other.spans) {
      group.edits.push_back({range_in(*lines, encoding, span), read.new_name});
    }
    collected.push_back(std::move(group));
  }
  return finish(std::move(collected));
}

std::expected<Json, std::string> answer_will_rename_files(incremental::IncrementalDb *snapshot,
                                                          text::PositionEncoding encoding,
                                                          const WillRenameFilesInput &read) {
  if (snapshot == nullptr) {
    return Json();
  }
  const std::vector<project_graph::SourcePathEdit> edits =
      project_graph::source_path_edits_for_renames(*snapshot, read.pairs);
  const std::vector<incremental::SourceFile> *members = snapshot->workspace_members();
  std::vector<protocol::DocumentEdits> collected;
  for (const project_graph::SourcePathEdit &edit : edits) {
    // An edit names its file by path; the database handle is needed both for the membership test
    // and for the line index.
    const std::optional<incremental::SourceFile> file = snapshot->source_file_for_path(edit.file);
    // Only workspace files are edited.
    if (!file || members == nullptr ||
        std::find(members->begin(), members->end(), *file) == members->end()) {
      continue;
    }
    std::optional<protocol::Uri> uri = protocol::path_to_file_uri(edit.file);
    if (!uri) {
      continue;
    }
    const protocol::Range range =
        range_in(incremental::line_index(*snapshot, *file), encoding, edit.span);
    // Only the last group is compared, so edits of one file share a group when they follow each
    // other: files A, A, B give two groups.
    if (collected.empty() || collected.back().uri.text() != uri->text()) {
      collected.push_back({std::move(*uri), {}});
    }
    collected.back().edits.push_back({range, edit.replacement});
  }
  return finish(std::move(collected));
}

} // namespace orvex::lsp::handlers
