// The workspace-wide lookups of a top-level R name that navigation builds
// on: which files define a class, which definitions of a name a file sees,
// which other files may read a file's definition of a name, where each
// project definition of a name stands, and which reads of a name in one
// file refer to definitions in a given set of files. They read the
// project-wide indexes and the project scope through a database handle
// (normally a snapshot on a worker), write nothing and never fail.
//
// Paths are compared component by component with the paths the database
// holds for its files. Names compare byte for byte with the index keys.
// Before the first `Workspace` is set every lookup gives its empty value.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/text_span.hpp"
#include "src/incremental/database.hpp"
#include "src/project_graph/project_indexes.hpp"

namespace orvex::project_graph {

/// Where a definition of a name stands: the file and the span of the
/// name's first file-scope binding in it.
struct DefinitionLocation {
  Path path;
  cst::TextSpan span;
  friend bool operator==(const DefinitionLocation &, const DefinitionLocation &) = default;
};

/// The files around a file's definition of a name.
struct ReferenceCandidates {
  /// The definers of the name that are the file itself or of its package,
  /// in path order.
  std::vector<Path> definer_files;
  /// The files that read the name freely, see the file's definitions (its
  /// package, or files whose `source()` chains reach it) and do not define
  /// the name themselves; the file itself never.
  std::vector<Path> reader_files;
  /// `definer_files` holds two or more files.
  bool several_definers = false;
  /// Several definers and the file's package is not complete, so which one
  /// a read sees cannot be told.
  bool ambiguous_definers = false;
  /// Some reader of the name (any in the project) is itself sourced, is in
  /// the package of a sourced file, or reaches one through `source()`:
  /// reads may then see definitions the scope cannot place.
  bool source_linked_readers = false;
  friend bool operator==(const ReferenceCandidates &, const ReferenceCandidates &) = default;
};

/// The definition sites of the class `name`, in index order; empty for an
/// unknown class.
std::vector<ClassSite> project_classes_named(IncrementalDb &db, std::string_view name);

/// The files other than `file` whose definitions of `name` `file` sees:
/// those of its package and those its `source()` chains reach, in index
/// order. Empty for an unknown name or a file the scope does not know.
std::vector<Path> definitions_visible_from(IncrementalDb &db, const Path &file,
                                           std::string_view name);

/// The definers and readers around `file`'s definition of `name`. A
/// workspace-wide rename gives up when `ambiguous_definers` or
/// `source_linked_readers` is set.
ReferenceCandidates reference_candidate_files(IncrementalDb &db, const Path &file,
                                              std::string_view name);

/// Every project definition of `name`, in index order: a file whose path
/// is no longer registered, or that has no file-scope binding of the name
/// (parameters and loop variables do not count), is skipped.
std::vector<DefinitionLocation> project_definition_locations(IncrementalDb &db,
                                                             std::string_view name);

/// The spans of the free reads of `name` in `reader` (in read order) that
/// refer to a definition in one of `targets`. Top-level reads are placed by
/// the order of the file's definitions and `source()` calls; a read inside
/// a function body is kept unless the reader's `source()` chains define the
/// name in a file outside `targets`. None when `reader` is not registered
/// or the scope finds a read ambiguous. Without a `Workspace`, every free
/// read.
std::optional<std::vector<cst::TextSpan>>
resolve_free_read_definitions(IncrementalDb &db, const Path &reader, std::string_view name,
                              std::span<const Path> targets);

} // namespace orvex::project_graph
