// Where R code is data: the calls that quote their arguments, formulas, and
// the functions of a file that capture the code of their arguments. R keeps
// such code as a parse tree that programs read (`e[[4]]`, `body(f)`,
// `deparse(e)`), so the linter does not read it as code that runs and the
// formatter keeps its tree exactly as written, braces included.
//
// Everything here reads the syntax tree alone: what a name means is taken
// from its spelling, never from what the name is bound to.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvex-parser/ast/elements.hpp"

namespace orvex::ast {

/// How a quoting function captures its argument.
enum class QuotingKind : std::uint8_t {
  Plain = 0,  // `quote`, `substitute`, `expression`, `alist`: nothing inside is evaluated
  Bquote = 1, // `bquote`: `.(x)` inside is evaluated and spliced in
  Rlang = 2,  // `quo`, `quos`, `expr`, `exprs`: `!!x` and `!!!x` are evaluated
};

/// The kind of quoting `name` does, or none when it is not a quoting
/// function. Names compare exactly: `Quote` and `enquo` are none.
std::optional<QuotingKind> quoting_call_kind(std::string_view name) noexcept;

/// The function name of a call: an identifier callee's text, or for
/// `pkg::f` the name after the operator; none for any other callee (a
/// string included).
std::optional<std::string_view> call_function_name(CstNode call) noexcept;

/// True for a formula: a binary or unary expression whose operator is `~`.
bool is_formula(CstNode node) noexcept;

/// True for the calls by which a function sees the code of its arguments
/// rather than their values: `substitute`, `match.call`, `sys.call` and
/// rlang's `enquo`, `enexpr`, `ensym` and their kin.
bool captures_arguments(std::string_view name) noexcept;

/// The names the file under `root` binds to functions that capture the code
/// of their arguments (`f <- function(x) substitute(x)`): a function whose
/// own body, outside the functions defined in it, calls one of
/// `captures_arguments`. Sorted and without duplicates; the views point into
/// the tree's source.
std::vector<std::string_view> argument_capturing_functions(CstNode root);

/// The quoted regions of one file: the argument list of a quoting call, a
/// formula, and the argument list of a call of one of the file's capturing
/// functions (by its plain name). A region holds all of its subtree.
class QuotedCode {
public:
  /// Only the regions every file has: quoting calls and formulas.
  QuotedCode() = default;
  /// Those and the calls of `capturing` (sorted, without duplicates).
  explicit QuotedCode(std::vector<std::string_view> capturing) noexcept
      : capturing_(std::move(capturing)) {}
  /// The regions of the file under `root`, its capturing functions included.
  static QuotedCode of_file(CstNode root) { return QuotedCode(argument_capturing_functions(root)); }

  /// True when `node` is the root of a quoted region.
  [[nodiscard]] bool opens_region(CstNode node) const noexcept;
  /// True when `element` lies in a quoted region: it or one of its
  /// ancestors opens one.
  [[nodiscard]] bool contains(CstElement element) const noexcept;

private:
  std::vector<std::string_view> capturing_;
};

} // namespace orvex::ast
