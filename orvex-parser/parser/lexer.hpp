// The R lexer: the whole text of a file becomes one flat list of tokens that
// tile it exactly. Lexing never fails; a character no rule accepts becomes an
// `Error` token of that one character.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/text_span.hpp"

namespace orvex::parser::lexer {

/// The lexer's own 8-bit token kinds; `lexer_kind_to_syntax` maps them onto
/// tree kinds when the tree is built.
enum class LexKind : std::uint8_t {
#define LEX_KIND(name, number, cst) name = number,
#include "orvex-parser/parser/lex_kinds.def"
};

inline constexpr std::uint8_t kLexKindCount = 79;

/// One token: its byte range in the lexed text and its kind; `text()` is a
/// view of its bytes in the input (never a copy) and `end() > start`.
/// Offsets are 32-bit, as in the tree: only texts below 4 GiB are lexed.
struct LexToken {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  const char *data = nullptr; // the token's first byte in the input
  LexKind kind = LexKind::Error;

  /// The token over `text[start, end)`.
  static LexToken over(std::string_view text, std::uint32_t start, std::uint32_t end,
                       LexKind kind) noexcept {
    return {start, end - start, text.data() + start, kind};
  }
  [[nodiscard]] std::string_view text() const noexcept { return {data, length}; }
  [[nodiscard]] std::uint32_t end() const noexcept { return start + length; }
  [[nodiscard]] cst::TextSpan span() const noexcept { return {start, start + length}; }

  friend bool operator==(const LexToken &, const LexToken &) = default;
};
// 24 bytes (17 used): the parser and the tree builder walk the token list
// several times, and a list that stays in cache is what makes them fast.
// The data pointer saves every `text()` a lookup of the source.
static_assert(sizeof(LexToken) == 24);

using TokenList = std::vector<LexToken>;

/// Lexes the whole of `text`, which must be shorter than 4 GiB (the parse
/// refuses longer texts first; `InvariantError` otherwise). The tokens are in
/// order, each ends where the next starts, the first starts at 0 and the last
/// ends at `text.size()`; an empty text gives an empty list.
/// `roxygen_markdown` is the markdown mode in which roxygen blocks start.
TokenList lex(std::string_view text, bool roxygen_markdown);

namespace detail {
inline constexpr std::array<cst::CstKind, kLexKindCount> kSyntaxKinds = {
#define LEX_KIND(name, number, tree_kind) cst::CstKind::tree_kind,
#include "orvex-parser/parser/lex_kinds.def"
};
} // namespace detail

/// The tree kind of a lexer kind (`Backslash` and `Function` both give
/// `FUNCTION_KW`; the markdown line kinds give `ROXYGEN_TEXT`). A table
/// lookup: the tree builder calls it once per token.
constexpr cst::CstKind lexer_kind_to_syntax(LexKind kind) noexcept {
  const auto index = static_cast<std::uint8_t>(kind);
  return index < kLexKindCount ? detail::kSyntaxKinds[index] : cst::CstKind::ERROR;
}

/// The kind's name as written in the enumeration, e.g. "AssignLeft".
std::string_view lex_kind_name(LexKind kind) noexcept;

/// The end of an identifier's continuation from `position`: ASCII letters and
/// digits, `.`, `_`, and characters with the Unicode `Alphabetic` property or
/// of general category N. Returns `position` when nothing continues there
/// (also at the end of the text or at invalid UTF-8).
std::size_t scan_ident_rest(std::string_view text, std::size_t position) noexcept;

/// Appends one `Token` event for every lexer index in [from, to); nothing
/// when `from >= to`.
void push_token_events(cst::EventList &events, std::uint64_t from, std::uint64_t to);

} // namespace orvex::parser::lexer
