// The server's copy of every open document, the edit log of a rename in
// preparation, and the requests that carry documents to the database owner.
// The main thread owns all of it; what a request or job takes away is a
// shared handle on an immutable buffer or outline cell.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/parser/reparse.hpp"
#include "src/lsp/handlers/document.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/state/document_config.hpp"
#include "src/text/buffer.hpp"

namespace orvex::lsp::state {

using parser::reparse::TextChange;

using handlers::DocumentKind;
using handlers::DocumentOutline;
using handlers::SharedOutline;

struct DocumentLint;

/// What the main thread and the database owner share of one open document:
/// its text, edited in place, and the document request that waits for the
/// owner. The main thread edits the text and sends a request only while it
/// holds `mutex`; the owner takes the request under it. Between one
/// request's sending and its taking, newer requests of the document merge
/// into `newer` instead of being sent, so however far the owner is behind,
/// one request of the document waits for it, and the text it takes is the
/// newest.
struct DocumentMailbox {
  // The constructor and destructor are out of line, where `DocumentLint` is
  // complete: an inline constructor would destroy `newer` on an exception
  // and so delete the incomplete type.
  explicit DocumentMailbox(text::EditableText initial);
  DocumentMailbox(const DocumentMailbox &) = delete;
  DocumentMailbox &operator=(const DocumentMailbox &) = delete;
  ~DocumentMailbox();

  std::mutex mutex;
  text::EditableText text;
  /// The shared buffer of `text` made since its last edit, if one was.
  std::optional<text::SharedTextBuffer> shared;
  /// A request of this document has been sent and not taken yet.
  bool in_channel = false;
  /// A request of this document has been sent since it was opened.
  bool sent_before = false;
  /// The waiting request brings a new text (the document's first, or a
  /// whole replacement): the edits merged into it mean nothing to the text
  /// the owner had, so it carries none.
  bool new_text = false;
  /// The requests made since that one was sent, merged, without a text.
  std::unique_ptr<DocumentLint> newer;
};

/// The text of an open document as the main thread keeps it: edited in
/// place, so an edit costs its own size and the bytes after it move, and
/// shared as an immutable buffer only when a request or the database owner
/// asks for it (once per edited text). The main thread alone edits it.
class DocumentText {
public:
  explicit DocumentText(text::EditableText text)
      : mailbox_(std::make_shared<DocumentMailbox>(std::move(text))) {}
  /// A document that starts as `buffer` (its text copied).
  /// Not explicit, so that a document can be made from a buffer in place.
  DocumentText(const text::SharedTextBuffer &buffer) : DocumentText(text::EditableText(*buffer)) {}

  /// The line index of the current text. Main thread only.
  [[nodiscard]] const text::LineIndex &index() const noexcept { return mailbox_->text.index(); }
  /// The current text, shared: the same buffer until the next edit.
  [[nodiscard]] text::SharedTextBuffer shared() const;
  /// The mailbox the text lives in; edits go through it under its mutex.
  [[nodiscard]] const std::shared_ptr<DocumentMailbox> &mailbox() const noexcept {
    return mailbox_;
  }

private:
  std::shared_ptr<DocumentMailbox> mailbox_;
};

/// An open document.
struct OpenDocument {
  /// The text and its line index; what a handle taken from it holds keeps
  /// the text it saw.
  DocumentText text;
  /// The outline of `text`; replaced by an empty cell at every edit.
  SharedOutline outline;
  /// The client's version of the text. Clients may send any order, so it
  /// is stored, never compared.
  std::int32_t version = 0;
  /// Decided at open and kept for the document's life.
  DocumentKind kind = DocumentKind::R;
  /// The server's own number for this text, from one counter of the
  /// server, raised by every open and every change; results are matched by
  /// it.
  std::uint64_t revision = 0;
  /// Whether a text of this document that reaches the other open
  /// documents waits for a lint result to be kept: the result of an earlier
  /// revision that reached them is dropped, and the next kept one has them
  /// linted again.
  bool others_to_lint = false;
};

/// What a prepared rename remembers of its document. The edit log is the
/// list of changes applied since, in order; none once a change replaced the
/// whole text, after which the rename can rely on the texts alone.
struct RenameTarget {
  std::optional<std::vector<TextChange>> edits = std::vector<TextChange>{};
  /// The document's text when the rename was prepared.
  std::string text;
  /// The identifier's parent node in `text`, found again in a later text by
  /// its span (moved through the edits) and kind.
  parser::reparse::NodePtr anchor;
  /// The identifier's start minus the anchor's.
  std::uint32_t offset_in_anchor = 0;
  /// The position the prepareRename named.
  protocol::Position position;
};

/// The longest edit log a rename target keeps; past it the log becomes
/// absent and the rename compares the texts.
inline constexpr std::size_t kMaxRenameEdits = 10'000;

/// Appends `changes` to the target's log when `incremental` (no whole-text
/// change in the notification) and the log is present; otherwise the log
/// becomes absent, and stays so. A log that would grow past
/// `kMaxRenameEdits` becomes absent too.
void record_content_changes(RenameTarget &target, const std::vector<TextChange> &changes,
                            bool incremental);

/// A document for the database owner to analyse.
struct DocumentLint {
  std::string uri;
  /// The local path of the URI; "DESCRIPTION" or "untitled.R" when the URI
  /// names no local file.
  Path path;
  text::SharedTextBuffer text;
  /// The edits that turned the text sent before into this one, in order;
  /// empty when the text is new.
  std::vector<TextChange> edits;
  std::int32_t version = 0;
  std::uint64_t revision = 0;
  DocumentKind kind = DocumentKind::R;
  /// The configuration of the document's directory, resolved when the
  /// request was made; none for a document without a local directory.
  /// `config_or_defaults` gives the settings to lint with, and
  /// `config_entry_is_stale` tells whether its files changed since.
  SharedConfigEntry config;
  /// The open document's mailbox, for a request the main loop sent: its
  /// text is filled in, and the requests merged since are taken into it, by
  /// `take_newest` when the database owner applies it. None for a request
  /// made with its text.
  std::shared_ptr<DocumentMailbox> mailbox = nullptr;
  /// Set by the database owner when it writes a text that the other open
  /// documents may read (a text other than the one they were linted
  /// against, of a file of the workspace): the lint of this request then
  /// has them linted again. Kept through every retry and merge of the
  /// request until its result goes.
  bool reaches_others = false;
};

/// Makes `request` the newest request of its document: when it came
/// through a mailbox, the requests merged there since it was sent join it
/// (their edits after its own, their fields replacing its own), and it
/// takes the document's current text. The mailbox is then empty, so the
/// main thread sends the next request. Nothing for a request without one.
void take_newest(DocumentLint &request);

/// The editor closed a DESCRIPTION file with a local path: the analysis
/// goes back to the file on disk.
struct DescriptionClosed {
  Path path;
  std::string uri;
};

/// The editor closed an R document: the analysis may go back to the text
/// on disk. The path is the one its `DocumentLint`s carried.
struct Closed {
  Path path;
  std::string uri;
};

/// The workspace roots, the whole list the main loop keeps: roots new to
/// the list bring their R files into the workspace, roots gone from it
/// take theirs away (those no remaining root holds and no editor has open).
struct WorkspaceRoots {
  std::vector<Path> roots;
};

/// Files renamed or moved by the editor: (old path, new path) pairs, in
/// the order the client sent them.
struct FilesRenamed {
  std::vector<std::pair<Path, Path>> pairs;
};

/// Which package file a watched event names.
enum class SpecialFileKind : std::uint8_t { PackageDescription, PackageNamespace, RoxygenMeta };

struct SpecialFileChange {
  Path path;
  SpecialFileKind kind = SpecialFileKind::PackageDescription;
};

/// Files changed on disk, as the client's watchers reported them: R files
/// created, deleted, and changed (not open in the editor), and package
/// files that may have changed.
struct WatchedFilesChanged {
  std::vector<Path> created;
  std::vector<Path> deleted;
  std::vector<Path> changed;
  std::vector<SpecialFileChange> special;
};

/// Asks the database owner to bring the texts of closed workspace files in
/// line with the disk before the request sent after it reads them.
struct CheckDisk {};

/// One message to the database owner. A document request is large and boxed.
using LintRequest = std::variant<std::unique_ptr<DocumentLint>, DescriptionClosed, Closed,
                                 WorkspaceRoots, FilesRenamed, WatchedFilesChanged, CheckDisk>;

/// The path a document of no local file is linted and formatted under:
/// "DESCRIPTION" for a DESCRIPTION document, else "untitled.R".
Path untitled_path(DocumentKind kind);

/// The path a lint request for `uri` carries: its local path, else
/// `untitled_path(kind)`.
Path lint_path(const protocol::Uri &uri, DocumentKind kind);

} // namespace orvex::lsp::state
