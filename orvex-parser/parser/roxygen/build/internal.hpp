// The helpers the files of the roxygen block builder share: character and
// text tests, Rd macro names and bracket matching, and the nesting bound of
// lists and multi-line macros. Shared by `build.cpp` and the files of this
// folder only; every helper is small and inline, since the builders call
// them for each token or character they look at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "orvex-base/ascii.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/parser/expr.hpp"

namespace orvex::parser::roxygen::build {

using ascii::is_alnum;
using ascii::is_letter;
inline bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

/// True when the text is empty after trimming Unicode white space.
inline bool is_blank_text(std::string_view text) noexcept { return trim(text).empty(); }

/// The name after a backslash at `text[0]`: ASCII letters and digits after
/// a letter; empty when no letter follows.
inline std::string_view macro_name(std::string_view text) noexcept {
  if (text.size() < 2 || text[0] != '\\' || !is_letter(static_cast<unsigned char>(text[1]))) {
    return {};
  }
  std::size_t j = 2;
  while (j < text.size() && is_alnum(static_cast<unsigned char>(text[j]))) {
    ++j;
  }
  return text.substr(1, j - 1);
}

/// The position after the bracket closing the one at `position`, or none;
/// a backslash skips the byte after it.
inline std::optional<std::size_t> find_close(std::string_view text, std::size_t position, char open,
                                             char close) noexcept {
  std::size_t depth = 0;
  for (std::size_t j = position; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
    } else if (text[j] == open) {
      ++depth;
    } else if (text[j] == close && --depth == 0) {
      return j + 1;
    }
  }
  return std::nullopt;
}

// Lists and multi-line macros nest by recursive calls. A list level adds two
// nodes (list and item), so half the parser's nesting limit keeps a roxygen
// block within the tree depth the parser allows, and a few hundred levels, a
// few frames each, fit a 2 MiB stack with room to spare.
inline constexpr std::uint32_t kMaxDepth = expr::kMaxNestingDepth / 2;

/// Counts one level of recursive building for the lifetime of a call.
class DepthGuard {
public:
  explicit DepthGuard(std::uint32_t &depth) : depth_(depth) { ++depth_; }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;
  ~DepthGuard() { --depth_; }

private:
  std::uint32_t &depth_;
};

} // namespace orvex::parser::roxygen::build
