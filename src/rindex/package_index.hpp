// The index file of one harvested R package: who the package is and every
// object it defines (exported or not, the formals of a function, the text
// of its help page). The file is `<cache root>/index/v4/<package>@<version>.json`,
// one compact JSON object; this header holds its records, the writer, the
// full reader and the summary reader that keeps only names, export flags
// and attached packages.
//
// Readers never fail: a missing, unreadable, malformed or other-schema file
// reads as absent, without a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/rindex/cache.hpp"

namespace orvex::rindex {

/// The layout version of the index: it names the directory ("v4") and is
/// stored in `meta.json` and in every package file.
inline constexpr std::uint32_t kIndexSchemaVersion = 4;

/// The most a package file or `meta.json` may hold: 256 MiB, far above the
/// largest package with every help page (a few MiB), and a bound on what a
/// damaged cache can make a reader allocate.
inline constexpr std::uint64_t kMaxIndexFileBytes = std::uint64_t{256} << 20;

/// What an object of a package is. Written "function", "data" and "other".
enum class SymbolKind : std::uint8_t { Function = 0, Data = 1, Other = 2 };

/// "function", "data" or "other".
std::string_view symbol_kind_name(SymbolKind kind);

/// One formal argument of a function.
struct Formal {
  SharedText name;
  /// The default as R source text; none when the argument has no default.
  std::optional<std::string> default_value;

  friend bool operator==(const Formal &, const Formal &) = default;
};

/// One documented argument of a help page.
struct HelpArg {
  std::string name;
  std::string description;

  friend bool operator==(const HelpArg &, const HelpArg &) = default;
};

/// The help of one object. A help with nothing in it is written `{}` and
/// reads back as a present, empty help.
struct HelpDoc {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> usage;
  /// In the order of the page; written only when not empty.
  std::vector<HelpArg> arguments;

  friend bool operator==(const HelpDoc &, const HelpDoc &) = default;
};

/// One object the package defines.
struct SymbolEntry {
  SharedText name;
  SymbolKind kind = SymbolKind::Other;
  bool exported = false;
  /// The formals in declaration order; none for an object that is not a
  /// function. A function without arguments has a present, empty list.
  std::optional<std::vector<Formal>> formals;
  std::optional<HelpDoc> help;
  /// Exported only as an S3 method `S3method` registers: R's
  /// `getNamespaceExports` and `pkg::name` leave it out (`pkg:::name`
  /// reaches it). Written as "registered" when set.
  bool registered_method = false;

  friend bool operator==(const SymbolEntry &, const SymbolEntry &) = default;
};

/// The whole package file.
struct PackageIndex {
  /// Always `kIndexSchemaVersion` in what is written and what is read.
  std::uint32_t schema_version = kIndexSchemaVersion;
  /// `Package` of the DESCRIPTION.
  SharedText package;
  /// `Version` of the DESCRIPTION.
  SharedText version;
  /// The library directory holding the package (the parent of its own
  /// directory), as text.
  std::string lib_path;
  /// `Title` of the DESCRIPTION.
  std::optional<SharedText> title;
  /// The R version of the DESCRIPTION's `Built` field, such as "4.3.1".
  std::optional<SharedText> r_version;
  /// When the harvest run began, in seconds since the Unix epoch.
  std::uint64_t harvested_at = 0;
  /// Whether the harvest read the help pages. A harvest without help writes
  /// `"help_harvested":false` after `harvested_at`; a file without the member
  /// was harvested with help. An index asked for with help is not current
  /// when its file was written without, and the other way round.
  bool help_harvested = true;
  /// The packages that attaching this one attaches, as the attach probe
  /// found them; written only when not empty.
  std::vector<SharedText> attaches;
  /// In the order the harvester produced them.
  std::vector<SymbolEntry> symbols;

  friend bool operator==(const PackageIndex &, const PackageIndex &) = default;
};

/// One symbol of the summary view.
struct ExportEntry {
  SharedText name;
  bool exported = false;

  friend bool operator==(const ExportEntry &, const ExportEntry &) = default;
};

/// The summary view of a package file: what the export queries need. The
/// other members of the file are skipped without being built, and need not
/// be there.
struct PackageExports {
  std::uint32_t schema_version = kIndexSchemaVersion;
  SharedText package;
  SharedText version;
  /// The library the package was harvested from; empty when the file
  /// does not say.
  std::string lib_path;
  std::vector<SharedText> attaches;
  std::vector<ExportEntry> symbols;

  friend bool operator==(const PackageExports &, const PackageExports &) = default;
};

/// True for a package version that may appear in a file name: runs of
/// ASCII digits separated by single "." or "-" ("1.0", "0.1-5", "2"); not
/// empty, with no separator at either end.
bool is_valid_package_version(std::string_view version) noexcept;

/// True for a text that is one plain path segment: not empty, not "." or
/// "..", no "/" or "\", no NUL or other control character (C0 and DEL).
bool is_plain_path_segment(std::string_view segment) noexcept;

/// `<cache root>/index/v4`. Nothing is created.
Path index_dir(const Path &cache_root);

/// `<index directory>/<package>@<version>.json`, or none when the package
/// is not a valid R package name or the version not a valid version (see
/// `is_valid_package_version`): a name from a file or a catalogue never
/// becomes a path outside the index directory.
std::optional<Path> package_index_path(const Path &cache_root, std::string_view package,
                                       std::string_view version);

/// The compact JSON of `index`: members in the order of the record, absent
/// values left out (never written as null), no white space and no final
/// line break; non-ASCII text as raw UTF-8. Fails with `Serialization` for
/// a text that is not valid UTF-8.
CacheResult<std::string> serialize_package_index(const PackageIndex &index);

/// Writes the file of `index` (named from its own `package` and `version`)
/// atomically, creating the index directory with its parents first.
/// Failures: `InvalidName` for a name or version that may not become a
/// file name, `Io` when the directory cannot be created, `Serialization`,
/// and what `write_file_atomic` reports. An existing file for the same
/// package and version keeps its content on every failure.
CacheResult<void> write_package_index(const Path &cache_root, const PackageIndex &index);

/// The record in `text`; none when it breaks any rule of the file (a
/// missing or mistyped member, a member twice in one object, text after the
/// object, a `schema_version` other than 3). Unknown members are ignored at
/// every level.
std::optional<PackageIndex> parse_package_index(std::string_view text);

/// The summary view in `text`; none under the same rules, applied only to
/// the members the view keeps.
std::optional<PackageExports> parse_package_exports(std::string_view text);

/// The full record of `package` at `version`. The file's own `package` and
/// `version` are not compared with the ones asked for.
std::optional<PackageIndex> read_package_index(const Path &cache_root, std::string_view package,
                                               std::string_view version);

/// The summary view of `package` at `version`.
std::optional<PackageExports> read_package_exports(const Path &cache_root, std::string_view package,
                                                   std::string_view version);

} // namespace orvex::rindex
