// Paths compared by component, with a parent() that ends at the root so that
// loops over ancestors always terminate ("/" and "a" have no parent).
#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

/// A file-system path. Equality and order compare the components, so "a//b/"
/// equals "a/b", and "a/b" sorts before "a-b" (the component "a" before "a-b").
/// A leading "/" is a component of its own; "." components are dropped except
/// when the path is only ".", and ".." is kept (no file-system access here).
class Path {
public:
  Path() = default;
  Path(std::string_view text); // NOLINT: paths are built from text everywhere
  Path(const char *text) : Path(std::string_view(text)) {}                           // NOLINT
  Path(const std::string &text) : Path(std::string_view(text)) {}                    // NOLINT
  Path(const std::filesystem::path &path) : Path(std::string_view(path.native())) {} // NOLINT

  /// The normalised text: components joined by "/", "" for the empty path.
  [[nodiscard]] const std::string &str() const { return text_; }
  [[nodiscard]] std::filesystem::path fs() const { return std::filesystem::path(text_); }
  [[nodiscard]] bool empty() const { return text_.empty(); }
  [[nodiscard]] bool is_absolute() const { return !text_.empty() && text_[0] == '/'; }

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

  friend bool operator==(const Path &a, const Path &b) { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(const Path &a, const Path &b);

private:
  std::string text_;
};

} // namespace orvex

template <> struct std::hash<orvex::Path> {
  std::size_t operator()(const orvex::Path &path) const noexcept {
    return std::hash<std::string>()(path.str());
  }
};
