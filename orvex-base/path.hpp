// Paths compared by component, with a parent() that ends at the root so that
// loops over ancestors always terminate ("/" and "a" have no parent).
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

/// A file-system path. Equality and order compare the components, so "a//b/"
/// equals "a/b", and "a/b" sorts before "a-b" (the component "a" before "a-b").
/// A leading "/" is a component of its own; "." components are dropped except
/// when the path is only ".", and ".." is kept (no file-system access here).
///
/// The text is immutable and shared by every copy: a file's path is copied
/// into the discovery list, the loader, the database and the report, and
/// each copy is a pointer and a count, not another string.
class Path {
public:
  Path() = default;
  Path(const Path &other) noexcept : text_(other.text_) { retain(); }
  Path(Path &&other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Path &operator=(const Path &other) noexcept {
    if (text_ != other.text_) {
      other.retain();
      release();
      text_ = other.text_;
    }
    return *this;
  }
  Path &operator=(Path &&other) noexcept {
    if (this != &other) {
      release();
      text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
  }
  ~Path() { release(); }
  Path(std::string_view text); // NOLINT: paths are built from text everywhere
  Path(const char *text) : Path(std::string_view(text)) {}                           // NOLINT
  Path(const std::string &text) : Path(std::string_view(text)) {}                    // NOLINT
  Path(const std::filesystem::path &path) : Path(std::string_view(path.native())) {} // NOLINT

  /// The normalised text: components joined by "/", "" for the empty path.
  [[nodiscard]] const std::string &str() const { return text_ ? text_->text : empty_text(); }
  [[nodiscard]] std::filesystem::path fs() const { return std::filesystem::path(str()); }
  [[nodiscard]] bool empty() const { return text_ == nullptr; }
  [[nodiscard]] bool is_absolute() const { return text_ && text_->text[0] == '/'; }

  /// The components, "/" first for an absolute path.
  [[nodiscard]] std::vector<std::string_view> components() const;

  /// The last component, or "" for the root and the empty path.
  [[nodiscard]] std::string_view file_name() const;

  /// The path without its last component; none for the root, for a single
  /// relative component and for the empty path.
  [[nodiscard]] std::optional<Path> parent() const;

  /// `other` appended; an absolute `other` replaces this path.
  [[nodiscard]] Path join(const Path &other) const;

  /// True when `ancestor`'s components are a prefix of this path's (a path
  /// starts with itself).
  [[nodiscard]] bool starts_with(const Path &ancestor) const;

  /// This path made absolute against `base` (itself when already absolute).
  [[nodiscard]] Path absolute_from(const Path &base) const;

  friend bool operator==(const Path &a, const Path &b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  friend std::strong_ordering operator<=>(const Path &a, const Path &b);

private:
  // The shared text; never empty (the empty path holds none).
  struct Text {
    std::atomic<std::uint32_t> references{1};
    std::string text;
  };

  // Takes normalised text.
  static Path from_normal(std::string text);
  static const std::string &empty_text();

  void retain() const noexcept {
    if (text_) {
      text_->references.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void release() noexcept {
    if (text_ && text_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete text_;
    }
  }

  Text *text_ = nullptr;
};

} // namespace orvex

template <> struct std::hash<orvex::Path> {
  std::size_t operator()(const orvex::Path &path) const noexcept {
    return std::hash<std::string>()(path.str());
  }
};
