// The metadata part of a rule, for rules whose id, default state,
// description and examples are fixed values: the rule passes them in and
// implements only its checks. Every such rule reports with Warning.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules {

template <typename Interface> class RuleWithMetadata : public Interface {
public:
  struct Metadata {
    std::string_view id;
    bool default_enabled = true;
    std::string_view description;
    std::vector<RuleExample> examples;
  };

  explicit RuleWithMetadata(Metadata metadata) : metadata_(std::move(metadata)) {}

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

} // namespace orvex::linter::rules
