#include "src/text/buffer.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"

namespace orvex::text {

namespace {

Result<void> check_utf8(std::string_view text, std::string_view what) {
  if (const auto bad = utf8::first_invalid(text)) {
    return fail(fmt::format("{} is not valid UTF-8 at byte offset {}", what, *bad));
  }
  return {};
}

} // namespace

Result<TextBuffer> TextBuffer::create(std::string text) {
  if (auto checked = check_text_len(text.size()); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (auto checked = check_utf8(text, "text"); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  SharedText shared(text);
  std::string().swap(text); // release the caller's storage now, not at return
  auto index = LineIndex::create(shared.view());
  if (!index) {
    return std::unexpected(std::move(index.error()));
  }
  return TextBuffer(std::move(shared), std::move(*index));
}

namespace {

// The range [start, end) of `old_text` that a change replaces, clamped and
// widened as `TextBuffer::apply_change` says; fails when the replacement
// is not valid UTF-8 or the edited text would be too long.
// `byte_at(i)` is byte i of the old text, of `old_len` bytes.
template <typename ByteAt>
Result<std::pair<std::uint64_t, std::uint64_t>> change_range(std::uint64_t old_len, ByteAt byte_at,
                                                             std::uint64_t start, std::uint64_t end,
                                                             std::string_view replacement) {

  // A reversed range becomes an insertion at the start; both ends stay
  // within the text.
  start = std::min(start, old_len);
  end = std::min(std::max(end, start), old_len);

  // Widen to character boundaries so the slices below never cut a UTF-8
  // sequence: the start moves back to its character's first byte, the end
  // forward past its character's last byte.
  const auto is_inside_char = [&](std::uint64_t offset) {
    return offset < old_len && utf8::is_continuation(static_cast<unsigned char>(byte_at(offset)));
  };
  while (start > 0 && is_inside_char(start)) {
    --start;
  }
  while (is_inside_char(end)) {
    ++end;
  }

  const std::uint64_t new_len = old_len - (end - start) + replacement.size();
  if (auto checked = check_text_len(new_len); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // The line index of a spliced text matches a fresh one only when every
  // part of it is valid UTF-8; the buffer's own text always is.
  if (auto checked = check_utf8(replacement, "replacement text"); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return std::pair{start, end};
}

} // namespace

Result<void> TextBuffer::apply_change(std::uint64_t start, std::uint64_t end,
                                      std::string_view replacement) {
  const std::string_view old_text = text_.view();
  auto range = change_range(
      old_text.size(), [&](std::uint64_t i) { return old_text[i]; }, start, end, replacement);
  if (!range) {
    return std::unexpected(std::move(range.error()));
  }
  std::tie(start, end) = *range;

  std::string spliced;
  spliced.reserve(old_text.size() - (end - start) + replacement.size());
  spliced.append(old_text.substr(0, start));
  spliced.append(replacement);
  spliced.append(old_text.substr(end));
  SharedText new_text(spliced);

  // The index checks the same limit and cannot fail here; it is updated only
  // once the new text exists, so a failure leaves both halves as they were.
  if (auto edited = index_.apply_edit(start, end, replacement); !edited) {
    return edited;
  }
  text_ = std::move(new_text);
  return {};
}

Result<EditableText> EditableText::create(std::string text) {
  if (auto checked = check_text_len(text.size()); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (auto checked = check_utf8(text, "text"); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto index = LineIndex::create(text);
  if (!index) {
    return std::unexpected(std::move(index.error()));
  }
  return EditableText(std::move(text), std::move(*index));
}

EditableText::EditableText(std::string text, LineIndex index)
    : bytes_(std::move(text)), gap_start_(bytes_.size()), index_(std::move(index)) {}

EditableText::EditableText(const TextBuffer &buffer)
    : EditableText(std::string(buffer.text().view()), buffer.index()) {}

std::string EditableText::text() const {
  std::string text;
  text.reserve(size());
  text.append(bytes_, 0, gap_start_);
  text.append(bytes_, gap_start_ + gap_len_);
  return text;
}

void EditableText::move_gap(std::uint64_t to) {
  char *const bytes = bytes_.data();
  if (to < gap_start_) {
    // The bytes [to, gap_start) move to the end of the gap.
    std::memmove(bytes + to + gap_len_, bytes + to, gap_start_ - to);
  } else if (to > gap_start_) {
    std::memmove(bytes + gap_start_, bytes + gap_start_ + gap_len_, to - gap_start_);
  }
  gap_start_ = to;
}

void EditableText::reserve_gap(std::uint64_t needed) {
  if (gap_len_ >= needed) {
    return;
  }
  // A sixteenth of the text and at least 4 KiB: typing reallocates once in
  // thousands of keystrokes, and the gap costs little memory.
  const std::uint64_t gap = std::max<std::uint64_t>(needed, size() / 16 + 4096);
  std::string grown;
  grown.reserve(size() + gap);
  grown.append(bytes_, 0, gap_start_);
  grown.append(gap, '\0');
  grown.append(bytes_, gap_start_ + gap_len_);
  bytes_ = std::move(grown);
  gap_len_ = gap;
}

Result<void> EditableText::apply_change(std::uint64_t start, std::uint64_t end,
                                        std::string_view replacement) {
  auto range = change_range(
      size(), [&](std::uint64_t i) { return bytes_[i < gap_start_ ? i : i + gap_len_]; }, start,
      end, replacement);
  if (!range) {
    return std::unexpected(std::move(range.error()));
  }
  std::tie(start, end) = *range;
  // The index first: it is the half that can refuse, and it reads no text.
  if (auto edited = index_.apply_edit(start, end, replacement); !edited) {
    return edited;
  }
  // The gap moves to the change (nothing moves when the last change ended
  // there, as in typing), takes in the replaced bytes and gives up the new.
  move_gap(start);
  gap_len_ += end - start;
  reserve_gap(replacement.size());
  std::copy(replacement.begin(), replacement.end(),
            bytes_.begin() + static_cast<std::ptrdiff_t>(gap_start_));
  gap_start_ += replacement.size();
  gap_len_ -= replacement.size();
  return {};
}

SharedTextBuffer EditableText::share() const {
  return SharedTextBuffer(TextBuffer(SharedText::adopt(text()), index_));
}

SharedTextBuffer::SharedTextBuffer(TextBuffer buffer) : node_(new Node{{1}, std::move(buffer)}) {}

void SharedTextBuffer::release() noexcept {
  if (node_ == nullptr) {
    return;
  }
  // acq_rel: whoever frees the node must see every other holder's reads of
  // it finished, and a release here publishes this holder's reads to the
  // acquire load of `is_sole_holder`.
  if (node_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete node_;
  }
  node_ = nullptr;
}

bool SharedTextBuffer::is_sole_holder() const noexcept {
  // Acquire pairs with the release of every other holder's decrement, so when
  // the count reads 1 all their reads of the buffer happened before the edit
  // that follows. No one can add a holder meanwhile: the only handle left is
  // this one, and a handle is not shared between threads, only copied.
  return node_->count.load(std::memory_order_acquire) == 1;
}

Result<void> SharedTextBuffer::apply_change(std::uint64_t start, std::uint64_t end,
                                            std::string_view replacement) {
  if (!is_sole_holder()) {
    SharedTextBuffer copy{TextBuffer(node_->buffer)};
    std::swap(node_, copy.node_);
  }
  return node_->buffer.apply_change(start, end, replacement);
}

} // namespace orvex::text
