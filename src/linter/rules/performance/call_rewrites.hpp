// The call-rewrite rules: six exact call shapes for which base R has a
// direct function, each reported and rewritten to that function.
//
//   which-grepl    which(grepl(p, x))                -> grep(p, x)
//   rep-len        rep(x, length.out = n)            -> rep_len(x, n)
//   list2df        do.call(cbind.data.frame, x)      -> list2DF(x)
//   length-levels  length(levels(x))                 -> nlevels(x)
//   matrix-apply   apply(x, 1, sum)                  -> rowSums(x)
//   system-file    system.file(file.path(a, b), package = p)
//                                                    -> system.file(a, b, package = p)
//
// Every rule reports through `push_rewrite_finding`, which words the finding
// after the rule's label and withholds the fix when the rewrite would drop a
// comment. Each replacement is a call standing where a call stood, and every
// text it carries over stands as an argument again, so no rewrite ever needs
// parentheses.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/linter/rule.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::performance {

/// Appends one finding of `rule_id` over `call`: the body, suggestion and
/// fix description name `label`, and the fix replaces the whole call with
/// `replacement`, Safe when `safe` holds, else Unsafe. `kept` are the ranges
/// of the source text the replacement carries over; a comment inside `call`
/// that lies within none of them withholds the fix (the finding stays).
void push_rewrite_finding(std::string_view rule_id, cst::CstNode call, std::string replacement,
                          std::string_view label, std::span<const cst::TextSpan> kept, bool safe,
                          Diagnostics &out);

/// The arguments of `call` that have a value, in source order: the empty
/// argument after the last comma of `f(a, )` and a name with nothing after
/// its `=` are left out.
std::vector<matchers::CallArgument> valued_arguments(cst::CstNode call);

/// True when `value` is an `IDENT` token spelling exactly `name` that means
/// the default packages' function of that name (not a local binding).
bool is_default_ident_argument(cst::CstElement value, std::string_view name,
                               const RuleContext &context);

/// The shared shape of the six rules: performance, enabled, Warning, one
/// example, subscribed to `CALL_EXPR`.
class CallRewriteRule : public Rule {
public:
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const override {
    return {cst::CstKind::CALL_EXPR};
  }
};

/// `which(grepl(pattern, x))`, rewritten to `grep(pattern, x)` (Safe). The
/// fix is withheld when `grepl`'s arguments would bind to other parameters
/// of `grep` (a fifth positional argument, a `...`, an abbreviated name).
class WhichGreplRule final : public CallRewriteRule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

/// `rep(x, length.out = n)` exactly, rewritten to `rep_len(x, n)`. Unsafe:
/// `rep_len` drops the attributes `rep` keeps (a factor becomes codes).
class RepLenRule final : public CallRewriteRule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

/// `do.call(cbind.data.frame, x)`, rewritten to `list2DF(x)` (Unsafe), when
/// the R floor is unknown or at least 4.0.
class List2DfRule final : public CallRewriteRule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  [[nodiscard]] ExampleCompat example_compat() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

/// `length(levels(x))`, rewritten to `nlevels(x)` (Safe).
class LengthLevelsRule final : public CallRewriteRule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

/// `apply(x, 1 or 2, sum or mean)`, with an optional `na.rm = `, rewritten
/// to `rowSums`, `colSums`, `rowMeans` or `colMeans` (Unsafe).
class MatrixApplyRule final : public CallRewriteRule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

/// `system.file(file.path(...), package = p)` and
/// `file.path(system.file(package = p), ...)`, flattened into one
/// `system.file(..., package = p)`. The first is Safe; the second Unsafe,
/// since `system.file` gives "" for a file that does not exist where
/// `file.path` builds its path anyway. An inner `file.path` with a named
/// argument (`fsep = "\\"`) is not flattened.
class SystemFileRule final : public CallRewriteRule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_which_grepl_rule();
std::unique_ptr<Rule> make_rep_len_rule();
std::unique_ptr<Rule> make_list2df_rule();
std::unique_ptr<Rule> make_length_levels_rule();
std::unique_ptr<Rule> make_matrix_apply_rule();
std::unique_ptr<Rule> make_system_file_rule();

} // namespace orvex::linter::rules::performance
