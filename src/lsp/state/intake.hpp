// The main loop's part of a request: what only the main loop knows (the
// document's configuration, its last lint result, a rename in
// preparation) turned into the handler's input. An intake that answers the
// request itself (a broken configuration, a request answered on the main
// thread) gives no input.
#pragma once

#include <optional>
#include <utility>

#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

/// What every intake is given besides the params.
struct IntakeContext {
  ServerState &state;
  const RequestId &id;
  /// The open document the params name; none for requests that name none.
  const handlers::Document *document;
};

/// The intake of most requests: the params go on unchanged.
struct NoIntake {
  template <typename Params>
  std::optional<Params> operator()(IntakeContext & /*context*/, Params &params) const {
    return std::move(params);
  }
};
inline constexpr NoIntake no_intake;

/// Formatting options from the document's configuration. A broken
/// configuration answers -32803 with its text; a DESCRIPTION document
/// whose configuration turns its formatting off, and a document without a
/// local directory, answer null.
std::optional<handlers::FormattingInput>
formatting_intake(IntakeContext &context, protocol::DocumentFormattingParams &params);
std::optional<handlers::RangeFormattingInput>
range_formatting_intake(IntakeContext &context, protocol::DocumentRangeFormattingParams &params);

/// The findings of the document's current text, or the settings to lint
/// it with.
std::optional<handlers::CodeActionInput> code_action_intake(IntakeContext &context,
                                                            protocol::CodeActionParams &params);

/// Where link targets may lie, and the size limit of the settings.
std::optional<handlers::LinkInput> link_intake(IntakeContext &context,
                                               protocol::DocumentLinkParams &params);

/// The byte offset the rename starts from: where the identifier that
/// prepareRename found has moved with the edits since, else the position.
std::optional<handlers::RenameInput> rename_intake(IntakeContext &context,
                                                   protocol::RenameParams &params);

/// The renames between local files; none of them answers null.
std::optional<handlers::WillRenameFilesInput>
will_rename_files_intake(IntakeContext &context, protocol::RenameFilesParams &params);

/// The byte offset of a prepareRename, and where its job puts the target
/// that the rename finds again.
std::optional<handlers::PrepareRenameInput>
prepare_rename_intake(IntakeContext &context, protocol::PrepareRenameParams &params);

/// Answers a diagnostic pull from the main loop's lint results.
std::optional<handlers::Answered> pull_diagnostics(IntakeContext &context,
                                                   protocol::DocumentDiagnosticParams &params);

} // namespace orvex::lsp::state
