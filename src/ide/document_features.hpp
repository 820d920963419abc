// The editor's read features over one open document and a database
// snapshot: hover, signature help, completion and formatting. The database
// holds every open document's text (the server writes each text as it
// arrives), so each feature takes the document's tree and model from the
// database: one parse per text, shared by every request. When the snapshot
// holds another text the document has changed since the request was made,
// and the feature throws `DocumentChanged`; a pending write lets
// `incremental::Cancelled` out. The caller answers both "content
// modified".
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-formatter/formatter/options.hpp"
#include "src/ide/completion.hpp"
#include "src/ide/completion_sources.hpp"
#include "src/ide/format_edits.hpp"
#include "src/ide/help.hpp"
#include "src/ide/signature_help.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/semantic/model.hpp"

namespace orvex::ide {

using incremental::IncrementalDb;
using incremental::SourceFile;

/// The document a feature works on: its path (a relative one, such as an
/// untitled buffer's, is never looked up) and the text the editor holds.
struct OpenText {
  Path path;
  SharedText text;
};

/// The snapshot holds another text for the document: it changed since the
/// request was made.
class DocumentChanged final : public std::exception {
public:
  [[nodiscard]] const char *what() const noexcept override {
    return "the document changed since the request was made";
  }
};

/// The database's parse of an open document's text and, made on first use
/// and memoised by the database, its semantic model. Valid while the
/// snapshot is.
class DocumentTree {
public:
  DocumentTree(IncrementalDb &snapshot, SourceFile file);

  [[nodiscard]] SourceFile file() const noexcept { return file_; }
  [[nodiscard]] const incremental::ParsedDocument &parsed() const noexcept { return *parsed_; }
  [[nodiscard]] cst::CstNode root() const noexcept;
  [[nodiscard]] const semantic::SemanticModel &model() const;

private:
  IncrementalDb *snapshot_;
  SourceFile file_;
  const incremental::ParsedDocument *parsed_;
};

/// The tree of the registered file that holds the very text the editor
/// does: the file of the document's path, or for a document without one (a
/// relative path, such as an untitled buffer's) the file without a path
/// that holds the text. Throws `DocumentChanged` when the snapshot holds
/// another text.
DocumentTree document_tree(IncrementalDb &snapshot, const OpenText &document);

/// The snapshot's installed-package index, or an empty one before any index
/// is installed (or without a snapshot).
std::shared_ptr<const rindex::InstalledIndex> installed_index(IncrementalDb *snapshot);

/// Hover help at `offset` of an R document (clamped to its text).
std::optional<HoverHelp> document_hover(IncrementalDb &snapshot, const OpenText &document,
                                        std::uint32_t offset,
                                        std::shared_ptr<const rindex::InstalledIndex> index);

/// Signature help at `offset` of an R document (clamped to its text).
std::optional<SignatureHelpResult>
document_signature_help(IncrementalDb &snapshot, const OpenText &document, std::uint32_t offset,
                        std::shared_ptr<const rindex::InstalledIndex> index);

/// The packages whose help the hover, signature help and completion in
/// `file` ask for: R's default packages and those the file attaches or its
/// package imports, sorted, each once.
std::vector<std::string> help_packages(IncrementalDb &snapshot, SourceFile file);

/// Reads the entries of `packages` into `index` and, with `sources`, their
/// completion candidates, so that the first requests that need them do not
/// read them. Cheap once done: what was read stays in the index. Takes no
/// snapshot, so no edit waits for it.
void prepare_package_help(const std::shared_ptr<const rindex::InstalledIndex> &index,
                          std::span<const std::string> packages, CompletionSourcesMemo *sources);

/// Completion at `offset` of an R document (clamped to its text). The
/// names bound around the cursor come from the model of the text before
/// while another thread is still building that of the newest.
std::optional<CompletionAnswer> document_completion(IncrementalDb &snapshot,
                                                    const OpenText &document, std::uint32_t offset,
                                                    const rindex::InstalledIndex &index,
                                                    const CompletionSources &sources);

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
