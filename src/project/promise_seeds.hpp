// Promise seeds: for every function a file defines at its top level, which
// parameters its body evaluates directly, which it hands on to another call
// and where, and which may stay unevaluated.
//
// R passes each argument as a promise that is evaluated only when the
// called function evaluates the parameter, so whether the names inside an
// argument must exist in the caller depends on the callee. The seed is
// deliberately cautious: a parameter is `forced` only when the body is one
// expression without braces that evaluates it outside every call argument
// (`function(x) x + 1`), and forwarded only when it stands, possibly inside
// arithmetic or parentheses, in one argument of one named call
// (`function(x, ...) g(x + 1, ...)`). Any read in a block, a branch, a loop,
// under `&&` or `||`, in non-standard code, in a nested function or call, or
// outside the body leaves it `uncertain`.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "src/semantic/model.hpp"

namespace orvex::project::promises {

/// A parameter passed on as one argument of a call in the body.
struct PromiseForward {
  /// The parameter of the defining function.
  std::string param;
  /// The called function's name without package (`pkg::g` gives `g`, a
  /// quoted callee loses its quotes).
  std::string callee;
  /// One entry per argument of that call: its name when written
  /// `name = value` (quotes removed), none otherwise.
  std::vector<std::optional<std::string>> arg_names;
  /// The 0-based index, among the call's arguments, of the one holding the
  /// parameter.
  std::uint32_t position = 0;

  /// Field by field; within `arg_names` an absent name sorts first.
  friend std::strong_ordering operator<=>(const PromiseForward &, const PromiseForward &) = default;
  friend bool operator==(const PromiseForward &, const PromiseForward &) = default;
};

/// What one top-level function does with its parameters. A parameter may be
/// in several sets at once. Empty for a name that is no function or is
/// defined as a function more than once.
struct FunctionPromiseSeed {
  /// Every formal parameter in order, as written, defaults left out.
  std::vector<std::string> params;
  /// Evaluated directly by the body.
  std::set<std::string> forced;
  /// May stay unevaluated, or its use cannot be followed (also: never read).
  std::set<std::string> uncertain;
  std::set<PromiseForward> forwards;
  /// Never read by the body (these are in `uncertain` too; `...` is never
  /// listed, as passing it on is no read). Nothing of such
  /// a parameter can be told from the body, so it never counts as left
  /// unevaluated on purpose.
  std::set<std::string> unread;

  /// True for the seed of a name that is no function, has no parameters or
  /// is defined as a function more than once: nothing to propagate.
  [[nodiscard]] bool empty() const { return *this == FunctionPromiseSeed{}; }

  friend bool operator==(const FunctionPromiseSeed &, const FunctionPromiseSeed &) = default;
};

/// Function names, ordered byte by byte, to their seeds.
using PromiseSeeds = std::map<std::string, FunctionPromiseSeed>;

/// The seeds of the file under `root`, whose model is `model`: one key for
/// every name assigned in the file scope, function or not. A function
/// assigned in top-level control flow (`if (ok) f <- function(x) x`) counts;
/// one assigned inside another function's body does not. A file without
/// assignments gives an empty map. Never fails, also not on trees with
/// syntax errors.
PromiseSeeds collect_promise_seeds(cst::CstNode root, const semantic::SemanticModel &model);

} // namespace orvex::project::promises
