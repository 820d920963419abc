// The handlers that read a database snapshot: the features are those of
// `src/ide/`; here positions become offsets and the answers become the
// protocol's JSON.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "orvex-base/log.hpp"
#include "src/ide/completion_sources.hpp"
#include "src/ide/description_features.hpp"
#include "src/ide/document_features.hpp"
#include "src/ide/document_navigation.hpp"
#include "src/ide/outline.hpp"
#include "src/ide/rename.hpp"
#include "src/ide/workspace_symbols.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/lsp/features/completion_items.hpp"
#include "src/lsp/handlers/description_answers.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/handlers/hierarchy.hpp"
#include "src/lsp/handlers/rename_answers.hpp"
#include "src/lsp/protocol/edits.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/markup.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/protocol/reply.hpp"
#include "src/lsp/transport/message.hpp"

namespace orvex::lsp::handlers {

namespace {

ide::OpenText open_text(const Context &context) {
  return ide::OpenText{context.document->path, context.document->buffer->text()};
}

// The view owns nothing, so it may be used only while the context's document keeps its buffer.
std::string_view description_text(const Context &context) {
  return context.document->buffer->text().view();
}

// Completion, hover and formatting branch on this. Range formatting goes straight to the R
// formatter and inlay hints straight to the DESCRIPTION reader, without asking.
bool is_r(const Context &context) { return context.document->kind == DocumentKind::R; }

// Turns a formatter's outcome into the reply. Text that was not formatted and an edit that could
// not be applied both answer null, the second with a warning in the log; a failed check is an
// error the client can show. Edits are taken by value so that their texts can be moved out.
Answer format_answer(const Context &context, ide::FormatEdits edits) {
  switch (edits.status) {
  case ide::FormatEdits::Status::NotFormatted:
    return Json();
  case ide::FormatEdits::Status::InvalidEdit:
    ORVEX_WARN(kLogTarget, "range formatting of {} not applied: {}", context.document->uri,
               edits.message);
    return Json();
  case ide::FormatEdits::Status::CheckFailed:
    return ErrorAnswer{protocol::kRequestFailed, std::move(edits.message)};
  case ide::FormatEdits::Status::Edits:
    break;
  }
  // An outcome of Edits with nothing in it still answers an empty array, which is distinct from
  // the null of the cases above.
  std::vector<protocol::TextEdit> written;
  written.reserve(edits.edits.size());
  for (ide::TextReplacement &edit : edits.edits) {
    written.push_back(
        protocol::TextEdit{context.range_of(edit.start, edit.end), std::move(edit.text)});
  }
  return protocol::encode(written);
}

// A parameter's place in the label in the client's units.
std::uint32_t label_units(const Context &context, std::string_view label, std::uint32_t bytes) {
  // Cutting at the label's size keeps an offset past the end from counting more than the label
  // holds.
  const std::string_view prefix = label.substr(0, std::min<std::size_t>(bytes, label.size()));
  // For the label "f(é)" the parameter covers bytes 2 to 4. The prefixes "f(" and "f(é" measure 2
  // and 3 units in UTF-16, but 2 and 4 when the unit is a byte.
  return context.encoding == text::PositionEncoding::Utf16
             ? protocol::utf16_length(prefix)
             : static_cast<std::uint32_t>(prefix.size());
}

// The protocol location of a span: the document's own with its URI as the
// client sent it, another file's through its path and the database's line
// index of it; none for a file no longer registered or without a URI.
std::optional<protocol::Location> location_of(const Context &context,
                                              const ide::DocumentLocation &location) {
  if (!location.file) {
    std::expected<protocol::Uri, protocol::UriFailure> uri =
        protocol::Uri::parse(context.document->uri);
    if (!uri) {
      return std::nullopt;
    }
    return protocol::Location{std::move(*uri),
                              context.range_of(location.span.start, location.span.end)};
  }
  const std::optional<Path> &path = context.snapshot->source_path(*location.file);
  if (!path) {
    return std::nullopt;
  }
  std::optional<protocol::Uri> uri = protocol::path_to_file_uri(*path);
  if (!uri) {
    return std::nullopt;
  }
  // The span counts bytes in the other file, so it has to be placed with that file's line index;
  // the requesting document's index would give lines of the wrong text.
  const text::LineIndex &lines = incremental::line_index(*context.snapshot, *location.file);
  return protocol::Location{
      std::move(*uri),
      protocol::range_of(lines, location.span.start, location.span.end, context.encoding)};
}

// Keeps the order of found but drops locations that cannot be written, so the result can be
// shorter, or empty although something was found.
std::vector<protocol::Location> locations_of(const Context &context,
                                             const std::vector<ide::DocumentLocation> &found) {
  std::vector<protocol::Location> out;
  out.reserve(found.size());
  for (const ide::DocumentLocation &location : found) {
    if (std::optional<protocol::Location> written = location_of(context, location)) {
      out.push_back(std::move(*written));
    }
  }
  return out;
}

// The outline's nested symbols, built from the last entry to the first: an
// entry's children all come after it, so each is complete when it is met
// and moves into its parent whole, without recursion.
std::vector<protocol::DocumentSymbol> outline_symbols(const Context &context) {
  std::vector<ide::OutlineEntry> entries =
      ide::document_outline(*context.snapshot, open_text(context));
  // Sized once and never grown, so the references taken into it during the loop stay valid while
  // other elements receive children.
  std::vector<protocol::DocumentSymbol> symbols(entries.size());
  std::vector<protocol::DocumentSymbol> roots;
  // The test comes before the decrement, so index 0 is still visited and an empty outline never
  // enters the body. With entries A, B and C (both children of A) and D, the walk goes D, C, B, A.
  // B and C are already in A's children when A itself is moved to the roots.
  for (std::size_t i = entries.size(); i-- > 0;) {
    ide::OutlineEntry &entry = entries[i];
    protocol::DocumentSymbol &symbol = symbols[i];
    symbol.name = std::move(entry.name);
    symbol.kind = entry.function ? protocol::SymbolKind::Function : protocol::SymbolKind::Variable;
    symbol.range = context.range_of(entry.range.start, entry.range.end);
    symbol.selection_range = context.range_of(entry.selection.start, entry.selection.end);
    // Children were appended last to first, C before B in that example, so they are turned round
    // before the symbol moves on. The roots, gathered as D then A, get the same treatment after
    // the loop.
    std::reverse(symbol.children.begin(), symbol.children.end());
    std::vector<protocol::DocumentSymbol> &into =
        entry.parent ? symbols[*entry.parent].children : roots;
    // The move empties symbols[i]. That is harmless only because a parent's index is lower than
    // its child's: a parent visited earlier would already have been moved away, and children added
    // to it then would be lost.
    into.push_back(std::move(symbol));
  }
  std::reverse(roots.begin(), roots.end());
  return roots;
}

// Lets the rename functions report failure as plain text; the message becomes a request-failed
// error, and a success passes through unchanged.
Answer expected_answer(std::expected<Json, std::string> answer) {
  if (!answer) {
    return ErrorAnswer{protocol::kRequestFailed, std::move(answer.error())};
  }
  return std::move(*answer);
}

} // namespace

Answer none(const Context & /*context*/, Answered & /*input*/) { return Json(); }

Answer completion(const Context &context, protocol::CompletionParams &params) {
  const std::uint32_t offset = context.offset_of(params.text_document_position.position);
  // Held for the whole function, because both branches pass the index on by reference.
  const auto index = ide::installed_index(context.snapshot);
  if (!is_r(context)) {
    // A DESCRIPTION document's package names, from the installed index and
    // the remote export lists the database holds.
    const std::optional<incremental::RemoteData> remote = context.snapshot->library_remote();
    // The local copy of the remote data outlives this call, so the raw pointer taken from it stays
    // valid. When the database holds none, a null pointer is passed and only the installed index
    // has names to offer.
    return description_completion_json(
        ide::description_completion(description_text(context), offset, *index,
                                    remote ? remote->get() : nullptr),
        context.lines(), context.encoding);
  }
  // With a cache in the context the prepared sources come from there; without one they are built
  // from the index for this request alone and dropped afterwards.
  const std::shared_ptr<const ide::CompletionSources> sources =
      context.completion_sources != nullptr
          ? context.completion_sources->sources_for(index)
          : std::make_shared<const ide::CompletionSources>(*index);
  const std::optional<ide::CompletionAnswer> answer =
      ide::document_completion(*context.snapshot, open_text(context), offset, *index, *sources);
  if (!answer) {
    return Json();
  }
  // One replace range serves the whole list, converted here because the writer receives only
  // finished positions.
  return features::write_completion_list(
      *answer, context.range_of(answer->replace.start, answer->replace.end));
}

// The item with what its data names filled in; every miss leaves it as it
// came.
Answer completion_resolve(const Context &context, protocol::CompletionItem &item) {
  if (item.data) {
    if (const std::optional<ide::CompletionData> data =
            features::read_completion_data(*item.data)) {
      const auto index = ide::installed_index(context.snapshot);
      if (std::optional<ide::ResolvedCompletion> resolved =
              ide::resolve_completion(*data, *index)) {
        item.documentation =
            protocol::markup_in(context.markup.completion, std::move(resolved->documentation));
        // The documentation is overwritten whenever the lookup succeeds, but the detail only when
        // the resolver says it sets one. Otherwise the detail the client already had from the list
        // is kept.
        if (resolved->sets_detail) {
          item.detail = std::move(resolved->detail);
        }
      }
    }
  }
  return protocol::encode(item);
}

Answer hover(const Context &context, protocol::HoverParams &params) {
  const std::uint32_t offset = context.offset_of(params.text_document_position.position);
  // The index is read first, outside the features' guards.
  auto index = ide::installed_index(context.snapshot);
  if (!is_r(context)) {
    return description_hover_json(ide::description_hover(description_text(context), offset, *index),
                                  context.lines(), context.encoding, context.markup.hover);
  }
  // Ownership of the index is handed over, so it must not be used after this call. The DESCRIPTION
  // branch above only borrows it and has returned by now.
  const std::optional<ide::HoverHelp> help =
      ide::document_hover(*context.snapshot, open_text(context), offset, std::move(index));
  if (!help) {
    return Json();
  }
  return protocol::encode(protocol::Hover{protocol::markup_in(context.markup.hover, help->markdown),
                                          context.range_of(help->range.start, help->range.end)});
}

Answer signature_help(const Context &context, protocol::SignatureHelpParams &params) {
  auto index = ide::installed_index(context.snapshot);
  std::optional<ide::SignatureHelpResult> help = ide::document_signature_help(
      *context.snapshot, open_text(context),
      context.offset_of(params.text_document_position.position), std::move(index));
  if (!help) {
    return Json();
  }
  protocol::SignatureInformation signature;
  if (help->documentation) {
    signature.documentation =
        protocol::markup_in(context.markup.signature, std::move(*help->documentation));
  }
  // Without parameters the member stays unset instead of being sent as an empty list.
  if (!help->parameters.empty()) {
    std::vector<protocol::ParameterInformation> parameters;
    parameters.reserve(help->parameters.size());
    for (ide::SignatureParameter &parameter : help->parameters) {
      // Parameters are sent as offsets into the label, not as text, so two parameters spelled
      // alike remain distinct. The offsets are measured on help->label, which is why the label is
      // moved into the signature only after this loop.
      protocol::ParameterInformation information{
          protocol::LabelOffsets{label_units(context, help->label, parameter.start),
                                 label_units(context, help->label, parameter.end)},
          std::nullopt};
      if (parameter.documentation) {
        // Moved across as it came, without the markup_in step that gives the signature's own
        // documentation the client's format.
        information.documentation = std::move(*parameter.documentation);
      }
      parameters.push_back(std::move(information));
    }
    signature.parameters = std::move(parameters);
  }
  // Set here and again on the result below, so a client that reads either the signature's value or
  // the top-level one highlights the same parameter.
  signature.active_parameter = help->active_parameter;
  signature.label = std::move(help->label);
  protocol::SignatureHelp result;
  result.signatures.push_back(std::move(signature));
  // There is exactly one signature, so the active one is index 0.
  result.active_signature = 0;
  result.active_parameter = help->active_parameter;
  return protocol::encode(result);
}

Answer definition(const Context &context, protocol::GotoDefinitionParams &params) {
  const std::vector<ide::DocumentLocation> found =
      ide::document_definition(*context.snapshot, open_text(context),
                               context.offset_of(params.text_document_position.position));
  // There is no null branch here: an empty list, whether nothing was found or nothing could be
  // written, also goes through serialize_definition.
  return protocol::serialize_definition(locations_of(context, found));
}

Answer references(const Context &context, protocol::ReferenceParams &params) {
  const std::optional<std::vector<ide::DocumentLocation>> found =
      ide::document_references(*context.snapshot, open_text(context),
                               context.offset_of(params.text_document_position.position),
                               params.context.include_declaration);
  // An absent result means there was nothing to look up. The second check covers a different case:
  // references were found, but locations_of dropped them all. Both answer null, so the client
  // never gets an empty array from here.
  if (!found) {
    return Json();
  }
  std::vector<protocol::Location> written = locations_of(context, *found);
  if (written.empty()) {
    return Json();
  }
  return protocol::serialize_locations(std::move(written));
}

// The outline is computed once per text: the document's cell keeps it for
// every later request on the same text.
Answer document_symbols(const Context &context, protocol::DocumentSymbolParams & /*params*/) {
  // The cell stores positions already converted to this context's encoding, so requests that share
  // a cell must share an encoding too. If outline_symbols throws, call_once does not count the
  // call as done, and the next request computes the outline again. A document without a cell gets
  // an outline that is not kept.
  if (const SharedOutline &outline = context.document->outline) {
    return protocol::write_document_symbols(
        outline->get_or_fill([&] { return outline_symbols(context); }));
  }
  return protocol::write_document_symbols(outline_symbols(context));
}

// The matches as workspace symbols, in the index's order. A walk cancelled
// by a write is not answered []: that would tell the client nothing matches.
// The cancellation goes up, and the request is run again on the new snapshot.
Answer workspace_symbols(const Context &context, protocol::WorkspaceSymbolParams &params) {
  incremental::IncrementalDb &snapshot = *context.snapshot;
  const std::vector<ide::WorkspaceSymbolMatch> matches =
      ide::workspace_symbols(snapshot, params.query);
  Json out = Json::array();
  for (const ide::WorkspaceSymbolMatch &match : matches) {
    const std::optional<Path> &path = snapshot.source_path(match.location.file);
    // A match whose file has lost its path, or whose path has no URI, is left out, since the
    // client could not open it. The other matches keep their order.
    std::optional<protocol::Uri> uri = path ? protocol::path_to_file_uri(*path) : std::nullopt;
    if (!uri) {
      continue;
    }
    // Matches come from many files, so the line index is fetched for each match's own file.
    const text::LineIndex &lines = incremental::line_index(snapshot, match.location.file);
    out.push_back(protocol::encode(protocol::WorkspaceSymbol{
        match.name,
        match.function ? protocol::SymbolKind::Function : protocol::SymbolKind::Variable,
        protocol::Location{std::move(*uri),
                           protocol::range_of(lines, match.location.span.start,
                                              match.location.span.end, context.encoding)}}));
  }
  return out;
}

// The DESCRIPTION formatter works from the text and options alone, while the R formatter also
// takes the path and the snapshot handle. Both outcomes go through format_answer, so failures look
// the same to the client.
Answer formatting(const Context &context, FormattingInput &input) {
  if (!is_r(context)) {
    return format_answer(context, ide::format_description_document(
                                      context.document->buffer->text().view(), input.options));
  }
  return format_answer(
      context, ide::format_r_document_in(context.snapshot, open_text(context), input.options));
}

Answer range_formatting(const Context &context, RangeFormattingInput &input) {
  const std::uint32_t start = context.offset_of(input.range.start);
  // A range sent back to front collapses to an empty one at its start: offsets 40 and 25 become 40
  // and 40. The formatter can therefore rely on start never exceeding end.
  const std::uint32_t end = std::max(start, context.offset_of(input.range.end));
  return format_answer(context, ide::format_r_range_in(context.snapshot, open_text(context), start,
                                                       end, input.options));
}

Answer inlay_hints(const Context &context, protocol::InlayHintParams &params) {
  const std::uint32_t start = context.offset_of(params.range.start);
  // The same guard as in range_formatting keeps a reversed range from reaching the hint search.
  const std::uint32_t end = std::max(start, context.offset_of(params.range.end));
  const auto index = ide::installed_index(context.snapshot);
  return description_inlay_hints_json(
      ide::description_inlay_hints(description_text(context), start, end, *index), context.lines(),
      context.encoding);
}

// The document is passed along with the snapshot, because the rename starts from the text the
// client has open.
Answer rename(const Context &context, RenameInput &input) {
  return expected_answer(
      answer_rename(context.snapshot, context.encoding, *context.document, input));
}

// The identifier a rename may start from, found in the database's parse of
// the text. What the job found goes back to the main loop before the
// answer does, so a rename the client sends after it finds the target.
Answer prepare_rename(const Context &context, PrepareRenameInput &input) {
  const Document &document = *context.document;
  // The answer has three outcomes: a rename that may start, a refusal with a reason, or neither,
  // when no identifier is there. They end as a result, an error and the serialized empty answer.
  const ide::PrepareRenameAnswer answer =
      ide::prepare_rename(*context.snapshot, open_text(context), input.offset);
  const auto *prepared = std::get_if<ide::PreparedRename>(&answer);
  // An entry is made for all three outcomes, tied to the document's URI and revision. Its target
  // stays empty unless a rename may start, so the receiver can tell "looked and found nothing"
  // from "not looked yet".
  PreparedRenameEntry entry{document.uri, document.revision, std::nullopt};
  if (prepared) {
    // The target holds its own copy of the text and describes the anchor by start, length and kind
    // instead of pointing into a tree. It therefore stays usable after this job has let go of its
    // snapshot.
    entry.target =
        PreparedTarget{std::string(document.buffer->text().view()),
                       parser::reparse::NodePtr{prepared->anchor.start, prepared->anchor.length(),
                                                prepared->anchor_kind},
                       prepared->offset_in_anchor, input.position};
  }
  // Stored ahead of both early returns below; placed after them, a refusal or an empty result
  // would leave no entry behind.
  input.prepared->put(std::move(entry));
  if (const auto *refused = std::get_if<ide::RenameRefusal>(&answer)) {
    // The client shows the reason where it would have asked for the name.
    return ErrorAnswer{protocol::kRequestFailed,
                       refusal_message(context.snapshot, context.encoding, document, *refused)};
  }
  if (prepared == nullptr) {
    return protocol::serialize_prepare_rename(std::nullopt);
  }
  return protocol::serialize_prepare_rename(protocol::PrepareRenameResult{
      context.range_of(prepared->range.start, prepared->range.end), prepared->name});
}

// Files are renamed in the workspace, not in one document, so the context supplies only the
// snapshot and the encoding.
Answer will_rename_files(const Context &context, WillRenameFilesInput &input) {
  return expected_answer(answer_will_rename_files(context.snapshot, context.encoding, input));
}

// The first step of a two-step exchange: the items returned here come back from the client in
// incoming_calls and outgoing_calls. The type hierarchy works the same way with supertypes and
// subtypes.
Answer prepare_call_hierarchy(const Context &context,
                              protocol::CallHierarchyPrepareParams &params) {
  return prepare_call_hierarchy_json(*context.snapshot, context.encoding, *context.document,
                                     context.offset_of(params.text_document_position.position));
}

Answer prepare_type_hierarchy(const Context &context,
                              protocol::TypeHierarchyPrepareParams &params) {
  return prepare_type_hierarchy_json(*context.snapshot, context.encoding, *context.document,
                                     context.offset_of(params.text_document_position.position));
}

// The answers to an item the client sent back. A cancellation is "content
// modified", never null or [], which the client would read as "nothing".
Answer incoming_calls(const Context &context, protocol::CallHierarchyIncomingCallsParams &params) {
  // The item is the only input besides the snapshot and encoding. The context's document is not
  // read, so whatever identifies the function has to be in the item itself.
  return incoming_calls_json(*context.snapshot, context.encoding, params.item);
}

Answer outgoing_calls(const Context &context, protocol::CallHierarchyOutgoingCallsParams &params) {
  return outgoing_calls_json(*context.snapshot, context.encoding, params.item);
}

// Differs from subtypes only in the relation passed, so a change to how relatives are found or
// written belongs in type_relatives_json, where it reaches both directions.
Answer supertypes(const Context &context, protocol::TypeHierarchySupertypesParams &params) {
  return type_relatives_json(*context.snapshot, context.encoding, params.item,
                             ide::ClassRelation::Supertypes);
}

Answer subtypes(const Context &context, protocol::TypeHierarchySubtypesParams &params) {
  return type_relatives_json(*context.snapshot, context.encoding, params.item,
                             ide::ClassRelation::Subtypes);
}

} // namespace orvex::lsp::handlers
