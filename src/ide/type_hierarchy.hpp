// The type hierarchy over a database snapshot: the classes R code defines
// with `setClass` (S4), `R6Class` (R6) and `setRefClass` (reference classes),
// and their direct parents and children as the project's class index
// records them. A parent no workspace file defines (a class of an installed
// package) has no item and is left out. A cancelled snapshot stops these,
// like every query, with `incremental::Cancelled`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/text_span.hpp"
#include "src/ide/document_features.hpp"
#include "src/project/class_defs.hpp"

namespace orvex::ide {

/// One class definition.
struct ClassItem {
  std::string name;
  project::classes::ClassKind kind = project::classes::ClassKind::S4;
  /// None for the open document a prepare request came from.
  std::optional<SourceFile> file;
  /// The top-level statement that holds the defining call.
  cst::TextSpan range;
  /// The class-name string, quotes included.
  cst::TextSpan selection;
  friend bool operator==(const ClassItem &, const ClassItem &) = default;
};

/// The definitions of the class named at `offset` (clamped to the text) of
/// an open document: the document's own first (from the database's parse
/// of its text), then those of the other workspace files in the class index's
/// order. Empty when no class is named there or none is defined.
std::vector<ClassItem> prepare_type_hierarchy(IncrementalDb &snapshot, const OpenText &document,
                                              std::uint32_t offset);

/// The item of the definition of `name` in the registered file `file`.
std::optional<ClassItem> class_item_for_path(IncrementalDb &snapshot, const Path &file,
                                             std::string_view name);

enum class ClassRelation : std::uint8_t { Supertypes, Subtypes };

/// The direct parents or children of the class `name`, in name order, each
/// once, from its first definition site that still defines it.
std::vector<ClassItem> type_hierarchy_relatives(IncrementalDb &snapshot, std::string_view name,
                                                ClassRelation relation);

} // namespace orvex::ide
