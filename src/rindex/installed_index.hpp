// The package index as the linter and the language server hold it: the
// catalogue loaded once, and each package's data read from its file only
// when that package is first asked about. Many threads query one
// `InstalledIndex` at once; each per-package slot is a once-initialised
// cell, so the first caller loads it, concurrent callers for the same slot
// wait, and different packages load independently.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/config/resolution.hpp"
#include "src/rindex/package_index.hpp"

namespace orvex::rindex {

/// A cell set at most once, by whichever thread asks first. Once set it
/// keeps its value for its whole life.
template <typename T> class OnceCell {
public:
  OnceCell() = default;
  OnceCell(const OnceCell &) = delete;
  OnceCell &operator=(const OnceCell &) = delete;

  /// The value, computed by `make` if no caller has set it yet; a caller
  /// that arrives while another computes it waits for that value.
  template <typename Make> const T &get_or_init(Make &&make) {
    std::call_once(once_, [&] {
      value_.emplace(make());
      ready_.store(true, std::memory_order_release);
    });
    return *value_;
  }

  /// The value if it is set; null otherwise. Never waits or computes.
  [[nodiscard]] const T *get() const {
    return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr;
  }

private:
  std::once_flag once_;
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
};

/// What the export queries need of one package.
struct ExportSummary {
  /// The packages this one attaches, in the order of its file.
  std::vector<SharedText> attaches;
  /// The names of the exported symbols, sorted by bytes, each once.
  std::vector<SharedText> exported_names;

  /// Whether `name` is among `exported_names`.
  [[nodiscard]] bool is_exported(std::string_view name) const;

  friend bool operator==(const ExportSummary &, const ExportSummary &) = default;
};

/// Hashing by text, so that the map is searched with a `string_view`.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>()(text);
  }
};

/// A package's symbols by name: the first entry of each name, in index
/// order. The views point into the package's full index.
using SymbolsByName =
    std::unordered_map<std::string_view, const SymbolEntry *, TextHash, std::equal_to<>>;

/// The installed copy of an indexed package, looked at once: the
/// DESCRIPTION in the library the package was harvested from, its stamp
/// then, and, when that library now holds another version (upgraded or
/// downgraded since), what the user is told. Such a package's file no
/// longer describes what R loads: its lookups give none, as for a package
/// not indexed, until an `index` run harvests it again.
struct InstalledCopy {
  /// Empty when the package file names no library.
  Path description;
  config::ConfigFileStamp stamp;
  std::optional<std::string> outdated;
};

/// One package of the catalogue.
struct InstalledPackage {
  explicit InstalledPackage(SharedText recorded_version) : version(std::move(recorded_version)) {}

  /// The version recorded in `meta.json`.
  SharedText version;
  /// Unset until the exports are first asked for; then the summary, or none
  /// when it could not be read.
  mutable OnceCell<std::optional<ExportSummary>> exports;
  /// Unset until the full index is first asked for; then the index, or none.
  mutable OnceCell<std::optional<PackageIndex>> full_index;
  /// Unset until a symbol is first looked up by name; then the hash of the
  /// full index's symbols (empty without a full index).
  mutable OnceCell<SymbolsByName> symbols_by_name;
  /// Unset until the package's file is first read; then what was found of
  /// its installed copy (see `InstalledCopy`).
  mutable OnceCell<InstalledCopy> installed;
};

/// The loaded index. It changes after loading only through its packages'
/// slots (mutable, so that readers share it as const); references handed out stay valid while it
/// lives (also when the index itself is moved).
struct InstalledIndex {
  /// The cache root it was loaded from; none for the empty index built
  /// when no cache directory could be determined.
  std::optional<Path> cache_root;
  std::unordered_map<std::string, InstalledPackage, TextHash, std::equal_to<>> packages;
};

/// The index of `cache_root`: one package per catalogue entry, no package
/// file opened. A missing or unusable `meta.json` gives no packages.
InstalledIndex load_installed_index(const Path &cache_root);

/// The export summary of `package`, loaded on first use: from the full
/// index when that is already loaded (an absent full index gives an absent
/// summary), else from the package file's summary view. None for a package
/// not in the index, for an index without a cache root, when the file
/// cannot be read, and when the package is outdated (see
/// `InstalledCopy`); that answer is kept.
const ExportSummary *lookup_package_exports(const InstalledIndex &index, std::string_view package);

/// The full index of `package`, loaded on first use; once loaded, the
/// export summary is derived from it unless some caller set it first.
/// None under the same rules as `lookup_package_exports`.
const PackageIndex *lookup_package_index(const InstalledIndex &index, std::string_view package);

/// The first symbol of `package` named `name` (byte for byte), loading the
/// package's full index on first use: one hash lookup, the hash built once
/// per package. None when the package or the symbol is not in the index.
const SymbolEntry *lookup_package_symbol(const InstalledIndex &index, std::string_view package,
                                         std::string_view name);

/// The full index of `package` only if it is already loaded; never loads.
const PackageIndex *peek_package_index(const InstalledIndex &index, std::string_view package);

/// What was found outdated of the packages whose files were read so far,
/// one message per package in name order: "foo was indexed at 1.0, and
/// /lib now holds 2.0".
std::vector<std::string> outdated_packages(const InstalledIndex &index);

/// The packages whose installed copy was looked at and has changed since
/// (its DESCRIPTION written, replaced or removed: an install or a removal
/// while the index is held), in name order. A holder of the index loads it
/// again to judge them anew.
std::vector<std::string> changed_installed_copies(const InstalledIndex &index);

/// The recorded version; none when the package is not in the index or its
/// version is empty.
std::optional<SharedText> installed_version(const InstalledIndex &index, std::string_view package);

/// The attaches and the exported names of `index`.
ExportSummary summarize_package_index(const PackageIndex &index);

} // namespace orvex::rindex
