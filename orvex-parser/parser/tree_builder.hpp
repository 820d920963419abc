// The R parser's token source: a lexer token becomes one tree token of the
// mapped kind, or, for an Rd macro in a roxygen line, the macro's whole
// subtree. The parser adds its tokens to the builder through it, and so do
// the replays of events over lexer tokens (a roxygen block, `build_tree`),
// where a `Token` event names a lexer token. A replay moves no trivia: every
// token lands exactly where its event stands relative to the `Enter` and
// `Leave` events around it. Forward links are described in `cst/event.hpp`.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/parser/lexer.hpp"

namespace orvex::parser::tree_builder {

/// The tree kind of a lexer kind in the byte that the tree keeps: every
/// kind a lexer token maps to fits in one, as checked here.
constexpr bool all_fit_in_a_byte() {
  for (const cst::CstKind kind : lexer::detail::kSyntaxKinds) {
    if (cst::to_raw(kind) > cst::SyntaxTree::kMaxRawKind) {
      return false;
    }
  }
  return cst::to_raw(cst::CstKind::ERROR) <= cst::SyntaxTree::kMaxRawKind;
}
static_assert(all_fit_in_a_byte());
namespace detail {
// The tree kind of every byte a lexer kind may hold: one load, with no test
// of the range.
inline constexpr std::array<std::uint8_t, 256> kByteKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (std::size_t k = 0; k != kinds.size(); ++k) {
    kinds[k] = static_cast<std::uint8_t>(
        lexer::lexer_kind_to_syntax(static_cast<lexer::LexKind>(static_cast<std::uint8_t>(k))));
  }
  return kinds;
}();
} // namespace detail
[[nodiscard]] constexpr std::uint8_t byte_kind(lexer::LexKind kind) noexcept {
  return detail::kByteKinds[static_cast<std::uint8_t>(kind)];
}

/// The lexer's tokens as a `cst::TokenSource`.
struct LexTokens {
  const lexer::TokenList &tokens;

  [[nodiscard]] std::size_t size() const noexcept { return tokens.size(); }
  /// One token, or the tokens and nodes of an Rd macro's subtree: roxygen
  /// blocks split tokens and expand macros, so the lexer's count is not the
  /// tree's.
  [[nodiscard]] cst::TreeSize size_of(std::size_t index) const {
    return tokens.kind(index) == lexer::LexKind::RoxygenRdMacro ? rd_macro_size(tokens[index])
                                                                : cst::TreeSize{1, 0};
  }
  /// Inline: it runs once per token of every parse.
  [[gnu::always_inline]] void add(cst::TreeBuilder &builder, std::size_t index) const {
    const lexer::LexToken token = tokens[index];
    if (token.kind == lexer::LexKind::RoxygenRdMacro) [[unlikely]] {
      add_rd_macro(builder, token);
      return;
    }
    builder.byte_kind_token(byte_kind(token.kind), static_cast<std::uint32_t>(token.start),
                            static_cast<std::uint32_t>(token.end()));
  }

private:
  static cst::TreeSize rd_macro_size(const lexer::LexToken &token);
  static void add_rd_macro(cst::TreeBuilder &builder, const lexer::LexToken &token);
};

/// Builds the tree of `source` from its lexer tokens and the parser's events
/// and returns it; its root is a `ROOT` node. `cst::build_tree` over
/// `LexTokens`, with the same `InvariantError`s.
std::shared_ptr<const cst::SyntaxTree> build_tree(SharedText source, const lexer::TokenList &tokens,
                                                  std::span<const cst::TreeEvent> events);

} // namespace orvex::parser::tree_builder
