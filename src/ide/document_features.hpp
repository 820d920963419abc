// The editor's read features over one open document and a database
// snapshot: hover, signature help and formatting. Each takes the document's
// tree from the database when the snapshot holds the same text for its path
// (the parse and model already made), and otherwise parses the text itself;
// both give the same answers.
//
// The database attempt is guarded: when the owner starts a write and the
// snapshot's queries are cancelled, the feature drops what it built and
// answers from a fresh parse. Everything else that reads the snapshot
// (the package index, the workspace's definitions on the fresh path) lets
// `incremental::Cancelled` out, for the caller to answer "ask again".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-formatter/formatter/options.hpp"
#include "src/ide/completion.hpp"
#include "src/ide/format_edits.hpp"
#include "src/ide/help.hpp"
#include "src/ide/signature_help.hpp"
#include "src/incremental/database.hpp"

namespace orvex::ide {

using incremental::IncrementalDb;
using incremental::SourceFile;

/// The document a feature works on: its path (a relative one, such as an
/// untitled buffer's, is never looked up) and the text the editor holds.
struct OpenText {
  Path path;
  SharedText text;
};

/// The registered file of the document's path when the snapshot holds the
/// very text the editor does; none otherwise (a relative path included).
std::optional<SourceFile> document_source_file(IncrementalDb &snapshot, const OpenText &document);

/// The snapshot's installed-package index, or an empty one before any index
/// is installed (or without a snapshot).
std::shared_ptr<const rindex::InstalledIndex> installed_index(IncrementalDb *snapshot);

/// Hover help at `offset` of an R document (clamped to its text).
std::optional<HoverHelp> document_hover(IncrementalDb *snapshot, const OpenText &document,
                                        std::uint32_t offset,
                                        std::shared_ptr<const rindex::InstalledIndex> index);

/// Signature help at `offset` of an R document (clamped to its text).
std::optional<SignatureHelpResult>
document_signature_help(IncrementalDb *snapshot, const OpenText &document, std::uint32_t offset,
                        std::shared_ptr<const rindex::InstalledIndex> index);

/// Completion at `offset` of an R document (clamped to its text).
std::optional<CompletionAnswer>
document_completion(IncrementalDb *snapshot, const OpenText &document, std::uint32_t offset,
                    const rindex::InstalledIndex &index, const CompletionSources &sources);

/// The roxygen-markdown flag of an R document: its registered file's, else
/// that of the package on disk that holds its path (false for a relative
/// path).
bool document_roxygen_markdown(IncrementalDb *snapshot, const Path &path);

/// Formats a whole R document, checked like a rewrite.
FormatEdits format_r_document_in(IncrementalDb *snapshot, const OpenText &document,
                                 const formatter::FormatOptions &options);

/// Formats the statements bytes [start, end) of an R document touch.
FormatEdits format_r_range_in(IncrementalDb *snapshot, const OpenText &document,
                              std::uint64_t start, std::uint64_t end,
                              const formatter::FormatOptions &options);

} // namespace orvex::ide
