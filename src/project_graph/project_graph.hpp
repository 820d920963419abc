// The project scope as a query, and what it makes visible to one file.
//
// `project_graph` hands the facts of every project file and three tables of
// the packages to `build_project_scope`, which builds the package-level
// sets once per package. It is not compared: a recomputed scope always
// counts as changed. `visible_symbols` has the scope build one file's views
// (the first read does the work) and copies them into a small value that
// is compared, so a change of the scope that does not touch a file's
// visibility stops there and the analyses of that file stay valid, and
// only the files whose visibility is asked for pay for their views.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/incremental/database.hpp"
#include "src/project/scope.hpp"

namespace orvex::project_graph {

using incremental::IncrementalDb;
using incremental::SourceFile;
using project::scope::ProjectScope;
using project::scope::SharedNames;

/// Three name sets: a name is in the group when it is in `shared` or in
/// `own` and not in `excluded`.
struct NameGroup {
  /// Held by many files' groups (one object per package); never null.
  project::scope::SharedNames shared;
  project::SortedNames own;
  project::SortedNames excluded;

  /// True when `name`, compared unchanged, is in `shared` or `own` and not
  /// in `excluded`. A null `shared` counts as empty.
  [[nodiscard]] bool contains(std::string_view name) const;
  /// The same for `name` as written or in its other spelling: a name with
  /// enclosing backticks without them, any other with them. A read
  /// `` x %>% f() `` names "`%>%`", which `importFrom(magrittr, "%>%")` gives
  /// as "%>%"; `` `f` <- 1 `` defines "`f`", which the read `f` names.
  [[nodiscard]] bool contains_any_spelling(std::string_view name) const;
  /// `shared` compares by identity first, then by contents.
  friend bool operator==(const NameGroup &, const NameGroup &);
};

/// What the project makes visible to one file.
struct Visibility {
  /// The package's names (`shared`), the names of the files the file's
  /// `source()` chains reach (`own`) and the file's own names that its
  /// package does not import (`excluded`).
  NameGroup visible_names;
  /// The names read around the file: by its package (`shared`), by the
  /// files that source it (`own`), and its reads that no other file of the
  /// package or sourcing file reads (`excluded`).
  NameGroup second_names;
  /// The names the package's NAMESPACE exports.
  project::scope::SharedNames package_exports;
  /// The S3 methods the package's NAMESPACE registers.
  project::scope::SharedNames package_s3_methods;
  /// The packages the package's NAMESPACE imports whole.
  project::scope::SharedNames attached;
  /// Some `source()` chain from the file meets an edge without a resolved
  /// target, or one to a file outside the project.
  bool incomplete = false;
  /// The file's package declares globals with `globalVariables()` whose
  /// names cannot be read, so any name may be one of them.
  bool globals_open = false;
  /// The file's package replaces the environment of some function
  /// (`environment(f) <- env`): a function it stores for that may find its
  /// free names in the new environment.
  bool environments_reassigned = false;
  /// Shared sets compare by identity first, then by contents.
  friend bool operator==(const Visibility &, const Visibility &);
  /// Equality looks at every field, and the files of one package, or of
  /// none, mostly see the same: the query keeps one object for them.
  static constexpr bool kInterchangeableWhenEqual = true;
};

/// The packages a package file's code sees besides its own definitions and
/// R's default packages: the names its NAMESPACE imports one by one, and
/// the packages it imports whole or its DESCRIPTION's `Depends` attaches.
/// Empty outside packages.
struct PackageImports {
  /// Each `importFrom` name to its package.
  std::map<std::string, std::string, std::less<>> names;
  /// The `import` packages, byte by byte, then the `Depends` ones not
  /// among them; each once.
  std::vector<std::string> packages;
  friend bool operator==(const PackageImports &, const PackageImports &) = default;
};
/// One package's `PackageImports`, shared by every file of the package.
using SharedPackageImports = std::shared_ptr<const PackageImports>;

/// A package root as a query key: an id the database interns per root
/// path (`package_root_key`), the same for every file of the package.
struct PackageRoot {
  std::uint32_t id = 0;
  [[nodiscard]] std::uint32_t index() const noexcept { return id; }
  static PackageRoot from_index(std::uint32_t index) noexcept { return PackageRoot{index}; }
  friend auto operator<=>(const PackageRoot &, const PackageRoot &) = default;
};

/// The key of the package root `root` (a root of the package records).
PackageRoot package_root_key(IncrementalDb &db, const Path &root);
/// The root path of a key `package_root_key` returned.
const Path &package_root_path(IncrementalDb &db, PackageRoot root);

} // namespace orvex::project_graph
