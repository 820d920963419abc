// Cursors and ranges marked in the text of a test, so that a case shows
// where it asks and what it expects in the text itself:
//
//   const Annotations code("f <- function(arg) [[a^rg]] + 1\n");
//   code.code();    // "f <- function(arg) arg + 1\n"
//   code.point();   // 20, the byte offset between "a" and "rg"
//   code.range();   // {19, 22}, the bytes of the second "arg"
//
// The markers:
//   `^`            a point (an offset between two bytes);
//   `[[` … `]]`    a range; ranges may nest and may be empty (`[[]]`);
//   `$name^`, `$name[[` … `]]`   a named point or range. A name is made of
//                  letters, digits and `_`; unnamed markers have the name "".
//
// R uses the same characters (`x^2`, `l[[1]]`, `a$b`), so a backslash before
// `^`, `[[`, `]]` or `$` writes that text itself: `x\^2`, `l\[[1\]]`, and
// `a\$b^` for a cursor after `a$b` (unescaped, `$b^` would name the point
// "b"). A `$` that no name and marker follow is text as it stands (`a$b + 1`
// needs no backslash), and so is any other backslash, which keeps R escapes
// such as "\n" and "\\d" as they are written. Only a backslash right before
// `^`, `[[`, `]]` or `$` is taken: to write a backslash before a literal `^`
// (the R regular expression "\\^"), write `\\\^`.
//
// A malformed text (a `]]` that closes nothing, an unclosed `[[`) and a
// lookup of anything but exactly one point or range of a name throw
// `std::invalid_argument`, so a mistyped case fails loudly rather than
// testing offset 0.
//
// Positions count lines and columns from 0, as editors do; the column counts
// UTF-8 bytes, UTF-16 code units or code points as the test asks. Only "\n"
// ends a line here: the tests that need "\r\n" state offsets of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::testing {

/// The unit a column counts.
enum class ColumnUnit : std::uint8_t { Utf8Bytes, Utf16Units, CodePoints };

/// A line and a column, both from 0.
struct LineColumn {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(LineColumn, LineColumn) = default;
};

/// Byte offsets [start, end) into the plain text.
struct Span {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(Span, Span) = default;
};

/// The plain text of an annotated text, with its points and ranges by name.
class Annotations {
public:
  /// Reads the markers out of `annotated`; throws `std::invalid_argument` on
  /// an unbalanced `[[` or `]]`.
  explicit Annotations(std::string_view annotated) {
    std::vector<std::pair<std::string, std::uint32_t>> open;
    std::size_t i = 0;
    const auto at = [&](std::size_t k, std::string_view what) {
      return annotated.substr(k, what.size()) == what;
    };
    while (i < annotated.size()) {
      const char ch = annotated[i];
      if (ch == '\\' && i + 1 < annotated.size()) {
        const std::size_t next = i + 1;
        if (at(next, "[[") || at(next, "]]")) {
          code_.append(annotated.substr(next, 2));
          i = next + 2;
          continue;
        }
        if (annotated[next] == '^' || annotated[next] == '$') {
          code_ += annotated[next];
          i = next + 1;
          continue;
        }
      }
      std::string name;
      std::size_t marker = i;
      if (ch == '$') {
        std::size_t end = i + 1;
        while (end < annotated.size() && is_name_char(annotated[end])) {
          ++end;
        }
        if (end > i + 1 && (at(end, "^") || at(end, "[["))) {
          name = std::string(annotated.substr(i + 1, end - i - 1));
          marker = end;
        }
      }
      if (at(marker, "^") && (marker != i || ch == '^')) {
        points_[name].push_back(offset());
        i = marker + 1;
        continue;
      }
      if (at(marker, "[[") && (marker != i || ch == '[')) {
        open.emplace_back(std::move(name), offset());
        i = marker + 2;
        continue;
      }
      if (at(i, "]]")) {
        if (open.empty()) {
          throw std::invalid_argument("annotated text: `]]` closes no range");
        }
        ranges_[open.back().first].push_back(Span{open.back().second, offset()});
        open.pop_back();
        i += 2;
        continue;
      }
      code_ += ch;
      ++i;
    }
    if (!open.empty()) {
      throw std::invalid_argument("annotated text: a `[[` is never closed");
    }
    for (auto &[name, spans] : ranges_) {
      std::ranges::sort(spans, {}, [](Span span) { return std::pair(span.start, span.end); });
    }
  }

  /// The text without its markers.
  [[nodiscard]] const std::string &code() const noexcept { return code_; }

  /// The one point named `name`.
  [[nodiscard]] std::uint32_t point(std::string_view name = "") const {
    return only(points(name), "point", name);
  }
  /// The points named `name`, in text order; none when there are none.
  [[nodiscard]] std::vector<std::uint32_t> points(std::string_view name = "") const {
    const auto found = points_.find(std::string(name));
    return found == points_.end() ? std::vector<std::uint32_t>{} : found->second;
  }

  /// The one range named `name`.
  [[nodiscard]] Span range(std::string_view name = "") const {
    return only(ranges(name), "range", name);
  }
  /// The ranges named `name`, in text order (by start, then end).
  [[nodiscard]] std::vector<Span> ranges(std::string_view name = "") const {
    const auto found = ranges_.find(std::string(name));
    return found == ranges_.end() ? std::vector<Span>{} : found->second;
  }

  /// The line and column of byte `offset` of the plain text; throws past its
  /// end.
  [[nodiscard]] LineColumn position(std::uint32_t offset, ColumnUnit unit) const {
    if (offset > code_.size()) {
      throw std::invalid_argument("annotated text: offset past the end");
    }
    LineColumn out;
    for (std::uint32_t k = 0; k < offset; ++k) {
      const auto byte = static_cast<unsigned char>(code_[k]);
      if (byte == '\n') {
        ++out.line;
        out.column = 0;
      } else if (unit == ColumnUnit::Utf8Bytes || (byte & 0xC0U) != 0x80U) {
        // Each byte is a unit of UTF-8; in the other units a character
        // counts at its lead byte, and one of four bytes (beyond the basic
        // plane) is two UTF-16 units.
        out.column += unit == ColumnUnit::Utf16Units && byte >= 0xF0U ? 2 : 1;
      }
    }
    return out;
  }

private:
  static bool is_name_char(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_';
  }
  [[nodiscard]] std::uint32_t offset() const { return static_cast<std::uint32_t>(code_.size()); }

  template <class T>
  static T only(const std::vector<T> &found, const char *what, std::string_view name) {
    if (found.size() != 1) {
      throw std::invalid_argument("annotated text: " + std::to_string(found.size()) + " " + what +
                                  "s named \"" + std::string(name) + "\", not one");
    }
    return found.front();
  }

  std::string code_;
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> points_;
  std::map<std::string, std::vector<Span>, std::less<>> ranges_;
};

} // namespace orvex::testing
