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

/// Function name (byte order) to its promises, for the functions of a
/// package that have parameters.
using FunctionPromiseMap = std::map<std::string, FunctionPromises, std::less<>>;

/// One package's function promises, shared by reference counting and never
/// mutated. Never null.
using SharedFunctionPromises = std::shared_ptr<const FunctionPromiseMap>;

/// The promises of every name a file directly in the package's `R/`
/// directory assigns at top level: the functions with parameters in
/// `functions`, the other names (no function, no parameters, or a function
/// defined more than once) in `other_names`, which have no parameters. The
/// two hold no name in common. `functions` is often the object another
/// value holds too: an edit that adds a name that is no function leaves it
/// as it was.
struct PackagePromises {
  /// Never null.
  SharedFunctionPromises functions = std::make_shared<const FunctionPromiseMap>();
  NameSet other_names;

  /// The promises of `name`: its entry in `functions`, one without
  /// parameters for a name of `other_names`, null for a name the package
  /// does not assign.
  [[nodiscard]] const FunctionPromises *find(std::string_view name) const;
  /// True when the package assigns no name.
  [[nodiscard]] bool empty() const { return functions->empty() && other_names.empty(); }
  /// `functions` by identity first, then by contents.
  friend bool operator==(const PackagePromises &, const PackagePromises &);
};

/// One package's promises, shared by reference counting and never mutated.
/// Never null.
using SharedPackagePromises = std::shared_ptr<const PackagePromises>;

/// The names one file assigns at top level, split by their promise seeds:
/// those whose seed is empty (no function with parameters) and the others,
/// each sorted byte by byte: the value of the query `file_promise_names`,
/// which an edit inside a function's body mostly leaves as it was.
struct PromiseNames {
  std::vector<std::string> empty;
  std::vector<std::string> functions;
  friend bool operator==(const PromiseNames &, const PromiseNames &) = default;
};

/// One file's names, shared and never mutated. Never null.
using SharedPromiseNames = std::shared_ptr<const PromiseNames>;

/// What a package's promises were computed from: its files and their names,
/// in path order, and the propagation they were checked against. A later
/// value starts from it and reads again only the names of the files whose
/// names object changed.
struct PackagePromiseParts {
  std::vector<incremental::SourceFile> files;
  std::vector<SharedPromiseNames> names;
  SharedFunctionPromises functions;
  /// The propagation was run afresh: some name's last seed is empty where
  /// the propagation has a function.
  bool replaced = false;
};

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
  /// What each package's entry was computed from, by the same roots; not
  /// compared.
  std::map<Path, PackagePromiseParts> parts_by_root = {};
  /// The same roots in the same order, each holding the same shared object
  /// or an equal one.
  friend bool operator==(const PackagePromiseIndex &, const PackagePromiseIndex &);
};

/// The function promises of every package of `PackagePromiseIndex`, each
/// propagated over the seeds with parameters alone: the value of the query
/// `package_function_promises`.
struct FunctionPromiseIndex {
  std::map<Path, SharedFunctionPromises> by_root;
  /// The same roots in the same order, each holding the same shared object
  /// or an equal one.
  friend bool operator==(const FunctionPromiseIndex &, const FunctionPromiseIndex &);
};

/// The files directly in `<root>/R` of every package with at least one, the
/// package's code: package root to its files in path order, so that a later
/// file's definition of a name replaces an earlier one's. The value of the
/// query `package_code_files`, which an edit of a file's text leaves as it
/// was.
using PackageCodeFiles = std::map<Path, std::vector<incremental::SourceFile>>;

} // namespace orvex::project_graph
