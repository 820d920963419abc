// The text of a document open in the editor, with its line index, under the
// editor's incremental changes.
//
// The text is an immutable shared string, so a reader that keeps a version
// (a lint request, a pool job) keeps it for the price of a reference count.
// `SharedTextBuffer` is the handle the server and its workers pass around;
// a change through it copies the buffer first whenever anyone else still
// holds it (copy-on-write), so every earlier holder keeps the text and index
// it saw.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvex-base/error.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/text/line_index.hpp"

namespace orvex::text {

/// A UTF-8 text and its line index, which always equals `LineIndex::create`
/// of the text. Copying shares the text and copies the index's lists.
class TextBuffer {
public:
  /// Takes the text over: its bytes move into a shared string of exactly
  /// their length and the string itself is released. Fails when the text is
  /// not valid UTF-8 (naming the first bad byte) or is 4 GiB or longer.
  static Result<TextBuffer> create(std::string text);

  [[nodiscard]] const SharedText &text() const noexcept { return text_; }
  [[nodiscard]] const LineIndex &index() const noexcept { return index_; }

  /// Replaces bytes [start, end) by `replacement`. A start past the end of
  /// the text inserts at the end; an end before the start makes an insertion
  /// at the start; an end past the text deletes to its end. A start or end
  /// inside a multibyte character widens to cover the whole character. The
  /// text becomes a new shared string (holders of the old one keep it) and
  /// the index is updated for the range, not rebuilt.
  ///
  /// Fails, changing nothing, when the replacement is not valid UTF-8 or the
  /// new text would be 4 GiB or longer.
  Result<void> apply_change(std::uint64_t start, std::uint64_t end, std::string_view replacement);

private:
  friend class EditableText;
  TextBuffer(SharedText text, LineIndex index) : index_(std::move(index)), text_(std::move(text)) {}

  LineIndex index_;
  SharedText text_;
};

/// A reference-counted handle to one `TextBuffer`, safe to copy to other
/// threads. Readers see an immutable buffer; `apply_change` edits the buffer
/// in place only when this handle is its sole holder and otherwise edits a
/// private copy. A moved-from handle may only be assigned or destroyed.
class SharedTextBuffer {
public:
  explicit SharedTextBuffer(TextBuffer buffer);

  SharedTextBuffer(const SharedTextBuffer &other) noexcept : node_(other.node_) { retain(); }
  SharedTextBuffer(SharedTextBuffer &&other) noexcept : node_(other.node_) {
    other.node_ = nullptr;
  }
  SharedTextBuffer &operator=(const SharedTextBuffer &other) noexcept {
    SharedTextBuffer copy(other);
    std::swap(node_, copy.node_);
    return *this;
  }
  SharedTextBuffer &operator=(SharedTextBuffer &&other) noexcept {
    SharedTextBuffer moved(std::move(other));
    std::swap(node_, moved.node_);
    return *this;
  }
  ~SharedTextBuffer() { release(); }

  [[nodiscard]] const TextBuffer &operator*() const noexcept { return node_->buffer; }
  [[nodiscard]] const TextBuffer *operator->() const noexcept { return &node_->buffer; }

  /// `TextBuffer::apply_change` with copy-on-write: when other handles share
  /// the buffer, this handle first takes a copy of its own (sharing the text,
  /// copying the index), so the other holders keep what they saw.
  Result<void> apply_change(std::uint64_t start, std::uint64_t end, std::string_view replacement);

private:
  struct Node {
    std::atomic<std::uint64_t> count;
    TextBuffer buffer;
  };

  void retain() const noexcept {
    if (node_ != nullptr) {
      node_->count.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void release() noexcept;
  [[nodiscard]] bool is_sole_holder() const noexcept;

  Node *node_;
};

/// A text and its line index edited in place by their one owner. The text
/// lives in a gap buffer: an edit moves the gap to itself (nothing moves
/// when it starts where the last one ended, as in typing), and the index is
/// updated for its range, so an edit never copies the text. `share` makes
/// the immutable buffer that other threads read.
class EditableText {
public:
  /// The checks and the index of `TextBuffer::create`.
  static Result<EditableText> create(std::string text);
  /// The text and index of `buffer`, copied.
  explicit EditableText(const TextBuffer &buffer);

  /// The text, copied out of the gap buffer.
  [[nodiscard]] std::string text() const;
  [[nodiscard]] std::uint64_t size() const noexcept { return bytes_.size() - gap_len_; }
  [[nodiscard]] const LineIndex &index() const noexcept { return index_; }

  /// `TextBuffer::apply_change`, with the same clamping, widening and
  /// failures, made in place.
  Result<void> apply_change(std::uint64_t start, std::uint64_t end, std::string_view replacement);

  /// A shared buffer of the text as it is now: one copy of the text and of
  /// the index, which later edits leave alone.
  [[nodiscard]] SharedTextBuffer share() const;

private:
  EditableText(std::string text, LineIndex index);

  void move_gap(std::uint64_t to);
  /// Makes the gap at least `needed` bytes long.
  void reserve_gap(std::uint64_t needed);

  /// The text before the gap, the gap, then the text after it.
  std::string bytes_;
  std::uint64_t gap_start_ = 0;
  std::uint64_t gap_len_ = 0;
  LineIndex index_;
};

} // namespace orvex::text
