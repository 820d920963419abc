// What a Safe fix assumes, checked once for every rule: that the code it
// rewrites is evaluated here, as code, and once; that the functions it
// removes or introduces are R's own; that nothing quotes its text. A fix
// whose assumptions cannot be established from the file and its project
// becomes Unsafe: the finding and the edit stay, to be applied by someone
// who knows the code.
#pragma once

#include <functional>

#include "orvex-parser/cst/tree.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/linter/expression_findings.hpp"
#include "src/linter/project_context.hpp"

namespace orvex::semantic {
class SemanticModel;
class PackageProvider;
} // namespace orvex::semantic

namespace orvex::linter {

/// What the checks read: the file's tree and model, the packages, the
/// project around the file; and the file's memo, if any, which keeps what
/// they read from each top-level expression's code for the next lint.
struct FixSurroundings {
  cst::CstNode root;
  const semantic::SemanticModel &model;
  const semantic::PackageProvider &provider;
  const ProjectContext &project;
  const ExpressionReuse *reuse = nullptr;
};

/// Withholds every fix (the finding stays) that rewrites quoted code or a
/// formula, whose text is a value; that lies inside a function the file
/// reads as text (given to `body`, `formals`, `args`, `deparse`,
/// `deparse1`, `dput`, `print`, `str`, `capture.output`, `srcref` or
/// `getSrcref`, printed as a bare-name statement, or returned by a call
/// whose value one of those reads); that rewrites the call on the right of
/// a pipe itself (its callee or its parentheses), which the pipe gives its
/// left side as first argument; or that introduces
/// a call of `name` into a function bound to `name.something`, where it
/// would dispatch back to that method.
///
/// Makes Unsafe every Safe fix of `findings` that
/// - stands in code that is data or evaluated elsewhere: quoted code and
///   formulas (the quoting calls are `ast::quoting_call_kind`'s, `alist`
///   among them); the arguments of `evalq`, of `local` given an
///   environment; the names given to `rm`/`remove`; the arguments of
///   `stopifnot` and of testthat's `expect_*`, whose messages quote the
///   code (the left side of `|>` is the first argument of the call on its
///   right); the arguments whose text a function keeps: every argument of
///   those that keep their call (`lm`, `glm`, `density`, ...), the data
///   arguments (unnamed, or named `x` or `y`) of those that name a column,
///   a label or a message by them (`data.frame`, `cbind`, `table`,
///   `t.test`, `hist`, `as.Date`, ...), the
///   package given to `library` and `require`, and the calls of a file's
///   function that hands its `...` to one of them; the methods of a
///   reference class or an R6 class, which read
///   fields by their bare names; the arguments of every call of a function
///   that may capture them: a name bound to a value that mentions, as an
///   identifier or a string, `substitute`, `match.call`, `match.arg`,
///   `sys.call`, `sys.calls`, `sys.function`, rlang's `enquo` and kin, or
///   another such name (aliases, helpers that read their caller's call,
///   functions that forward `...` to one), and where the package reads one
///   of them, its functions defined in other files; every function of the
///   file where it passes a text reader as a value or gives `body` a
///   function it does not define;
/// - removes or introduces a function, an operator, a keyword or `T`/`F`
///   that may not be R's own: bound by the file, by its package or by a
///   file it sources, exported by a package that the file or its NAMESPACE
///   attaches (or one of unknown exports), assigned as a field of what may
///   be an environment (`e$T <- 0`), given an S4 method or generic
///   (`setMethod("levels", ...)`), in a file or package that binds names
///   dynamically (any mention of `load`, `attach`, `sys.source`,
///   `list2env`, `as.environment`, `eval`, `evalq`, `assign`,
///   `delayedAssign`, `makeActiveBinding`, `assignInNamespace`, `trace`,
///   rlang's `env_bind` and `env_poke`, the S4 definers, but a direct
///   `assign("x", ...)`-like call of a literal name; `do.call` of an
///   assignment; `environment(f) <- e`, `formals(f) <- v`, `body(f) <- b`)
///   or sources files it cannot follow, or inside data-masked code (where
///   data.table is attached, within the brackets of any `x[...]`);
/// - writes a `!` right after another one (`!!` is injection in
///   quasiquoted code).
void downgrade_uncertain_fixes(const FixSurroundings &surroundings, Diagnostics &findings);

/// `downgrade_uncertain_fixes` in two steps: what its checks read of the
/// whole file is worked out now (no finding changes it, so this may run
/// beside the rules), and the function returned checks the findings with
/// it, once. `surroundings` must outlive that function.
std::function<void(Diagnostics &)>
prepare_uncertain_fix_checks(const FixSurroundings &surroundings);

} // namespace orvex::linter
