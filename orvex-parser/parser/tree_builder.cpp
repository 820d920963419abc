// The R parser's replay: `cst::build_tree` instantiated once over the lexer
// tokens, and the rare half of the token source, Rd macro tokens, which
// expand into subtrees.
#include "orvex-parser/parser/tree_builder.hpp"

#include "orvex-parser/parser/roxygen/rd_macro.hpp"

namespace orvex::parser::tree_builder {

cst::TreeSize LexTokens::rd_macro_size(const lexer::LexToken &token) {
  const auto size = roxygen::rd_macro::count_rd_macro(token.text());
  return {size.n_tokens, size.n_nodes};
}

void LexTokens::add_rd_macro(cst::TreeBuilder &builder, const lexer::LexToken &token) {
  roxygen::rd_macro::build_rd_macro(builder, token.text(), token.start);
}

std::shared_ptr<const cst::SyntaxTree> build_tree(SharedText source, const lexer::TokenList &tokens,
                                                  std::span<const cst::TreeEvent> events) {
  return cst::build_tree(std::move(source), LexTokens{tokens}, events);
}

} // namespace orvex::parser::tree_builder
