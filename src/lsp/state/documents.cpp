// The document notifications: didOpen, didChange and didClose keep the
// server's copy of each open document in step with the editor, and hand
// every new text to the database owner.
#include <utility>

#include "orvex-base/log.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/positions.hpp"
#include "src/lsp/protocol/sync.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

namespace {

constexpr std::string_view kLogTarget = "orvex::lsp::state";

// A document of `text`, or none (logged) when the text cannot be held.
std::optional<OpenDocument> new_document(std::string_view uri, std::string text,
                                         std::int32_t version, DocumentKind kind,
                                         std::uint64_t revision) {
  auto editable = text::EditableText::create(std::move(text));
  if (!editable) {
    ORVEX_WARN(kLogTarget, "ignoring the text of {}: {}", uri, editable.error().to_string());
    return std::nullopt;
  }
  return OpenDocument{DocumentText(std::move(*editable)), std::make_shared<DocumentOutline>(),
                      version, kind, revision};
}

// The shared buffer of the mailbox's text, made once per edited text. The
// caller holds the mailbox's mutex.
text::SharedTextBuffer shared_locked(DocumentMailbox &mailbox) {
  if (!mailbox.shared) {
    mailbox.shared = mailbox.text.share();
  }
  return *mailbox.shared;
}

// Makes `newer` the newest request of its document after `older`: its
// edits come after the older ones (a re-lint of the same revision brings
// none and keeps them), and its fields replace the older ones. A new text
// takes no edits.
void merge_into(std::unique_ptr<DocumentLint> &older, std::unique_ptr<DocumentLint> newer,
                bool new_text) {
  if (new_text) {
    newer->edits.clear();
  } else {
    std::vector<TextChange> edits = std::move(older->edits);
    edits.insert(edits.end(), std::make_move_iterator(newer->edits.begin()),
                 std::make_move_iterator(newer->edits.end()));
    newer->edits = std::move(edits);
  }
  older = std::move(newer);
}

// A stand-in text for a request whose text the database owner fills in.
const text::SharedTextBuffer &no_text() {
  static const text::SharedTextBuffer empty(*text::TextBuffer::create(std::string()));
  return empty;
}

// Sends the lint request of the open `document`, or merges it into the one
// that waits for the database owner; `new_text` when the text replaced the
// one before as a whole. The caller holds the mailbox's mutex, so the text
// the owner takes is that of the newest request.
void schedule_lint_locked(ServerState &state, std::string uri, const OpenDocument &document,
                          std::vector<TextChange> edits, bool new_text) {
  auto parsed = protocol::Uri::parse(uri);
  Path path = parsed ? lint_path(*parsed, document.kind) : untitled_path(document.kind);
  // Answered from the cache on every keystroke; resolved (and shown to the
  // user when broken) only when the directory is new or its entry went.
  SharedConfigEntry config = resolve_file_config_entry(state, uri);
  DocumentMailbox &mailbox = *document.text.mailbox();
  // The first text of a document is new to the owner.
  new_text = new_text || !mailbox.sent_before;
  auto lint = std::make_unique<DocumentLint>(
      DocumentLint{std::move(uri), std::move(path), no_text(), std::move(edits), document.version,
                   document.revision, document.kind, std::move(config), document.text.mailbox()});
  if (mailbox.in_channel) {
    // The mailbox holds what it merges; the request need not point back.
    lint->mailbox.reset();
    mailbox.new_text = mailbox.new_text || new_text;
    if (mailbox.newer) {
      merge_into(mailbox.newer, std::move(lint), mailbox.new_text);
    } else {
      mailbox.newer = std::move(lint);
    }
    return;
  }
  if (!state.lint_requests.send(LintRequest(std::move(lint)))) {
    ++state.lint_messages_sent;
    mailbox.in_channel = true;
    mailbox.sent_before = true;
    mailbox.new_text = new_text;
  }
}

// What was derived from the document's earlier text: its rename target and
// its last lint result.
void forget_derived_state(ServerState &state, std::string_view uri) {
  take_prepared_renames(state);
  if (const auto target = state.rename_targets.find(uri); target != state.rename_targets.end()) {
    state.rename_targets.erase(target);
  }
  if (const auto result = state.lint_results.find(uri); result != state.lint_results.end()) {
    state.lint_results.erase(result);
  }
  if (const auto id = state.result_ids.find(uri); id != state.result_ids.end()) {
    state.result_ids.erase(id);
  }
}

} // namespace

Path untitled_path(DocumentKind kind) {
  return Path(kind == DocumentKind::Description ? "DESCRIPTION" : "untitled.R");
}

Path lint_path(const protocol::Uri &uri, DocumentKind kind) {
  if (auto path = protocol::file_uri_to_path(uri)) {
    return std::move(*path);
  }
  return untitled_path(kind);
}

void record_content_changes(RenameTarget &target, const std::vector<TextChange> &changes,
                            bool incremental) {
  if (incremental && target.edits && target.edits->size() + changes.size() <= kMaxRenameEdits) {
    target.edits->insert(target.edits->end(), changes.begin(), changes.end());
  } else {
    target.edits.reset();
  }
}

void take_prepared_renames(ServerState &state) {
  for (handlers::PreparedRenameEntry &entry : state.prepared_renames->take()) {
    const auto document = state.documents.find(std::string_view(entry.uri));
    if (entry.target && document != state.documents.end() &&
        document->second.revision == entry.revision) {
      RenameTarget target;
      target.text = std::move(entry.target->text);
      target.anchor = entry.target->anchor;
      target.offset_in_anchor = entry.target->offset_in_anchor;
      target.position = entry.target->position;
      state.rename_targets.insert_or_assign(std::move(entry.uri), std::move(target));
    } else if (const auto found = state.rename_targets.find(std::string_view(entry.uri));
               found != state.rename_targets.end()) {
      state.rename_targets.erase(found);
    }
  }
}

void did_open(ServerState &state, Json params) {
  auto decoded = protocol::decode<protocol::DidOpenTextDocumentParams>(std::move(params));
  if (!decoded) {
    return;
  }
  protocol::TextDocumentItem &item = decoded->text_document;
  const DocumentKind kind =
      protocol::is_description_document(item) ? DocumentKind::Description : DocumentKind::R;
  std::string uri = item.uri.text();
  auto document =
      new_document(uri, std::move(item.text), item.version, kind, ++state.last_revision);
  if (!document) {
    return;
  }
  // A second open replaces the document whatever its version; what was
  // derived from the earlier text goes with it.
  state.documents.insert_or_assign(uri, std::move(*document));
  forget_derived_state(state, uri);
  // A package opened through its DESCRIPTION joins the workspace roots.
  if (kind == DocumentKind::Description) {
    if (std::optional<Path> path = protocol::file_uri_to_path(item.uri);
        path && path->file_name() == "DESCRIPTION") {
      if (std::optional<Path> directory = path->parent()) {
        add_package_root(state, *directory);
      }
    }
  }
  schedule_lint(state, std::move(uri), {});
}

void did_change(ServerState &state, Json params) {
  auto decoded = protocol::decode<protocol::DidChangeTextDocumentParams>(std::move(params));
  if (!decoded) {
    return;
  }
  const std::string &uri = decoded->text_document.uri.text();
  const auto found = state.documents.find(std::string_view(uri));
  // A change for a document that is not open (it races in after a close,
  // whole text or not) has nothing to apply to.
  if (found == state.documents.end()) {
    return;
  }
  OpenDocument &document = found->second;
  const text::PositionEncoding encoding = state.encoding;
  const std::int32_t version = decoded->text_document.version;

  // The database owner takes the text under the mutex: it sees the text of
  // the request it takes, never one half edited.
  DocumentMailbox &mailbox = *document.text.mailbox();
  const std::lock_guard hold(mailbox.mutex);
  std::vector<TextChange> edits;
  bool incremental = true;
  bool applied = false;
  for (protocol::TextDocumentContentChangeEvent &change : decoded->content_changes) {
    if (!change.range) {
      // The whole text: a new text, the edits so far mean nothing to it.
      // The revision is raised once the notification is applied.
      auto replaced = text::EditableText::create(std::move(change.text));
      if (!replaced) {
        ORVEX_WARN(kLogTarget, "ignoring the text of {}: {}", uri, replaced.error().to_string());
        continue;
      }
      mailbox.text = std::move(*replaced);
      edits.clear();
      incremental = false;
      applied = true;
      continue;
    }
    // Both ends against the text the previous change left, through its
    // line index: a binary search, not a scan of the text.
    const text::LineIndex &index = mailbox.text.index();
    const std::uint64_t start = protocol::unclamped_offset_at(index, change.range->start, encoding);
    const std::uint64_t end = protocol::unclamped_offset_at(index, change.range->end, encoding);
    if (end < start) {
      ORVEX_WARN(kLogTarget,
                 "skipping a change of {} whose range ends ({}:{}) before it starts ({}:{})", uri,
                 change.range->end.line, change.range->end.character, change.range->start.line,
                 change.range->start.character);
      continue;
    }
    // In place: what a request or job took is a shared buffer of its own.
    if (auto edited = mailbox.text.apply_change(start, end, change.text); !edited) {
      ORVEX_WARN(kLogTarget, "skipping a change of {}: {}", uri, edited.error().to_string());
      continue;
    }
    if (incremental) {
      edits.push_back(TextChange{start, end, std::move(change.text)});
    }
    applied = true;
  }
  if (!applied) {
    return;
  }
  mailbox.shared.reset();
  document.outline = std::make_shared<DocumentOutline>();
  // A target prepared on the text before this change takes its edits too.
  take_prepared_renames(state);
  document.version = version;
  document.revision = ++state.last_revision;
  if (const auto target = state.rename_targets.find(std::string_view(uri));
      target != state.rename_targets.end()) {
    record_content_changes(target->second, edits, incremental);
  }
  schedule_lint_locked(state, uri, document, std::move(edits), !incremental);
  if (document.kind == DocumentKind::R) {
    others_read_changed_text(state, uri, false);
  }
}

void did_close(ServerState &state, Json params) {
  auto decoded = protocol::decode<protocol::DidCloseTextDocumentParams>(std::move(params));
  if (!decoded) {
    return;
  }
  const protocol::Uri &uri = decoded->text_document.uri;
  std::optional<DocumentKind> kind;
  if (const auto found = state.documents.find(std::string_view(uri.text()));
      found != state.documents.end()) {
    kind = found->second.kind;
    state.documents.erase(found);
  }
  forget_derived_state(state, uri.text());
  if (!kind) {
    return;
  }
  clear_document_diagnostics(state, uri.text());
  // Nobody may receive yet: the request is dropped then.
  if (*kind == DocumentKind::Description) {
    if (auto path = protocol::file_uri_to_path(uri)) {
      send_to_owner(state, DescriptionClosed{std::move(*path), uri.text()});
    }
  } else {
    send_to_owner(state, Closed{lint_path(uri, *kind), uri.text()});
    // The file is read from the disk again, as the others see it.
    others_read_changed_text(state, uri.text(), true);
  }
}

void schedule_lint(ServerState &state, std::string uri, std::vector<TextChange> edits) {
  const auto found = state.documents.find(std::string_view(uri));
  if (found == state.documents.end()) {
    return;
  }
  const std::lock_guard hold(found->second.text.mailbox()->mutex);
  schedule_lint_locked(state, std::move(uri), found->second, std::move(edits), false);
}

DocumentMailbox::DocumentMailbox(text::EditableText initial) : text(std::move(initial)) {}

DocumentMailbox::~DocumentMailbox() = default;

text::SharedTextBuffer DocumentText::shared() const {
  const std::lock_guard hold(mailbox_->mutex);
  return shared_locked(*mailbox_);
}

void take_newest(DocumentLint &request) {
  if (!request.mailbox) {
    return;
  }
  std::shared_ptr<DocumentMailbox> mailbox = std::move(request.mailbox);
  const std::lock_guard hold(mailbox->mutex);
  if (mailbox->newer) {
    std::vector<TextChange> edits;
    if (!mailbox->new_text) {
      edits = std::move(request.edits);
      edits.insert(edits.end(), std::make_move_iterator(mailbox->newer->edits.begin()),
                   std::make_move_iterator(mailbox->newer->edits.end()));
    }
    request = std::move(*mailbox->newer);
    request.edits = std::move(edits);
    request.mailbox.reset();
    mailbox->newer.reset();
  }
  request.text = shared_locked(*mailbox);
  mailbox->in_channel = false;
  mailbox->new_text = false;
}

} // namespace orvex::lsp::state
