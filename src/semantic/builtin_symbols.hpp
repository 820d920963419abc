// What the program knows about R packages without an R installation: the
// names R's seven default packages (base, utils, stats, methods, datasets,
// grDevices, graphics) put on the search path, and the exports of a fixed
// set of widely used packages. Both are texts compiled into the program
// (src/semantic/data/, written by scripts/dump_cran_symbols) and turned into
// lookup tables on first use.
//
// The two shared tables are built once per process, by whichever thread asks
// first, under the one-time guard of a function-local static; other first
// callers wait for that build, and afterwards every thread reads the same
// immutable table without locking. Nothing is parsed before the first call,
// so `format` and `parse` never pay for them.
//
// Names are compared byte for byte (case matters). Every name and package
// name in a table is a view into the text it was parsed from: the built-in
// texts live as long as the program, and a table parsed from any other text
// keeps a copy of that text. No table holds a heap node per name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex-base/shared_text.hpp"

namespace orvex::semantic {

/// `name` without its enclosing backticks: a name longer than one character
/// that begins and ends with a backtick loses both, so "`plot`" gives "plot"
/// and "``" the empty name; "`" and "`a" stay as they are. The result is a
/// view into `name`.
constexpr std::string_view strip_backticks(std::string_view name) noexcept {
  if (name.size() > 1 && name.front() == '`' && name.back() == '`') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

/// A set of distinct names, held as views it does not own, in the order they
/// were first added. An open-addressing table of 32-bit positions, kept at
/// most half full, indexes them: a lookup hashes the name once and compares
/// a probe or two, and allocates nothing.
class NameViewSet {
public:
  /// Makes room for `count` names without rehashing.
  void reserve(std::size_t count);
  /// The position of `name` among the names, adding it at the end when it is
  /// new. Only the view is stored; its bytes must outlive the set.
  std::uint32_t insert(std::string_view name);
  /// The position of `name`, or none when the set does not hold it.
  [[nodiscard]] std::optional<std::uint32_t> find(std::string_view name) const noexcept;
  [[nodiscard]] bool contains(std::string_view name) const noexcept {
    return find(name).has_value();
  }
  /// Every name, in the order first added.
  [[nodiscard]] std::span<const std::string_view> items() const noexcept { return items_; }
  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
  [[nodiscard]] bool empty() const noexcept { return items_.empty(); }

private:
  [[nodiscard]] std::size_t slot_of(std::string_view name) const noexcept;
  void rehash(std::size_t slot_count);

  std::vector<std::string_view> items_;
  std::vector<std::uint32_t> slots_; // position + 1; 0 is an empty slot
};

/// A map from package name to the set of names the package exports, as the
/// built-in package export list holds it; the export lists of packages read
/// from elsewhere take the same shape. Package names and names are exact.
///
/// Each package's names are one slice of a single array, sorted by bytes and
/// without repeats, so a lookup is a binary search (about ten comparisons
/// for the largest package) and a package's names are handed out as a span.
class PackageExportTable {
public:
  /// The empty table: no packages.
  PackageExportTable() = default;

  /// The names `package` exports, sorted by bytes, or none when the table has
  /// no entry for it. A package with an entry but no names gives an empty
  /// span. The package name is matched exactly, with no backtick stripping.
  [[nodiscard]] std::optional<std::span<const std::string_view>>
  exports_of(std::string_view package) const noexcept;
  /// True when the table has an entry for `package`, even one without names.
  [[nodiscard]] bool has_package(std::string_view package) const noexcept {
    return package_index_.contains(package);
  }
  /// True when `package` has an entry whose set holds `name`; both exact.
  [[nodiscard]] bool exports(std::string_view package, std::string_view name) const noexcept;
  /// The package names, in the order of their first header.
  [[nodiscard]] std::span<const std::string_view> packages() const noexcept {
    return package_index_.items();
  }
  [[nodiscard]] std::size_t package_count() const noexcept { return package_index_.size(); }
  /// The number of names summed over the packages (a name exported by two
  /// packages counts twice).
  [[nodiscard]] std::size_t name_count() const noexcept { return names_.size(); }

private:
  friend PackageExportTable parse_package_export_table(std::string_view text);
  friend PackageExportTable load_embedded_symbol_table();
  static PackageExportTable parse(std::string_view text, SharedText owner);

  SharedText text_;           // holds the bytes the views point into; empty for the built-in text
  NameViewSet package_index_; // package name to its position
  std::vector<std::uint32_t> bounds_; // package i's names are names_[bounds_[i], bounds_[i + 1])
  std::vector<std::string_view> names_;
};

struct DefaultPackageExports;

/// The text of one default package's list: every line one name.
struct DefaultPackageText {
  std::string_view package;
  std::string_view text;
};

/// A map from a name to the default packages that export it: the `by_name`
/// field of `DefaultPackageExports`. The package lists of all names are
/// slices of one array.
class DefaultExportMap {
public:
  /// The packages whose lists hold `name` (exact), in the order of the
  /// lists, a package once per line that holds the name; empty when none.
  [[nodiscard]] std::span<const std::string_view> packages_of(std::string_view name) const noexcept;
  [[nodiscard]] bool contains(std::string_view name) const noexcept { return keys_.contains(name); }
  /// Every name, in the order first met.
  [[nodiscard]] std::span<const std::string_view> names() const noexcept { return keys_.items(); }
  [[nodiscard]] std::size_t size() const noexcept { return keys_.size(); }

private:
  friend DefaultPackageExports parse_default_package_exports(std::span<const DefaultPackageText>);
  friend DefaultPackageExports build_default_package_exports();
  static DefaultPackageExports build(std::span<const DefaultPackageText> lists, SharedText owner);

  NameViewSet keys_;
  std::vector<std::uint32_t> starts_; // name i's packages are packages_[starts_[i], starts_[i + 1])
  std::vector<std::string_view> packages_;
};

/// The built form of the seven default-package lists.
struct DefaultPackageExports {
  /// Every name to the packages that export it, in list order.
  DefaultExportMap by_name;
  /// Every name of the lists.
  NameViewSet names;
  /// Holds the bytes the views point into; empty for the built-in lists.
  SharedText text;
};

/// Which package provides a name.
struct PackageMatch {
  /// Exactly one candidate.
  struct Unique {
    std::string package;
    friend bool operator==(const Unique &, const Unique &) = default;
  };
  /// Two or more candidates, in their order of discovery.
  struct Ambiguous {
    std::vector<std::string> packages;
    friend bool operator==(const Ambiguous &, const Ambiguous &) = default;
  };
  /// No candidate.
  struct NotFound {
    friend bool operator==(const NotFound &, const NotFound &) = default;
  };
  std::variant<NotFound, Unique, Ambiguous> value;
  friend bool operator==(const PackageMatch &, const PackageMatch &) = default;
};

/// The built-in package export list, as compiled in: two comment lines, a
/// blank line, then a "[package]" header per package followed by its names,
/// one per line, CR LF line ends.
std::string_view embedded_package_export_text() noexcept;

/// The seven built-in default-package lists, in the order base, utils,
/// stats, methods, datasets, grDevices, graphics.
std::span<const DefaultPackageText> embedded_default_package_texts() noexcept;

/// Parses a package export list. The text is cut into lines at each LF (a CR
/// before it goes too, and a last line without LF counts), each line is
/// trimmed of Unicode white space at both ends, and empty lines are skipped.
/// Then, in order:
///  - a line starting with "#" is a comment, wherever it stands;
///  - a line of at least two characters that starts with "[" and ends with
///    "]" is a header: the characters between the brackets, inner spaces
///    included, name the current package, which gets an entry (an empty set
///    when it has no names; a second header for it adds to the same set).
///    So "[]" is the header of the empty package name;
///  - any other line is a name of the current package, counted once however
///    often it repeats; before the first header it is ignored. So "[" alone
///    and "[.data.frame" are names.
/// No text fails to parse. The table keeps its own copy of `text`.
PackageExportTable parse_package_export_table(std::string_view text);

/// Builds the default-package map from (package, text) lists: each
/// non-empty trimmed line of each text, in list order, appends the package
/// to that line's list and joins `names`. No line is a comment: "#x" is a
/// name. The result keeps its own copy of the texts and package names.
DefaultPackageExports parse_default_package_exports(std::span<const DefaultPackageText> lists);

/// A new table parsed from the built-in package export list. Its views point
/// into the compiled-in text, so nothing of the text is copied.
PackageExportTable load_embedded_symbol_table();

/// The shared table of the built-in package export list, built by the first
/// call with `load_embedded_symbol_table`; every call returns the same
/// object, from any thread.
const PackageExportTable &embedded_symbol_table();

/// The names of `package` in the built-in list (sorted by bytes, though no
/// caller should rely on an order), or none when the list has no section of
/// that name. The package name is used as given, with no backtick stripping.
/// The default packages have no section: "stats" gives none.
std::optional<std::span<const std::string_view>> embedded_package_exports(std::string_view package);

/// False when `table` has no entry for `package` (an exact match); otherwise
/// whether the package's set holds `name` after `strip_backticks`. Works on
/// the built-in table and on any other export table.
bool package_exports_name(const PackageExportTable &table, std::string_view package,
                          std::string_view name) noexcept;

/// A new map of the seven built-in default-package lists. Its views point
/// into the compiled-in texts.
DefaultPackageExports build_default_package_exports();

/// The shared map of the default-package lists, built by the first call with
/// `build_default_package_exports`; every call returns the same object.
const DefaultPackageExports &default_package_exports();

/// Which default package provides `name`, after `strip_backticks`: none
/// listed gives `NotFound`, one gives `Unique` with a copy of its name, more
/// give `Ambiguous` with a copy of the list in list order. So "plot" gives
/// `Ambiguous` (base, graphics), "paste" `Unique` base, "mutate" `NotFound`.
PackageMatch builtin_exports_lookup(const DefaultExportMap &by_name, std::string_view name);

} // namespace orvex::semantic
