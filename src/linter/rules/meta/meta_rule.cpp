/*
 * Forwards a directive's scope and action to the parser library, so messages quote the same words
 * as the grammar.
 */
#include "src/linter/rules/meta/meta_rule.hpp"

#include "orvex-parser/directive.hpp"

namespace orvex::linter::rules::meta {

std::string_view prefix_of(suppression::DirectiveScope scope) noexcept {
  return directive::scope_prefix(scope);
}

std::string_view verb_of(suppression::DirectiveAction action) noexcept {
  return directive::action_word(action);
}

} // namespace orvex::linter::rules::meta
