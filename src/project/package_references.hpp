// The packages one R file reaches: through `pkg::name` and `pkg:::name`,
// through `library()`, `require()`, `requireNamespace()` and
// `loadNamespace()` (all four read from the semantic model), through the
// roxygen import tags, and, for "methods", through the S4 definition calls.
// The packages a file merely names in string literals are kept apart, so the
// dependency checks can tell "used" from "mentioned".
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "orvex-parser/cst/tree.hpp"
#include "src/semantic/model.hpp"
#include "src/semantic/package_names.hpp"

namespace orvex::project::deps {

using semantic::is_valid_package_name;

/// The package facts of one file. The sets are ordered by bytes.
struct PackageReferences {
  /// The packages of the model's `used_packages` and `attached_packages`.
  std::set<std::string> code_refs;
  /// The packages named by `@import`, `@importFrom`, `@importClassesFrom`,
  /// `@importMethodsFrom`, `@rawNamespace` and `@depends`.
  std::set<std::string> roxygen_imports;
  /// The text of every quoted string literal that is a valid package name.
  std::set<std::string> string_mentions;
  /// True when the file calls `setClass`, `setMethod`, `setGeneric`,
  /// `setRefClass` or `setValidity`, which need the package "methods".
  bool uses_methods = false;

  friend bool operator==(const PackageReferences &, const PackageReferences &) = default;
};

/// The references of the file whose tree is `root` and whose model is
/// `model`. Never fails; an empty or broken file gives what it can (three
/// empty sets and false for an empty one).
///
/// Roxygen tags are matched by name, case-sensitively (`@ImportFrom` is no
/// import tag). The words of a tag are its argument and its first text token
/// joined by a space, cut at white space and at `"`, `'`, `(`, `)` and `,`.
/// `@importFrom`, `@importClassesFrom` and `@importMethodsFrom` take their
/// first valid word (`@importFrom "rlang" abort` gives rlang); the other three
/// take every valid word, so `@rawNamespace import(data.table)` gives both
/// import and data.table. A call counts for "methods" by its callee name,
/// so `methods::setClass()` and `"setGeneric"()` do, `setOldClass()` not.
/// A string counts when, its quotes dropped, it is a package name: `"dplyr"`
/// does, `"my package"`, `"x"`, raw strings and escapes do not.
PackageReferences collect_package_references(cst::CstNode root,
                                             const semantic::SemanticModel &model);

} // namespace orvex::project::deps
