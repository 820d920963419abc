// The calls a parameter rename must follow: the named arguments of every
// call of the function (and of every `do.call` of it with a literal
// `list(...)`), and the refusals where a call's arguments cannot be told or
// would be matched differently afterwards.
//
// R matches a call's arguments to the formals in three passes: exact names
// first (every formal), then unique prefixes (only formals before `...`),
// then position. So renaming `quote` to `verbose` in
// `brackify <- function(x, quote = FALSE, value)` edits
// `brackify(x, quote = TRUE)` to `brackify(x, verbose = TRUE)`, and refuses
// where a call would change meaning: `brackify(x, quo = TRUE)` (a prefix of
// `quote` but not of `verbose`), `brackify(x, v = 1)` (which matches `value`
// now and would match two formals after), `brackify(x, ...)` (names
// forwarded that cannot be seen), or `lapply(xs, brackify)` (a call made
// elsewhere).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/ide/rename.hpp"
#include "src/ide/symbol_at.hpp"
#include "src/semantic/model.hpp"

namespace orvex::ide {

/// The scope of the first binding of `name` on the chain from `scope`: the
/// one a read of `name` there reaches. None when no scope of the chain
/// binds it.
std::optional<semantic::ScopeId> binding_scope(const semantic::SemanticModel &model,
                                               semantic::ScopeId scope, std::string_view name);

/// The S3 generic a function named like a method (`print.brackets`) may
/// belong to: the longest part of its name before a full stop that names a
/// function of R's default packages or one the workspace defines. Dispatch
/// finds such a function by its name.
std::optional<std::string> s3_generic_of(IncrementalDb &snapshot, SourceFile own,
                                         const semantic::SemanticModel &model,
                                         std::string_view name);

/// The edits of the named arguments that name `parameter` (a `Parameter`
/// symbol of `own`) in the calls of its function, in every file of the
/// workspace that calls it; empty when no call names it. A refusal when a
/// call of the function cannot be seen whole, when a call's arguments would
/// be matched differently after the rename, or when the function is reached
/// in ways that pass names the rename cannot follow (S3 dispatch, its own
/// `match.call()`, a value handed to another function). With the old name
/// as `new_name` only the refusals that no new name escapes remain.
std::variant<std::vector<RenameEdit>, RenameRefusal>
parameter_argument_edits(IncrementalDb &snapshot, SourceFile own, const Symbol &parameter,
                         std::string_view new_name);

} // namespace orvex::ide
