// The request handlers, one per row of the request table, each
// `(context, input) -> Answer`. The input is the request's params, or what
// the main loop's intake made of them; positions are the client's, in the
// context's encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-formatter/formatter/options.hpp"
#include "orvex-parser/parser/node_ptr.hpp"
#include "src/config/lint_config.hpp"
#include "src/ide/code_actions.hpp"
#include "src/ide/links.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/lsp/handlers/handler.hpp"
#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/hierarchy.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/protocol/signature_help.hpp"
#include "src/lsp/protocol/workspace.hpp"

namespace orvex::lsp::handlers {

/// The input of a request its intake answered on the main thread.
struct Answered {};

/// Formatting options come from the document's configuration, never from
/// the editor's `options`.
struct FormattingInput {
  formatter::FormatOptions options;
};
struct RangeFormattingInput {
  formatter::FormatOptions options;
  protocol::Range range;
};

/// The findings of the document's current text when the main loop holds
/// them; else what a lint of the text alone needs.
struct CodeActionInput {
  protocol::Range range;
  std::shared_ptr<const linter::Diagnostics> findings;
  Path path;
  config::LintConfig lint;
  ide::LintReach reach = ide::LintReach::Nothing;
};

struct LinkInput {
  ide::LinkPlaces places;
  /// Texts longer than this are not searched for links.
  std::uint64_t size_limit = 0;
};

/// A rename of the identifier at `offset` (a byte offset, already placed
/// by the intake) to `new_name`, unchecked.
struct RenameInput {
  std::uint32_t offset = 0;
  std::string new_name;
};

/// What a prepareRename job found, handed back to the main loop, which
/// keeps the target for the document's rename: the text the target was
/// found in and its anchor, or none when no rename may start there.
struct PreparedTarget {
  std::string text;
  parser::reparse::NodePtr anchor;
  std::uint32_t offset_in_anchor = 0;
  /// The position the prepareRename named: only a rename at the same
  /// position starts from the prepared identifier.
  protocol::Position position;
};
struct PreparedRenameEntry {
  std::string uri;
  /// The document revision the job read.
  std::uint64_t revision = 0;
  std::optional<PreparedTarget> target;
};

/// The prepareRename jobs' findings, in the order the jobs put them;
/// thread-safe.
class PreparedRenames {
public:
  void put(PreparedRenameEntry entry);
  /// Every entry put since the last call, oldest first.
  std::vector<PreparedRenameEntry> take();

private:
  std::mutex mutex_;
  std::vector<PreparedRenameEntry> entries_;
};

/// A prepareRename at `offset` (a byte offset), its finding put in
/// `prepared`.
struct PrepareRenameInput {
  std::uint32_t offset = 0;
  std::shared_ptr<PreparedRenames> prepared;
  protocol::Position position;
};

/// Files about to be renamed: (old path, new path) pairs of local files.
struct WillRenameFilesInput {
  std::vector<std::pair<Path, Path>> pairs;
};

/// Never called: the intake of a `Reads::Main` row answers.
Answer none(const Context &context, Answered &input);

// Completion, hover, signature help: R documents through `ide`, a
// DESCRIPTION document through its own fields.
Answer completion(const Context &context, protocol::CompletionParams &params);
Answer completion_resolve(const Context &context, protocol::CompletionItem &item);
Answer hover(const Context &context, protocol::HoverParams &params);
Answer signature_help(const Context &context, protocol::SignatureHelpParams &params);

// Navigation.
Answer definition(const Context &context, protocol::GotoDefinitionParams &params);
Answer references(const Context &context, protocol::ReferenceParams &params);
Answer document_symbols(const Context &context, protocol::DocumentSymbolParams &params);
/// The workspace's top-level definitions matching the query; never null.
Answer workspace_symbols(const Context &context, protocol::WorkspaceSymbolParams &params);

// Editing.
Answer formatting(const Context &context, FormattingInput &input);
Answer range_formatting(const Context &context, RangeFormattingInput &input);
Answer code_actions(const Context &context, CodeActionInput &input);
Answer rename(const Context &context, RenameInput &input);
Answer prepare_rename(const Context &context, PrepareRenameInput &input);
Answer will_rename_files(const Context &context, WillRenameFilesInput &input);
/// The versions of the installed packages a DESCRIPTION document declares.
Answer inlay_hints(const Context &context, protocol::InlayHintParams &params);

// The answers of the text alone.
Answer document_highlights(const Context &context, protocol::DocumentHighlightParams &params);
Answer folding_ranges(const Context &context, protocol::FoldingRangeParams &params);
Answer selection_ranges(const Context &context, protocol::SelectionRangeParams &params);
Answer semantic_tokens(const Context &context, protocol::SemanticTokensParams &params);
Answer document_links(const Context &context, LinkInput &input);
Answer document_colors(const Context &context, protocol::DocumentColorParams &params);
Answer color_presentations(const Context &context, protocol::ColorPresentationParams &params);

// Call and type hierarchies: prepared on a document, then followed from
// the item the client sends back.
Answer prepare_call_hierarchy(const Context &context, protocol::CallHierarchyPrepareParams &params);
Answer incoming_calls(const Context &context, protocol::CallHierarchyIncomingCallsParams &params);
Answer outgoing_calls(const Context &context, protocol::CallHierarchyOutgoingCallsParams &params);
Answer prepare_type_hierarchy(const Context &context, protocol::TypeHierarchyPrepareParams &params);
Answer supertypes(const Context &context, protocol::TypeHierarchySupertypesParams &params);
Answer subtypes(const Context &context, protocol::TypeHierarchySubtypesParams &params);

} // namespace orvex::lsp::handlers
