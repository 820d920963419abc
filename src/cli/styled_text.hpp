// Text made of pieces that each carry a style role, for help pages and usage
// errors. Rendering decides once whether the roles become terminal colours,
// so the same text serves coloured and plain output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::cli {

/// The roles of help and error reports and how each is shown in colour.
/// - `Plain`: no style (also the context annotations such as "[default: auto]").
/// - `Heading`: section headings and "Usage:"; green, bold.
/// - `ErrorLabel`: "error:"; red, bold.
/// - `Literal`: option and subcommand names as typed; cyan, bold.
/// - `Placeholder`: value names such as "<PATH>"; cyan.
/// - `Valid`: valid values and suggestions in error reports; green.
/// - `Invalid`: the offending value in error reports; yellow.
enum class Style : std::uint8_t {
  Plain,
  Heading,
  ErrorLabel,
  Literal,
  Placeholder,
  Valid,
  Invalid
};

class StyledText {
public:
  StyledText() = default;
  explicit StyledText(std::string_view plain) { append(plain); }

  /// Appends a piece; an empty piece is dropped, and one with the same style
  /// as the last piece joins it.
  StyledText &append(std::string_view text, Style style = Style::Plain) {
    if (text.empty()) {
      return *this;
    }
    if (!pieces_.empty() && pieces_.back().first == style) {
      pieces_.back().second.append(text);
    } else {
      pieces_.emplace_back(style, std::string(text));
    }
    return *this;
  }
  StyledText &append(const StyledText &other) {
    for (const auto &[style, text] : other.pieces_) {
      append(text, style);
    }
    return *this;
  }

  /// The text without styles.
  [[nodiscard]] std::string plain() const {
    std::string text;
    for (const auto &piece : pieces_) {
      text += piece.second;
    }
    return text;
  }

  /// The text with each styled piece wrapped in its terminal colour codes
  /// when `colour` is true; `plain()` otherwise. A piece that spans lines is
  /// closed before each line feed and reopened after it, so no line is left
  /// coloured at its end.
  [[nodiscard]] std::string render(bool colour) const {
    if (!colour) {
      return plain();
    }
    std::string text;
    for (const auto &[style, piece] : pieces_) {
      const std::string_view start = style_start(style);
      if (start.empty()) {
        text += piece;
        continue;
      }
      std::size_t from = 0;
      while (from < piece.size()) {
        std::size_t end = piece.find('\n', from);
        const std::size_t stop = end == std::string::npos ? piece.size() : end;
        if (stop > from) {
          text += start;
          text.append(piece, from, stop - from);
          text += kReset;
        }
        if (end == std::string::npos) {
          break;
        }
        text += '\n';
        from = end + 1;
      }
    }
    return text;
  }

  [[nodiscard]] bool empty() const { return pieces_.empty(); }

  friend bool operator==(const StyledText &, const StyledText &) = default;

private:
  static constexpr std::string_view kReset = "\x1b[0m";

  static constexpr std::string_view style_start(Style style) {
    switch (style) {
    case Style::Plain:
      return "";
    case Style::Heading:
      return "\x1b[1;32m";
    case Style::ErrorLabel:
      return "\x1b[1;31m";
    case Style::Literal:
      return "\x1b[1;36m";
    case Style::Placeholder:
      return "\x1b[36m";
    case Style::Valid:
      return "\x1b[32m";
    case Style::Invalid:
      return "\x1b[33m";
    }
    return "";
  }

  std::vector<std::pair<Style, std::string>> pieces_;
};

} // namespace orvex::cli
