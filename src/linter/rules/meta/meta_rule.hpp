// What the rules over a file's suppression directives share: their fixed
// metadata (category meta, Warning, no syntax kinds) and the words of the
// directive grammar that their messages quote.
#pragma once

#include <string_view>
#include <vector>

#include "src/linter/rule.hpp"
#include "src/linter/suppression/suppressions.hpp"

namespace orvex::linter::rules::meta {

/// A meta rule's metadata; the check operations are the rule's own.
class MetaRule : public Rule {
public:
  struct Metadata {
    std::string_view id;
    bool default_enabled = true;
    std::string_view description;
    std::vector<RuleExample> examples;
  };

  explicit MetaRule(Metadata metadata) : metadata_(std::move(metadata)) {}

  [[nodiscard]] std::string_view id() const noexcept final { return metadata_.id; }
  [[nodiscard]] Severity severity() const noexcept final { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept final { return metadata_.default_enabled; }
  [[nodiscard]] std::string_view description() const noexcept final {
    return metadata_.description;
  }
  [[nodiscard]] std::vector<RuleExample> examples() const final { return metadata_.examples; }

private:
  Metadata metadata_;
};

/// "orvex", "orvex-format" or "orvex-lint".
std::string_view prefix_of(suppression::DirectiveScope scope) noexcept;

/// "skip", "off", "on" or "skip-file".
std::string_view verb_of(suppression::DirectiveAction action) noexcept;

} // namespace orvex::linter::rules::meta
