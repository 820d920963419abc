// DESCRIPTION facts: the digest of one package DESCRIPTION file that the
// analysis works from (package name, declared dependencies with their lower
// version bounds, the lowest supported R version, the roxygen version and
// options, and the Collate order), computed from a DCF tree, from text, or
// straight from a package root on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/version_number.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::project::description {

/// The DESCRIPTION field that declared a dependency, in the order the fields
/// are read.
enum class DependencyField : std::uint8_t {
  Depends = 0,
  Imports = 1,
  Suggests = 2,
  LinkingTo = 3,
  Enhances = 4,
};

/// The field's name as written in a DESCRIPTION file, e.g. "LinkingTo".
std::string_view dependency_field_name(DependencyField field) noexcept;

/// One declared dependency on another package.
struct DescriptionDependency {
  /// The package name as the dependency-list parser gives it.
  std::string package;
  /// The version text of the entry's first `>=` or `>` constraint, as the
  /// parser gives it; none when the entry has no such constraint.
  std::optional<std::string> minimum_version;
  DependencyField field = DependencyField::Depends;
  friend bool operator==(const DescriptionDependency &, const DescriptionDependency &) = default;
};

/// The digest of one DESCRIPTION. A default-constructed value is the empty
/// facts: no package, no versions, no options, no dependencies, no Collate.
struct DescriptionFacts {
  /// The `Package` field; none when it is absent or empty.
  std::optional<std::string> package;
  /// Every package of `Depends`, `Imports`, `Suggests`, `LinkingTo` and
  /// `Enhances`, in that field order and in text order within a field. R
  /// itself is never listed.
  std::vector<DescriptionDependency> dependencies;
  /// The lower bound of the first R entry of `Depends`.
  std::optional<VersionNumber> minimum_r_version;
  /// `Config/roxygen2/version`, else `RoxygenNote`.
  std::optional<VersionNumber> roxygen_version;
  /// The text of the `Roxygen` field as written (possibly empty), e.g.
  /// "list(markdown = TRUE)".
  std::optional<std::string> roxygen_options;
  /// Whether a field names roxygen2: `RoxygenNote`, `Roxygen` or one whose
  /// name starts with `Config/roxygen2/`. Only then does roxygen2 build the
  /// package's documentation from its comments.
  bool names_roxygen2 = false;
  /// The file names of every field whose name starts with `Collate`, in
  /// field order, quotes stripped.
  std::vector<std::string> collate;
  friend bool operator==(const DescriptionFacts &, const DescriptionFacts &) = default;
};

/// The facts of a parsed DCF tree, given its document node. Fields that
/// occur twice count by their first occurrence, except `Collate*` fields,
/// which all count. Malformed lines are passed over: whatever parsed is read.
DescriptionFacts extract_description_facts(cst::CstNode root);

/// Parses `text` as DCF and extracts its facts. Parse diagnostics do not
/// stop anything. A tree not rooted at the DCF `ROOT` kind is a broken
/// invariant ("the DCF parser always roots the tree at ROOT").
DescriptionFacts description_facts_from_text(std::string_view text);

} // namespace orvex::project::description
