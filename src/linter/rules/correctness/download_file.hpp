// `download-file`: a `download.file()` call whose transfer mode is not
// portable.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports a call of base R's `download.file()` that leaves `mode` to its
/// text-mode default, passes the text mode `"w"` or `"a"`, or passes a
/// `mode` that `method = "curl"` or `"wget"` ignores. Arguments are matched
/// to the formals as R matches them. A call with an empty argument, or whose
/// `mode` or `method` is not a plain string literal, is not judged. No fix.
class DownloadFileRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_download_file_rule();

} // namespace orvex::linter::rules::correctness
