// `unused-binding`: an ordinary assignment whose value nothing reads.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports each `<-`, `=` or `->` binding that no read of the file reaches.
/// Parameters, `for` variables, super-assignments and names beginning with
/// `.` are never reported; nor is a dotted name bound to a function (an S3
/// method), nor a file-scope name the project reads or exports elsewhere.
/// A statement of its own gets an unsafe fix that deletes it.
class UnusedBindingRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_unused_binding_rule();

} // namespace orvex::linter::rules::correctness
