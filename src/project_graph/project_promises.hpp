// Which parameters of each package function take their argument unforced.
//
// R passes every argument as a promise, evaluated only if the callee
// evaluates the parameter. A package function that may leave a parameter
// unevaluated (`h <- function(x) substitute(x)`), or that hands it on to
// another function of its package which does (`g <- function(y) h(y)`),
// takes that argument unforced, and the names written inside it are not
// read as variables of the caller. Starting from each function's own seed,
// the facts are propagated over the forwarding calls between the package's
// functions until nothing changes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_values.hpp"

namespace orvex::project_graph {

using incremental::IncrementalDb;
using incremental::NameSet;

/// What one top-level function does with the promises of its parameters.
struct FunctionPromises {
  /// The parameter names in declaration order, `...` included: what a
  /// call's arguments are matched against.
  std::vector<std::string> params;
  /// The parameters whose argument may stay unevaluated; a subset of
  /// `params`.
  NameSet unforced;

  /// True when `param` is one of `params` and not unforced: the callee
  /// evaluates the argument bound to it as a value in the caller.
  [[nodiscard]] bool evaluates(std::string_view param) const;

  friend bool operator==(const FunctionPromises &, const FunctionPromises &) = default;
};

/// Function name (byte order) to its promises, for every name a file
/// directly in the package's `R/` directory assigns at top level (a name
/// that is no function has no parameters).
using PackagePromises = std::map<std::string, FunctionPromises, std::less<>>;

/// One package's promises, shared by reference counting and never mutated.
/// Never null.
using SharedPackagePromises = std::shared_ptr<const PackagePromises>;

/// The promises of every package with at least one project file directly
/// in its `R/` directory, even when those files define no function: the
/// value of the query `project_promises`. Only the files directly in
/// `<root>/R` are read; when two of them define a function of one name,
/// the file whose path sorts later wins. A parameter is unforced exactly
/// when its function does not evaluate it directly, the function may leave
/// it unevaluated or forwards it at least once, and every forward binds, by
/// R's argument matching, to an unforced parameter of a function of the
/// same package. Throws `InvariantError` only on a broken invariant.
struct PackagePromiseIndex {
  /// Package root (path order, component by component) to its promises.
  std::map<Path, SharedPackagePromises> by_root;
  /// The same roots in the same order, each holding the same shared object
  /// or an equal one.
  friend bool operator==(const PackagePromiseIndex &, const PackagePromiseIndex &);
};

/// The files directly in `<root>/R` of every package with at least one, the
/// package's code: package root to its files in path order, so that a later
/// file's definition of a name replaces an earlier one's. The value of the
/// query `package_code_files`, which an edit of a file's text leaves as it
/// was.
using PackageCodeFiles = std::map<Path, std::vector<incremental::SourceFile>>;

} // namespace orvex::project_graph
