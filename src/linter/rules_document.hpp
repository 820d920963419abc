// The rules document (docs/rules.md): every rule's id, category, default
// state, fixes, description and examples, written from the rules' metadata.
#pragma once

#include <span>
#include <string>

#include "src/linter/rule.hpp"

namespace orvex::linter {

/// The Markdown document of `rules`, taken in order and headed by category
/// each time the category changes: a short guide to choosing rules on the
/// command line, then one section a rule.
std::string render_rules_markdown(std::span<const AnyRule> rules);

/// The document of every rule of the registry.
std::string render_rules_markdown();

} // namespace orvex::linter
