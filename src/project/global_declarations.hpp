// The names a file declares with `utils::globalVariables()`, as R CMD check
// takes them: such a name is defined for every file of the package, so no
// code of it is judged to read an undefined variable.
//
// Only what the text spells is read: `globalVariables(c("a", "b"))`, also
// under a guard such as `if (getRversion() >= "2.15.1")` and inside a
// function. A declaration whose names are computed
// (`globalVariables(names(shortcuts))`), or a call of a function known to
// declare names on its caller's behalf (rex's `register_shortcuts()`),
// declares names that cannot be known here: the file then marks its
// package's globals as open.
//
// A name that `assign()`, `delayedAssign()` or `makeActiveBinding()` spells
// by a string literal, given an environment to bind in, counts too: such a
// call anywhere in the package (most often in `.onLoad()`) makes the
// variable where the code chooses, the namespace among them. So does the
// target of rlang's delayed binding `name %<~% value` (at a file's top level
// it binds in the namespace, most often inside `on_load()`), and the string
// a load-time wrapper of `assign()` called at a file's top level spells
// (`onload_assign("name", ...)`). A name computed by `paste0()` from a
// leading string literal (`assign(paste0("get_", pkg, "_option_", x), f,
// env)`, also through a variable the function binds so) is known as a
// pattern: its literal parts, with any text of one character or more for
// each computed part. Quoted code and formulas declare nothing.
//
// Beside the declarations, a file records what makes the names of other
// code of its package unknowable: the routines it passes to `.Call()` and
// its kin (bound by a registering `useDynLib` when the package's sources
// cannot be read), and whether it replaces a function's environment
// (`environment(f) <- env`).
#pragma once

#include "orvex-parser/cst/tree.hpp"
#include "src/project/sorted_names.hpp"

namespace orvex::project::globals {

struct GlobalDeclarations {
  /// The names spelled by string literals, each once.
  SortedNames names;
  /// The patterns of names bound by a computed name (`kAnyText` marks the
  /// computed parts; see `matches_name_pattern`).
  SortedNames patterns;
  /// The routine names (plain identifiers) given to `.Call()` and its kin.
  SortedNames native_calls;
  /// Some declaration names what cannot be read from the text.
  bool open = false;
  /// The file replaces the environment of some function.
  bool reassigns_environment = false;
  friend bool operator==(const GlobalDeclarations &, const GlobalDeclarations &) = default;
  /// Equality looks at every field, and most files declare nothing: the
  /// query keeps one object for them.
  static constexpr bool kInterchangeableWhenEqual = true;
};

/// Stands in a name pattern for a computed part of the name: no R name
/// holds this control character.
inline constexpr char kAnyText = '\x1f';

/// Whether `name` is one that `pattern` may be: the pattern's literal parts
/// in order, each `kAnyText` matched by one character or more.
bool matches_name_pattern(std::string_view name, std::string_view pattern);

/// The declarations of the file whose tree `root` is. Pure; never fails.
GlobalDeclarations collect_global_declarations(cst::CstNode root);

} // namespace orvex::project::globals
