// The facts of one R file that the file-level queries compute themselves,
// each a pure function of the file's name model (and, for the definition
// kinds, its tree; for the attached packages, its path): the names the file
// defines at file scope, the names it reads from outside, the names it reads
// through `pkg::name`, the names its template strings use, and the packages
// it attaches.
//
// No value carries a text position, so an edit inside a function body
// usually leaves every one of them equal to the previous one. The name sets
// are built from one sorted, de-duplicated list of views into the model,
// each distinct name copied once and inserted at the end of the set.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/incremental/file_values.hpp"
#include "src/semantic/model.hpp"

namespace orvex::incremental {

/// The names the file binds at file scope: assignments, super-assignments
/// and the other file-scope bindings, but no parameter and no `for`
/// variable. A name assigned only inside a function body is not one.
/// Empty (never null) for a file without bindings.
SharedNameSet file_exports(const semantic::SemanticModel &model);

/// The names the file reads that no scope on the read's scope chain binds,
/// wherever the binding stands: `y` read on line 1 and assigned at file
/// scope on line 5 is not free, while a name read in one function and
/// assigned only in another is. Names read only after `::` are not reads.
SharedNameSet file_free_reads(const semantic::SemanticModel &model);

/// The names that stand after `::` or `:::`, without their package:
/// `dplyr::filter(df)` gives `filter`.
SharedNameSet file_qualified_reads(const semantic::SemanticModel &model);

/// The names used inside glue or cli template strings, and the names looked
/// up by their text (`do.call("f")`, `\Sexpr{f()}`), that reach no
/// binding, and, spelt by `semantic::called_name`, the names of calls that
/// pass over local bindings which may not be functions (`function(path)
/// path(...)` may call the package's function `path`, as `path()`). Such
/// uses are no reads, so a name is also free only when the file reads it
/// plainly too.
SharedNameSet file_use_only_reads(const semantic::SemanticModel &model);

/// The names of `file_exports`, each with the kind of its definitions: a
/// name is `Function` as soon as one of its file-scope bindings assigns a
/// function expression, wherever it stands, and `Value` otherwise. The kind
/// comes from the nearest assignment around the bound name, so in
/// `h <- k <- function() 1` `k` is `Function` and `h` (whose value is
/// another assignment) is `Value`; a binding that no assignment encloses
/// (a dataset named in `data()`) is `Value`. `root` is the root of the tree
/// the model was built from.
DefSites file_def_sites(const semantic::SemanticModel &model, cst::CstNode root);

/// The packages a file's location implies are attached when it runs: a
/// file in a directory `testthat` whose parent is named `tests`
/// (`tests/testthat/test-a.R`, components compared exactly) implies
/// "testthat"; any other path, `tests/testthat/helpers/a.R` and
/// `testthat/a.R` among them, implies none.
std::span<const std::string_view> is_testthat_path(const Path &path);

/// The packages the file attaches: every package named by a file-scope
/// `library()` or `require()` call, plus those its path implies
/// (`is_testthat_path`); a file without a path adds none.
NameSet loaded_names(const semantic::SemanticModel &model, const std::optional<Path> &path);

} // namespace orvex::incremental
