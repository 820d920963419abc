/*
 * Answers one queued read request against a database snapshot and sends exactly the kind of reply
 * its answer calls for: a JSON value, JSON already written, or an error. Requests that name no
 * open document are answered first by functions of their own. The others get a frame of snapshot,
 * position encoding and document, and a visit picks the run overload for their parameters. Each
 * overload turns client positions into byte offsets, asks the analysis layer, and turns the spans
 * it gets back into protocol ranges. Cancellations and exceptions become error replies at the
 * outer functions.
 */
#include "src/lsp/executor/executor.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "orvex-base/log.hpp"
#include "src/ide/document_features.hpp"
#include "src/ide/document_navigation.hpp"
#include "src/ide/outline.hpp"
#include "src/ide/workspace_symbols.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/lsp/description/package_features.hpp"
#include "src/lsp/executor/completion_items.hpp"
#include "src/lsp/executor/hierarchy.hpp"
#include "src/lsp/executor/rename_answers.hpp"
#include "src/lsp/protocol/edits.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/markup.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/protocol/reply.hpp"
#include "src/lsp/protocol/signature_help.hpp"

namespace orvex::lsp::executor {

namespace {

constexpr std::string_view kLogTarget = "orvex::lsp::executor";

using state::ReadDocument;
using transport::Json;

// What an arm answers: a result, or an error reply.
struct ErrorAnswer {
  std::int64_t code = 0;
  std::string message;
};
using Answer = std::variant<Json, ErrorAnswer, protocol::WrittenJson>;

// What a run overload needs for one request. It owns nothing: the snapshot and the document belong
// to the caller and must outlive the frame. The snapshot is not null here, since
// execute_read_request answers that case before it builds a frame.
struct Frame {
  incremental::IncrementalDb *snapshot = nullptr;
  text::PositionEncoding encoding = text::PositionEncoding::Utf16;
  const ReadDocument &document;

  [[nodiscard]] const text::LineIndex &lines() const { return document.buffer->index(); }
  [[nodiscard]] ide::OpenText open_text() const {
    return ide::OpenText{document.path, document.buffer->text()};
  }
  // The byte offset of a client position, at most the text's length.
  [[nodiscard]] std::uint32_t offset_of(const protocol::Position &position) const {
    const std::uint64_t offset = lines().position_to_offset(
        text::Position{position.line, position.character}, encoding, text::LineBreaks::Protocol);
    // The clamp comes before the narrowing, so a position beyond the text lands on its end instead
    // of an offset that later slicing could not use.
    return static_cast<std::uint32_t>(std::min(offset, lines().text_len()));
  }
  [[nodiscard]] protocol::Position position_of(std::uint64_t offset) const {
    const text::Position position =
        lines().offset_to_position(offset, encoding, text::LineBreaks::Protocol);
    return protocol::Position{position.line, position.column};
  }
  [[nodiscard]] protocol::Range range_of(std::uint64_t start, std::uint64_t end) const {
    return protocol::Range{position_of(start), position_of(end)};
  }
  [[nodiscard]] description::DescriptionText description_text() const {
    return description::DescriptionText{document.buffer->text().view(), lines(), encoding};
  }
};

// A DESCRIPTION document's package names, from the installed index and the
// remote export lists the database holds.
Answer description_completion(const Frame &frame, std::uint32_t offset) {
  const auto index = ide::installed_index(frame.snapshot);
  const std::optional<incremental::RemoteData> remote = frame.snapshot->library_remote();
  // The remote data is kept in a local because completion receives only a bare pointer into it,
  // which must stay valid until the items are built.
  return description::completion(frame.description_text(), offset, *index,
                                 remote ? remote->get() : nullptr);
}

Answer description_hover(const Frame &frame, std::uint32_t offset) {
  const auto index = ide::installed_index(frame.snapshot);
  std::optional<protocol::Hover> hover =
      description::hover(frame.description_text(), offset, *index);
  return hover ? protocol::encode(*hover) : Json();
}

// Maps the outcome of a formatter to a reply. Text that was not formatted and an invalid edit both
// give null, the latter with a warning in the log, while a failed check reaches the client as an
// error with the formatter's message. Only the Edits status goes on to the conversion below.
Answer format_answer(const Frame &frame, ide::FormatEdits edits) {
  switch (edits.status) {
  case ide::FormatEdits::Status::NotFormatted:
    return Json();
  case ide::FormatEdits::Status::InvalidEdit:
    ORVEX_WARN(kLogTarget, "range formatting of {} not applied: {}", frame.document.uri,
               edits.message);
    return Json();
  case ide::FormatEdits::Status::CheckFailed:
    return ErrorAnswer{protocol::kRequestFailed, std::move(edits.message)};
  case ide::FormatEdits::Status::Edits:
    break;
  }
  std::vector<protocol::TextEdit> written;
  written.reserve(edits.edits.size());
  for (ide::TextReplacement &edit : edits.edits) {
    written.push_back(
        protocol::TextEdit{frame.range_of(edit.start, edit.end), std::move(edit.text)});
  }
  return protocol::encode(written);
}

// A DESCRIPTION document is formatted from its text alone, without the database. R code is
// formatted with the snapshot at hand.
Answer run(const Frame &frame, const state::FormattingRead &read) {
  if (frame.document.kind == state::DocumentKind::Description) {
    return format_answer(frame, ide::format_description_document(
                                    frame.document.buffer->text().view(), read.options));
  }
  return format_answer(frame,
                       ide::format_r_document_in(frame.snapshot, frame.open_text(), read.options));
}

Answer run(const Frame &frame, const state::RangeFormattingRead &read) {
  const std::uint32_t start = frame.offset_of(read.range.start);
  // A range whose end lies before its start shrinks to an empty one at the start: offsets 40 and
  // 10 become 40..40. The formatter thus gets an ordered pair.
  const std::uint32_t end = std::max(start, frame.offset_of(read.range.end));
  return format_answer(
      frame, ide::format_r_range_in(frame.snapshot, frame.open_text(), start, end, read.options));
}

Answer run(const Frame &frame, const state::CompletionRead &read) {
  if (frame.document.kind != state::DocumentKind::R) {
    return description_completion(frame, frame.offset_of(read.position));
  }
  const auto index = ide::installed_index(frame.snapshot);
  // The answer carries the span to replace as byte offsets in the open text, so this document's
  // frame can turn it into the client's range.
  const std::optional<ide::CompletionAnswer> answer = ide::document_completion(
      frame.snapshot, frame.open_text(), frame.offset_of(read.position), index);
  if (!answer) {
    return Json();
  }
  return write_completion_list(*answer, frame.range_of(answer->replace.start, answer->replace.end));
}

Answer run(const Frame &frame, const state::HoverRead &read) {
  if (frame.document.kind != state::DocumentKind::R) {
    return description_hover(frame, frame.offset_of(read.position));
  }
  // The index is read first, outside the features' guards.
  auto index = ide::installed_index(frame.snapshot);
  const std::optional<ide::HoverHelp> help = ide::document_hover(
      frame.snapshot, frame.open_text(), frame.offset_of(read.position), std::move(index));
  if (!help) {
    return Json();
  }
  return protocol::encode(
      protocol::Hover{protocol::MarkupContent{protocol::MarkupKind::Markdown, help->markdown},
                      frame.range_of(help->range.start, help->range.end)});
}

// A parameter's place in the label in the client's units.
std::uint32_t label_units(const Frame &frame, std::string_view label, std::uint32_t bytes) {
  // Parameter offsets count bytes of the label, but the client counts in the agreed encoding, so
  // the units of the text before the offset are measured. In "é(x)" the x starts at byte 3, which
  // is 2 in UTF-16 and stays 3 in UTF-8. An offset past the label is held to its end.
  const std::string_view prefix = label.substr(0, std::min<std::size_t>(bytes, label.size()));
  return frame.encoding == text::PositionEncoding::Utf16
             ? protocol::utf16_length(prefix)
             : static_cast<std::uint32_t>(prefix.size());
}

Answer run(const Frame &frame, const state::SignatureHelpRead &read) {
  if (frame.document.kind != state::DocumentKind::R) {
    return Json();
  }
  auto index = ide::installed_index(frame.snapshot);
  std::optional<ide::SignatureHelpResult> help = ide::document_signature_help(
      frame.snapshot, frame.open_text(), frame.offset_of(read.position), std::move(index));
  if (!help) {
    return Json();
  }
  protocol::SignatureInformation signature;
  if (help->documentation) {
    signature.documentation =
        protocol::MarkupContent{protocol::MarkupKind::Markdown, std::move(*help->documentation)};
  }
  // With no parameters the field stays unset, so the signature does not carry an empty list.
  if (!help->parameters.empty()) {
    std::vector<protocol::ParameterInformation> parameters;
    parameters.reserve(help->parameters.size());
    for (ide::SignatureParameter &parameter : help->parameters) {
      protocol::ParameterInformation information{
          protocol::LabelOffsets{label_units(frame, help->label, parameter.start),
                                 label_units(frame, help->label, parameter.end)},
          std::nullopt};
      if (parameter.documentation) {
        information.documentation = std::move(*parameter.documentation);
      }
      parameters.push_back(std::move(information));
    }
    signature.parameters = std::move(parameters);
  }
  signature.active_parameter = help->active_parameter;
  // The label moves out only now, because label_units above measures every parameter against it.
  // Moving it earlier would leave the offsets measured on a moved-from string.
  signature.label = std::move(help->label);
  protocol::SignatureHelp result;
  result.signatures.push_back(std::move(signature));
  result.active_signature = 0;
  // The active parameter is given both on the signature and on the whole result, so a client that
  // reads only one of the two places still finds it.
  result.active_parameter = help->active_parameter;
  return protocol::encode(result);
}

// The protocol location of a span: the document's own with its URI as the
// client sent it, another file's through its path and the database's line
// index of it; none for a file no longer registered or without a URI.
std::optional<protocol::Location> location_of(const Frame &frame,
                                              const ide::DocumentLocation &location) {
  if (!location.file) {
    // A location without a file means the requested document itself. Its offsets refer to the open
    // buffer, so the frame's own line index converts them.
    std::expected<protocol::Uri, protocol::UriFailure> uri =
        protocol::Uri::parse(frame.document.uri);
    if (!uri) {
      return std::nullopt;
    }
    return protocol::Location{std::move(*uri),
                              frame.range_of(location.span.start, location.span.end)};
  }
  const std::optional<Path> &path = frame.snapshot->source_path(*location.file);
  if (!path) {
    return std::nullopt;
  }
  std::optional<protocol::Uri> uri = protocol::path_to_file_uri(*path);
  if (!uri) {
    return std::nullopt;
  }
  // The span counts bytes in the other file's text, so that file's line index has to convert it.
  // The frame's index belongs to the open document and would give wrong lines.
  const text::LineIndex &lines = incremental::line_index(*frame.snapshot, *location.file);
  const auto position = [&](std::uint64_t offset) {
    const text::Position at =
        lines.offset_to_position(offset, frame.encoding, text::LineBreaks::Protocol);
    return protocol::Position{at.line, at.column};
  };
  return protocol::Location{
      std::move(*uri), protocol::Range{position(location.span.start), position(location.span.end)}};
}

// Keeps the order of the found locations and drops those that cannot be expressed as a URI, so the
// result may be shorter than the input or empty.
std::vector<protocol::Location> locations_of(const Frame &frame,
                                             const std::vector<ide::DocumentLocation> &found) {
  std::vector<protocol::Location> out;
  out.reserve(found.size());
  for (const ide::DocumentLocation &location : found) {
    if (std::optional<protocol::Location> written = location_of(frame, location)) {
      out.push_back(std::move(*written));
    }
  }
  return out;
}

Answer run(const Frame &frame, const state::DefinitionRead &read) {
  if (frame.document.kind != state::DocumentKind::R) {
    return Json();
  }
  // Even an empty list goes through serialize_definition, whereas the references below answer null
  // as soon as nothing can be written.
  const std::vector<ide::DocumentLocation> found =
      ide::document_definition(frame.snapshot, frame.open_text(), frame.offset_of(read.position));
  return protocol::serialize_definition(locations_of(frame, found));
}

Answer run(const Frame &frame, const state::ReferencesRead &read) {
  if (frame.document.kind != state::DocumentKind::R) {
    return Json();
  }
  const std::optional<std::vector<ide::DocumentLocation>> found = ide::document_references(
      frame.snapshot, frame.open_text(), frame.offset_of(read.position), read.include_declaration);
  if (!found) {
    return Json();
  }
  std::vector<protocol::Location> written = locations_of(frame, *found);
  // Tested after the conversion, because every location found may have been dropped for want of a
  // path or URI.
  if (written.empty()) {
    return Json();
  }
  return protocol::serialize_locations(std::move(written));
}

// The outline's nested symbols, built from the last entry to the first: an
// entry's children all come after it, so each is complete when it is met
// and moves into its parent whole, without recursion.
std::vector<protocol::DocumentSymbol> outline_symbols(const Frame &frame) {
  std::vector<ide::OutlineEntry> entries = ide::document_outline(frame.snapshot, frame.open_text());
  std::vector<protocol::DocumentSymbol> symbols(entries.size());
  std::vector<protocol::DocumentSymbol> roots;
  // Counting down in the condition keeps the unsigned index from wrapping, and an empty outline
  // skips the loop. Take A with children B and C, stored as A, B, C: C is appended to A's
  // children, then B, and when A is reached its list of C, B is reversed to B, C.
  for (std::size_t i = entries.size(); i-- > 0;) {
    ide::OutlineEntry &entry = entries[i];
    protocol::DocumentSymbol &symbol = symbols[i];
    symbol.name = std::move(entry.name);
    symbol.kind = entry.function ? protocol::SymbolKind::Function : protocol::SymbolKind::Variable;
    symbol.range = frame.range_of(entry.range.start, entry.range.end);
    symbol.selection_range = frame.range_of(entry.selection.start, entry.selection.end);
    std::reverse(symbol.children.begin(), symbol.children.end());
    // The parent's index must be lower than the entry's own. A parent at a higher index would
    // already have been moved away, and the child would be lost with it. The vector has its full
    // size from the start, so these references stay valid.
    std::vector<protocol::DocumentSymbol> &into =
        entry.parent ? symbols[*entry.parent].children : roots;
    into.push_back(std::move(symbol));
  }
  std::reverse(roots.begin(), roots.end());
  return roots;
}

// The outline is computed once per text: the document's cell keeps it for
// every later request on the same text.
Answer run(const Frame &frame, const state::DocumentSymbolRead &read) {
  if (frame.document.kind != state::DocumentKind::R) {
    return Json();
  }
  // Without a cell to fill, the outline is built for this request alone and not kept.
  if (read.outline) {
    return protocol::write_document_symbols(
        read.outline->get_or_fill([&] { return outline_symbols(frame); }));
  }
  return protocol::write_document_symbols(outline_symbols(frame));
}

// The visit in execute_read_request must compile for every alternative of the parameters, so this
// overload and the other null-returning ones for requests without a document have to exist, even
// where an earlier branch answers the request.
Answer run(const Frame & /*frame*/, const std::monostate & /*nothing*/) { return Json(); }
// Answered before any document is looked at.
Answer run(const Frame & /*frame*/, const state::WorkspaceSymbolRead & /*read*/) { return Json(); }

Answer run(const Frame &frame, const state::RenameRead &read) {
  std::expected<Json, std::string> answer =
      answer_rename(frame.snapshot, frame.encoding, frame.document, read);
  if (!answer) {
    // A refusal to rename carries a message meant for the user, so it is sent as a failed request
    // and not as an internal error.
    return ErrorAnswer{protocol::kRequestFailed, std::move(answer.error())};
  }
  return std::move(*answer);
}

// Answered before any document is looked at.
Answer run(const Frame & /*frame*/, const state::WillRenameFilesRead & /*read*/) { return Json(); }

// Sends its own reply, since it runs outside the frame and the visit. A refusal, a cancellation
// and an unexpected exception each get a different error code, and only the last is logged.
void answer_file_renames(incremental::IncrementalDb *snapshot, text::PositionEncoding encoding,
                         const state::WillRenameFilesRead &read, state::ReplyGuard &reply) {
  try {
    std::expected<Json, std::string> answer = answer_will_rename_files(snapshot, encoding, read);
    if (answer) {
      reply.send_result(std::move(*answer));
    } else {
      reply.send_error(protocol::kRequestFailed, std::move(answer.error()));
    }
  } catch (const incremental::Cancelled &) {
    reply.send_error(transport::kContentModified, "content modified");
  } catch (const std::exception &error) {
    ORVEX_ERROR(kLogTarget, "file rename edits failed: {}", error.what());
    reply.send_error(transport::kInternalError, "internal error");
  }
}

// The matches as workspace symbols, in the index's order; a cancelled walk
// or a missing database leaves none, and the answer is [] all the same.
void answer_workspace_symbols(incremental::IncrementalDb *snapshot, text::PositionEncoding encoding,
                              const state::WorkspaceSymbolRead &read, state::ReplyGuard &reply) {
  std::vector<ide::WorkspaceSymbolMatch> matches;
  if (snapshot != nullptr) {
    try {
      matches = ide::workspace_symbols(*snapshot, read.query);
    } catch (const incremental::Cancelled &) {
      matches.clear();
    } catch (const std::exception &error) {
      ORVEX_ERROR(kLogTarget, "workspace symbols failed: {}", error.what());
      reply.send_error(transport::kInternalError, "internal error");
      return;
    }
  }
  Json out = Json::array();
  // Matches can exist only when the snapshot does, so the loop may dereference it. A cancellation
  // at this stage differs from one during the search: it drops the partly filled list and answers
  // "content modified" instead of an empty array.
  try {
    for (const ide::WorkspaceSymbolMatch &match : matches) {
      const std::optional<Path> &path = snapshot->source_path(match.location.file);
      std::optional<protocol::Uri> uri = path ? protocol::path_to_file_uri(*path) : std::nullopt;
      // A match in a file without a path, or whose path has no URI, cannot be opened by the client
      // and is passed over.
      if (!uri) {
        continue;
      }
      const text::LineIndex &lines = incremental::line_index(*snapshot, match.location.file);
      const auto position = [&](std::uint64_t offset) {
        const text::Position at =
            lines.offset_to_position(offset, encoding, text::LineBreaks::Protocol);
        return protocol::Position{at.line, at.column};
      };
      out.push_back(protocol::encode(protocol::WorkspaceSymbol{
          match.name,
          match.function ? protocol::SymbolKind::Function : protocol::SymbolKind::Variable,
          protocol::Location{std::move(*uri),
                             protocol::Range{position(match.location.span.start),
                                             position(match.location.span.end)}}}));
    }
  } catch (const incremental::Cancelled &) {
    reply.send_error(transport::kContentModified, "content modified");
    return;
  } catch (const std::exception &error) {
    ORVEX_ERROR(kLogTarget, "workspace symbols failed: {}", error.what());
    reply.send_error(transport::kInternalError, "internal error");
    return;
  }
  reply.send_result(std::move(out));
}

// The versions of the installed packages a DESCRIPTION document declares;
// an R document has none.
Answer run(const Frame &frame, const state::InlayHintRead &read) {
  if (frame.document.kind != state::DocumentKind::Description) {
    return Json();
  }
  const std::uint32_t start = frame.offset_of(read.range.start);
  // A reversed range becomes an empty one at its start, so the hints get ordered bounds.
  const std::uint32_t end = std::max(start, frame.offset_of(read.range.end));
  const auto index = ide::installed_index(frame.snapshot);
  return protocol::encode(description::inlay_hints(frame.description_text(), start, end, *index));
}

// Answered before a frame is made: the item names no document.
Answer run(const Frame & /*frame*/, const state::CompletionResolveRead & /*read*/) {
  return Json();
}

// The item with what its data names filled in; every miss leaves it as it
// came.
Json resolve_item(incremental::IncrementalDb *snapshot, protocol::CompletionItem item) {
  // Three things can miss: the item has no data, the data cannot be read, or nothing is found for
  // it. In each case the item is encoded with its fields untouched.
  if (item.data) {
    if (const std::optional<ide::CompletionData> data = read_completion_data(*item.data)) {
      const auto index = ide::installed_index(snapshot);
      if (std::optional<ide::ResolvedCompletion> resolved =
              ide::resolve_completion(*data, *index)) {
        item.documentation = protocol::MarkupContent{protocol::MarkupKind::Markdown,
                                                     std::move(resolved->documentation)};
        // The detail is replaced only when the resolved completion says it sets one. Otherwise the
        // detail the client sent back is kept, not cleared.
        if (resolved->sets_detail) {
          item.detail = std::move(resolved->detail);
        }
      }
    }
  }
  return protocol::encode(item);
}

Answer run(const Frame &frame, const state::HierarchyPrepareRead &read) {
  if (frame.document.kind != state::DocumentKind::R) {
    return Json();
  }
  const std::uint32_t offset = frame.offset_of(read.position);
  // Every method other than the type hierarchy's prepare is taken as a call hierarchy, so a new
  // kind of prepare request would need its own test here.
  if (read.method == protocol::RequestMethod::PrepareTypeHierarchy) {
    return prepare_type_hierarchy_json(*frame.snapshot, frame.encoding, frame.document, offset);
  }
  return prepare_call_hierarchy_json(*frame.snapshot, frame.encoding, frame.document, offset);
}

// Answered before a frame is made: the item names no document.
Answer run(const Frame & /*frame*/, const state::HierarchyItemRead & /*read*/) { return Json(); }

// The answer to an item the client sent back. A cancellation is "content
// modified", never null or [], which the client would read as "nothing".
void answer_hierarchy_item(incremental::IncrementalDb *snapshot, text::PositionEncoding encoding,
                           const state::HierarchyItemRead &read, state::ReplyGuard &reply) {
  // With no database the answer is null, as for document requests. The calls below take the
  // snapshot by reference and rely on this check.
  if (snapshot == nullptr) {
    reply.send_result(Json());
    return;
  }
  try {
    switch (read.method) {
    case protocol::RequestMethod::OutgoingCalls:
      reply.send_result(outgoing_calls_json(*snapshot, encoding, read.item));
      return;
    case protocol::RequestMethod::Supertypes:
      reply.send_result(
          type_relatives_json(*snapshot, encoding, read.item, ide::ClassRelation::Supertypes));
      return;
    case protocol::RequestMethod::Subtypes:
      reply.send_result(
          type_relatives_json(*snapshot, encoding, read.item, ide::ClassRelation::Subtypes));
      return;
    // Incoming calls are the default arm, so any method not named above is answered as one.
    default:
      reply.send_result(incoming_calls_json(*snapshot, encoding, read.item));
      return;
    }
  } catch (const incremental::Cancelled &) {
    reply.send_error(transport::kContentModified, "content modified");
  } catch (const std::exception &error) {
    ORVEX_ERROR(kLogTarget, "{} failed: {}", protocol::method_name(read.method), error.what());
    reply.send_error(transport::kInternalError, "internal error");
  }
}

} // namespace

// Runs one request to its reply. The four kinds that name no document are taken out first, because
// the check for a missing snapshot or document further down would answer them all with null. The
// request is taken by value, which keeps the reply, the parameters and the document alive until
// the function returns.
void execute_read_request(incremental::IncrementalDb *snapshot, bool utf16_positions,
                          state::ReadRequest request) {
  state::ReplyGuard &reply = request.reply;
  if (const auto *symbols = std::get_if<state::WorkspaceSymbolRead>(&request.params)) {
    answer_workspace_symbols(
        snapshot, utf16_positions ? text::PositionEncoding::Utf16 : text::PositionEncoding::Utf8,
        *symbols, reply);
    return;
  }
  if (const auto *renames = std::get_if<state::WillRenameFilesRead>(&request.params)) {
    answer_file_renames(
        snapshot, utf16_positions ? text::PositionEncoding::Utf16 : text::PositionEncoding::Utf8,
        *renames, reply);
    return;
  }
  if (auto *resolve = std::get_if<state::CompletionResolveRead>(&request.params)) {
    try {
      // The item may be moved out of the parameters, since this branch returns without reading
      // them again. The reply is a separate member and is not affected.
      reply.send_result(resolve_item(snapshot, std::move(resolve->item)));
    } catch (const incremental::Cancelled &) {
      reply.send_error(transport::kContentModified, "content modified");
    } catch (const std::exception &error) {
      ORVEX_ERROR(kLogTarget, "completion resolve failed: {}", error.what());
      reply.send_error(transport::kInternalError, "internal error");
    }
    return;
  }
  if (const auto *item = std::get_if<state::HierarchyItemRead>(&request.params)) {
    answer_hierarchy_item(
        snapshot, utf16_positions ? text::PositionEncoding::Utf16 : text::PositionEncoding::Utf8,
        *item, reply);
    return;
  }
  // Must precede the frame, which dereferences the document and hands the snapshot to overloads
  // that do not test it.
  if (snapshot == nullptr || !request.document) {
    reply.send_result(Json());
    return;
  }
  // The frame refers to the document inside the request, so the request must not be moved or
  // changed while the frame is in use.
  const Frame frame{snapshot,
                    utf16_positions ? text::PositionEncoding::Utf16 : text::PositionEncoding::Utf8,
                    *request.document};
  try {
    // The generic lambda lets overload resolution choose the run function by parameter type. A new
    // kind of request therefore needs a new overload, or this line stops compiling.
    Answer answer = std::visit([&](const auto &read) { return run(frame, read); }, request.params);
    if (auto *result = std::get_if<Json>(&answer)) {
      reply.send_result(std::move(*result));
    } else if (auto *written = std::get_if<protocol::WrittenJson>(&answer)) {
      // JSON that is already written goes out by its own call, without being turned into a Json
      // value first.
      reply.send_written(std::move(*written));
    } else {
      auto &error = std::get<ErrorAnswer>(answer);
      reply.send_error(error.code, std::move(error.message));
    }
  } catch (const incremental::Cancelled &) {
    reply.send_error(transport::kContentModified, "content modified");
  } catch (const std::exception &error) {
    ORVEX_ERROR(kLogTarget, "read request on {} failed: {}", frame.document.uri, error.what());
    reply.send_error(transport::kInternalError, "internal error");
  }
}

void read_request_job(lint_thread::SnapshotGate &gate, bool utf16_positions,
                      state::ReadRequest request) {
  // The snapshot is held in a local until the reply has been sent, because the executor works on a
  // bare pointer to it. It is released when the job returns, and a null one is passed on as null.
  const std::unique_ptr<incremental::Snapshot> snapshot = gate.take();
  execute_read_request(snapshot.get(), utf16_positions, std::move(request));
}

} // namespace orvex::lsp::executor
