// Where the symbol under an offset is defined and where it occurs, in its
// own file and in the other files of the workspace.
//
// A binding of a function (a local, a loop variable, a formal argument) is
// answered from its file's model alone. A file-scope binding and a free
// name are followed into the other files through the project lookups: the
// files of the same package and the files `source()` ties to it. Names
// qualified by a package are never resolved in the project.
//
// Every answer names files by their `SourceFile`; a file the project
// indexes still name but the database no longer registers is left out.
// A cancelled snapshot stops these, like every query, with
// `incremental::Cancelled`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "src/ide/symbol_at.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::ide {

/// A span of a file of the database.
struct Location {
  SourceFile file;
  TextSpan span;
  friend bool operator==(const Location &, const Location &) = default;
};

/// The definitions of the symbol at `offset` of `file`. A binding: the one
/// binding it denotes, in `file`, even when other files define the name
/// too. A free name: every project definition of the name outside `file`
/// (its first file-scope binding in each defining file), in the order of
/// the project's definition index. Empty otherwise.
std::vector<Location> definition_of(IncrementalDb &snapshot, SourceFile file, std::uint32_t offset);
/// The same for a symbol already found in `file`.
std::vector<Location> definition_of(IncrementalDb &snapshot, SourceFile file, const Symbol &symbol);

struct Occurrence {
  SourceFile file;
  TextSpan span;
  /// A binding of the name rather than a read of it.
  bool definition = false;
  friend bool operator==(const Occurrence &, const Occurrence &) = default;
};

struct Occurrences {
  /// The symbol's own file first, then the other files in the order the
  /// lookups name them (the defining files by path, then the reading
  /// files); within a file by start offset. A span that is both a binding
  /// and a read is listed once, as a binding.
  std::vector<Occurrence> list;
  /// The project cannot tell for sure which definition the name's reads
  /// see: several definers in an incomplete package, readers tied to
  /// `source()`d files, several definitions visible to a free name, or a
  /// reading file whose reads could not be placed (all its free reads of
  /// the name are listed then). A rename should not go ahead.
  bool uncertain = false;
  friend bool operator==(const Occurrences &, const Occurrences &) = default;
};

/// Every occurrence of the symbol at `offset` of `file`. A binding of a
/// function: the bindings and reads of its variable in `file`. A file-scope
/// binding: those, then the definitions and reads of the name in the files
/// that share its definition (its package's other definers) or read it (the
/// files that see it and do not define the name). A free name: the same
/// around every definition the file sees; none when it sees no
/// definition. Empty for a qualified name or no symbol.
Occurrences occurrences_of(IncrementalDb &snapshot, SourceFile file, std::uint32_t offset);
/// The same for a symbol already found in `file`.
Occurrences occurrences_of(IncrementalDb &snapshot, SourceFile file, const Symbol &symbol);

/// The occurrences of the file-scope variable `name` of a model: those of
/// the first file-scope binding of the name made by an assignment (formal
/// arguments and loop variables do not count); none without one.
std::optional<semantic::SymbolOccurrences> find_symbol_by_name(const semantic::SemanticModel &model,
                                                               std::string_view name);

} // namespace orvex::ide
