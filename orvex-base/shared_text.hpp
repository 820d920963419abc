// Immutable text shared by reference counting. File texts, names and parsed
// sources are held this way so that snapshots and trees can be handed between
// threads and copied for the price of an atomic increment.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

/// An immutable byte string with an atomic reference count. Copying shares the
/// bytes; nothing ever changes them. The default value is the empty text and
/// allocates nothing. The bytes are followed by a NUL so that C interfaces can
/// read them, but the text itself may contain NULs.
class SharedText {
public:
  SharedText() noexcept = default;
  explicit SharedText(std::string_view text);
  /// Takes over the bytes of `text` without copying them: a file read into
  /// a string becomes the text a tree holds, with no second copy.
  static SharedText adopt(std::string &&text);

  SharedText(const SharedText &other) noexcept : block_(other.block_) { retain(); }
  SharedText(SharedText &&other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  SharedText &operator=(const SharedText &other) noexcept {
    SharedText copy(other);
    swap(copy);
    return *this;
  }
  SharedText &operator=(SharedText &&other) noexcept {
    SharedText moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~SharedText() { release(); }

  void swap(SharedText &other) noexcept { std::swap(block_, other.block_); }

  [[nodiscard]] std::string_view view() const noexcept {
    return block_ ? std::string_view(block_->bytes(), block_->size) : std::string_view();
  }
  operator std::string_view() const noexcept { return view(); } // NOLINT: a text reads as a view
  [[nodiscard]] const char *data() const noexcept { return block_ ? block_->bytes() : ""; }
  [[nodiscard]] std::size_t size() const noexcept { return block_ ? block_->size : 0; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] std::string str() const { return std::string(view()); }

  /// True when both share one allocation (not merely equal bytes).
  [[nodiscard]] bool same_storage(const SharedText &other) const noexcept {
    return block_ == other.block_;
  }

  friend bool operator==(const SharedText &a, const SharedText &b) noexcept {
    return a.block_ == b.block_ || a.view() == b.view();
  }
  friend auto operator<=>(const SharedText &a, const SharedText &b) noexcept {
    return a.view() <=> b.view();
  }

private:
  // The bytes follow the header, or, for an adopted string, are the
  // string's own (an `Adopted` block).
  struct Block {
    std::atomic<std::uint32_t> count;
    bool adopted;
    std::size_t size;
    char *bytes() noexcept;
    const char *bytes() const noexcept;
  };
  struct Adopted : Block {
    std::string owned;
  };

  void retain() const noexcept {
    if (block_) {
      block_->count.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void release() noexcept;

  Block *block_ = nullptr;
};

inline char *SharedText::Block::bytes() noexcept {
  return adopted ? static_cast<Adopted *>(this)->owned.data() : reinterpret_cast<char *>(this + 1);
}

inline const char *SharedText::Block::bytes() const noexcept {
  return adopted ? static_cast<const Adopted *>(this)->owned.data()
                 : reinterpret_cast<const char *>(this + 1);
}

} // namespace orvex

template <> struct std::hash<orvex::SharedText> {
  std::size_t operator()(const orvex::SharedText &text) const noexcept {
    return std::hash<std::string_view>()(text.view());
  }
};
