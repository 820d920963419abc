// The names visible at an offset of one file, for completion: the
// bindings of the scopes around the offset, the top-level names that other
// files of the project make visible, and the packages on the file's search
// path (by name only; what a package exports is the package index's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/ide/symbol_at.hpp"
#include "src/semantic/model.hpp"

namespace orvex::ide {

/// A name one of the enclosing scopes binds.
struct VisibleBinding {
  std::string name;
  /// The kind of its first binding in that scope.
  semantic::BindingKind kind = semantic::BindingKind::Assignment;
  semantic::ScopeId scope = 0;
  /// That first binding.
  semantic::BindingId binding = 0;
  friend bool operator==(const VisibleBinding &, const VisibleBinding &) = default;
};

/// Each name appears once, in the first list that holds it: an inner
/// binding hides an outer one of the same name, and the file's own names
/// hide the project's.
struct VisibleNames {
  /// The bindings of the function scopes around the offset, innermost
  /// scope first, each scope's in binding order. A binding counts wherever
  /// it stands in its scope, after the offset too.
  std::vector<VisibleBinding> locals;
  /// The file scope's bindings, in binding order.
  std::vector<VisibleBinding> file_names;
  /// The top-level names defined in other files that the file sees (its
  /// package's files and imports, the files its `source()` calls reach),
  /// byte order.
  std::vector<std::string> project_names;
  /// The packages attached to the file (its own `library()` calls, its
  /// package's imports and `Depends`), byte order; R's default packages are
  /// not listed.
  std::vector<std::string> packages;
  friend bool operator==(const VisibleNames &, const VisibleNames &) = default;
};

/// The scopes around `offset`, innermost first, the file scope last. The
/// innermost is the smallest scope whose range holds the offset (both ends
/// included; the first of equal ones), else the file scope.
std::vector<semantic::ScopeId> enclosing_scopes(const semantic::SemanticModel &model,
                                                std::uint32_t offset);

/// The names visible at `offset` of `file`.
VisibleNames visible_names(IncrementalDb &snapshot, SourceFile file, std::uint32_t offset);

} // namespace orvex::ide
