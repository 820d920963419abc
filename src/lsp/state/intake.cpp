/*
 * Turns request parameters into handler inputs on the main loop, filling in state the handlers do
 * not get otherwise: configuration, lint findings, link limits and prepared renames. An engaged
 * optional lets the request go on to its handler; an empty one means the reply was sent here or
 * handed to the pull code, so the caller must not answer again. Formatting can end early on the
 * configuration lookup, while code actions carry on without one. A rename uses up the target that
 * an earlier prepareRename left in the server state.
 */
#include "src/lsp/state/intake.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "src/ide/links.hpp"
#include "src/ide/rename.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/protocol/positions.hpp"
#include "src/lsp/protocol/reply.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::lsp::state {

namespace {

using transport::Response;

// The formatter options of the document's configuration; none when the
// request has been answered already.
std::optional<DocumentConfig> formatting_config(IntakeContext &context, const protocol::Uri &uri) {
  ConfigLookup lookup = resolve_file_config(context.state, uri.text());
  if (auto *config = std::get_if<DocumentConfig>(&lookup)) {
    return std::move(*config);
  }
  // A failed lookup becomes an error the user can read; the remaining outcome, no configuration to
  // be had, becomes a null result, which means no edits.
  if (const auto *failure = std::get_if<ConfigFailure>(&lookup)) {
    send_response(context.state,
                  Response::error(context.id, protocol::kRequestFailed, failure->text));
    return std::nullopt;
  }
  send_response(context.state, Response::result(context.id, Json()));
  return std::nullopt;
}

// The findings of the text the document holds now; none when the last
// lint result is of another text (another revision), whatever its version.
std::shared_ptr<const linter::Diagnostics>
current_findings(const ServerState &state, const std::string &uri, std::uint64_t revision) {
  // A result of revision 7 is refused once the document is at revision 8, even if the client sent
  // the same version for both.
  const auto found = state.lint_results.find(uri);
  if (found == state.lint_results.end() || found->second.revision != revision) {
    return nullptr;
  }
  return found->second.lint_diagnostics;
}

} // namespace

std::optional<handlers::FormattingInput>
formatting_intake(IntakeContext &context, protocol::DocumentFormattingParams &params) {
  std::optional<DocumentConfig> config = formatting_config(context, params.text_document.uri);
  if (!config) {
    return std::nullopt;
  }
  // The description setting is consulted for DESCRIPTION documents alone; an R document is
  // formatted whatever it says.
  if (context.document->kind == DocumentKind::Description && !config->description) {
    send_response(context.state, Response::result(context.id, Json()));
    return std::nullopt;
  }
  return handlers::FormattingInput{std::move(config->format)};
}

std::optional<handlers::RangeFormattingInput>
range_formatting_intake(IntakeContext &context, protocol::DocumentRangeFormattingParams &params) {
  std::optional<DocumentConfig> config = formatting_config(context, params.text_document.uri);
  if (!config) {
    return std::nullopt;
  }
  return handlers::RangeFormattingInput{std::move(config->format), params.range};
}

std::optional<handlers::CodeActionInput> code_action_intake(IntakeContext &context,
                                                            protocol::CodeActionParams &params) {
  handlers::CodeActionInput input;
  input.range = params.range;
  input.findings =
      current_findings(context.state, context.document->uri, context.document->revision);
  // Findings linted under a configuration whose files have changed since
  // are not offered: the text is linted again with what the files say now.
  if (input.findings) {
    const SharedConfigEntry entry = resolve_file_config_entry(context.state, context.document->uri);
    // Without an entry there are no configuration files that could have changed, so the findings
    // stand. This return leaves path, reach and lint at their defaults.
    if (!entry || !config_entry_is_stale(*entry)) {
      return input;
    }
    input.findings.reset();
  }
  // A document of no file is linted with the built-in settings and reads
  // nothing from disk.
  input.path = untitled_path(context.document->kind);
  if (std::optional<Path> path = protocol::file_uri_to_path(params.text_document.uri)) {
    input.path = std::move(*path);
    input.reach = ide::LintReach::Path;
    // A failed lookup sends no reply here, unlike in formatting: lint keeps its default and the
    // request goes on.
    ConfigLookup lookup = resolve_file_config(context.state, context.document->uri);
    if (auto *config = std::get_if<DocumentConfig>(&lookup)) {
      input.lint = std::move(config->lint);
    }
  }
  return input;
}

std::optional<handlers::LinkInput> link_intake(IntakeContext &context,
                                               protocol::DocumentLinkParams &params) {
  handlers::LinkInput input;
  // A document without a local path leaves the directory unset, and the roots are still passed.
  if (const auto path = protocol::file_uri_to_path(params.text_document.uri)) {
    input.places.directory = path->parent();
  }
  input.places.roots = context.state.roots;
  input.size_limit =
      context.state.settings.link_file_size_limit.value_or(ide::kDefaultLinkFileSizeLimit);
  return input;
}

std::optional<handlers::RenameInput> rename_intake(IntakeContext &context,
                                                   protocol::RenameParams &params) {
  ServerState &state = context.state;
  const handlers::Document &document = *context.document;
  // Must come before the lookup: prepareRename jobs deliver into prepared_renames, while the
  // search below reads rename_targets.
  take_prepared_renames(state);
  std::optional<std::uint32_t> offset;
  if (const auto found = state.rename_targets.find(std::string_view(document.uri));
      found != state.rename_targets.end()) {
    RenameTarget &target = found->second;
    // A rename elsewhere than the prepared position (the prepared one was
    // given up) starts where it says.
    if (target.position == params.text_document_position.position) {
      // Text and edits can be moved out because the target is erased below on every path.
      const semantic::RenameAnchor anchor{std::move(target.text), std::move(target.edits),
                                          target.anchor, target.offset_in_anchor};
      const std::string_view text = document.buffer->text().view();
      // When the identifier cannot be found again, offset stays empty and the client's position
      // decides.
      if (const std::optional<std::uint32_t> moved =
              semantic::remap_node_after_edit(text, anchor)) {
        // Keeps the offset within the current text: 120 in a text of 100 bytes becomes 100.
        offset = static_cast<std::uint32_t>(std::min<std::size_t>(*moved, text.size()));
      }
    }
    // Erased even when the positions differed, so a prepared target serves one rename at most.
    state.rename_targets.erase(found);
  }
  if (!offset) {
    offset = protocol::offset_at(document.buffer->index(), params.text_document_position.position,
                                 state.encoding);
  }
  return handlers::RenameInput{*offset, std::move(params.new_name)};
}

std::optional<handlers::WillRenameFilesInput>
will_rename_files_intake(IntakeContext &context, protocol::RenameFilesParams &params) {
  std::vector<std::pair<Path, Path>> pairs = collect_renamed_paths(params.files);
  if (pairs.empty()) {
    send_response(context.state, Response::result(context.id, Json()));
    return std::nullopt;
  }
  return handlers::WillRenameFilesInput{std::move(pairs)};
}

std::optional<handlers::PrepareRenameInput>
prepare_rename_intake(IntakeContext &context, protocol::PrepareRenameParams &params) {
  const handlers::Document &document = *context.document;
  // The raw position travels with the offset because rename_intake later compares it with the
  // position the rename names.
  return handlers::PrepareRenameInput{
      protocol::offset_at(document.buffer->index(), params.position, context.state.encoding),
      context.state.prepared_renames, params.position};
}

std::optional<handlers::Answered> pull_diagnostics(IntakeContext &context,
                                                   protocol::DocumentDiagnosticParams &params) {
  // The reply may come later, since a pull can wait for a lint result of the current text.
  pull_document_diagnostics(context.state, context.id, params);
  return std::nullopt;
}

} // namespace orvex::lsp::state
