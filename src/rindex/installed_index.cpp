// Loading the catalogue and filling the per-package slots on demand.
#include "src/rindex/installed_index.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "src/rindex/harvest.hpp"
#include "src/rindex/index_meta.hpp"

namespace orvex::rindex {

namespace {

// Answers questions about packages from a catalogue loaded once, filling each package's once-set
// cells when a query first needs them. The two loading lookups, for exports and for the full
// index, pass what they read through `is_outdated`, which records the installed copy in the
// `installed` cell. The listing functions at the end only read that cell, so they report on
// packages some lookup has already loaded. Pointers handed out point into the cells and stay good
// as long as the index lives.
const InstalledPackage *find_package(const InstalledIndex &index, std::string_view package) {
  const auto found = index.packages.find(package);
  return found == index.packages.end() ? nullptr : &found->second;
}

// Sorting and removing repeats gives the order that the binary search in `is_exported` relies on:
// exports b, a, b become a, b. The attaches keep their order.
ExportSummary summarize(std::vector<SharedText> attaches, std::vector<SharedText> exported) {
  std::sort(exported.begin(), exported.end());
  exported.erase(std::unique(exported.begin(), exported.end()), exported.end());
  return ExportSummary{std::move(attaches), std::move(exported)};
}

// Whether the library `lib_path` that `package` was harvested from now
// holds another version of it, looked at once per package. A library or
// package directory that is not there tells nothing (an index may have
// been built on another machine), so only a version read there counts.
bool is_outdated(const InstalledPackage &entry, std::string_view package,
                 std::string_view lib_path) {
  // The first call decides for the life of the index; later calls return the stored result without
  // looking at `lib_path`.
  const InstalledCopy &copy = entry.installed.get_or_init([&] {
    InstalledCopy found;
    // The description stays empty here, which is how `changed_installed_copies` knows there is no
    // file to compare.
    if (lib_path.empty()) {
      return found;
    }
    const Path directory = Path(std::string(lib_path)).join(Path(std::string(package)));
    found.description = directory.join(Path("DESCRIPTION"));
    // Stamped before the version is read: if DESCRIPTION is replaced between the two steps, the
    // old stamp no longer matches and the change is noticed later. In the other order it would be
    // missed.
    found.stamp = config::stamp_of(found.description);
    const std::optional<std::string> installed = installed_package_version(directory);
    // Versions are compared as text, so "1.0" and "1.0.0" count as different.
    if (installed && *installed != entry.version.view()) {
      found.outdated = fmt::format("{} was indexed at {}, and {} now holds {}", package,
                                   entry.version.view(), lib_path, *installed);
    }
    return found;
  });
  return copy.outdated.has_value();
}

} // namespace

bool ExportSummary::is_exported(std::string_view name) const {
  // The comparator takes both sides as `string_view`, so no `SharedText` is built for the searched
  // name. Its order must match the sort in `summarize`.
  return std::binary_search(exported_names.begin(), exported_names.end(), name,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

ExportSummary summarize_package_index(const PackageIndex &index) {
  std::vector<SharedText> exported;
  for (const SymbolEntry &symbol : index.symbols) {
    if (symbol.exported) {
      exported.push_back(symbol.name);
    }
  }
  return summarize(index.attaches, std::move(exported));
}

InstalledIndex load_installed_index(const Path &cache_root) {
  IndexMeta meta = read_index_meta(cache_root);
  InstalledIndex index;
  index.cache_root = cache_root;
  index.packages.reserve(meta.packages.size());
  for (auto &[name, version] : meta.packages) {
    // The entry is built in place because its cells cannot be copied or moved. A name already
    // present keeps its first version.
    index.packages.try_emplace(name, SharedText(version));
  }
  return index;
}

const ExportSummary *lookup_package_exports(const InstalledIndex &index, std::string_view package) {
  const InstalledPackage *entry = find_package(index, package);
  if (entry == nullptr) {
    return nullptr;
  }
  // A stored `nullopt` also counts as set, so a failed read is not tried again on this index.
  const std::optional<ExportSummary> &summary =
      entry->exports.get_or_init([&]() -> std::optional<ExportSummary> {
        // `get` never waits, and `lookup_package_index` touches `exports` only after its own cell
        // is set. Keep it so: if each cell's initialiser waited for the other, two threads could
        // block each other for good.
        if (const std::optional<PackageIndex> *full = entry->full_index.get()) {
          return *full ? std::optional(summarize_package_index(**full)) : std::nullopt;
        }
        if (!index.cache_root) {
          return std::nullopt;
        }
        std::optional<PackageExports> view =
            read_package_exports(*index.cache_root, package, entry->version.view());
        // The library path comes from the file itself, so the outdated check can only follow a
        // successful read.
        if (!view || is_outdated(*entry, package, view->lib_path)) {
          return std::nullopt;
        }
        std::vector<SharedText> exported;
        for (ExportEntry &symbol : view->symbols) {
          if (symbol.exported) {
            exported.push_back(std::move(symbol.name));
          }
        }
        return summarize(std::move(view->attaches), std::move(exported));
      });
  return summary ? &*summary : nullptr;
}

const PackageIndex *lookup_package_index(const InstalledIndex &index, std::string_view package) {
  const InstalledPackage *entry = find_package(index, package);
  if (entry == nullptr) {
    return nullptr;
  }
  const std::optional<PackageIndex> &full =
      entry->full_index.get_or_init([&]() -> std::optional<PackageIndex> {
        if (!index.cache_root) {
          return std::nullopt;
        }
        std::optional<PackageIndex> read =
            read_package_index(*index.cache_root, package, entry->version.view());
        // An index that was read without trouble is still given up when its library holds another
        // version.
        if (read && is_outdated(*entry, package, read->lib_path)) {
          return std::nullopt;
        }
        return read;
      });
  if (!full) {
    return nullptr;
  }
  // A summary that another caller set first stays.
  entry->exports.get_or_init([&] { return std::optional(summarize_package_index(*full)); });
  return &*full;
}

const SymbolEntry *lookup_package_symbol(const InstalledIndex &index, std::string_view package,
                                         std::string_view name) {
  const PackageIndex *full = lookup_package_index(index, package);
  if (full == nullptr) {
    return nullptr;
  }
  // Cannot be null here, since a full index was just found under the same name.
  const InstalledPackage *entry = find_package(index, package);
  const SymbolsByName &by_name = entry->symbols_by_name.get_or_init([&] {
    SymbolsByName built;
    built.reserve(full->symbols.size());
    for (const SymbolEntry &symbol : full->symbols) {
      // The first entry of a name wins: for symbols f, g, f the key f leads to the first f. Keys
      // and pointers refer into the full index, which its cell never changes once set.
      built.try_emplace(symbol.name.view(), &symbol);
    }
    return built;
  });
  const auto found = by_name.find(name);
  return found == by_name.end() ? nullptr : found->second;
}

const PackageIndex *peek_package_index(const InstalledIndex &index, std::string_view package) {
  const InstalledPackage *entry = find_package(index, package);
  if (entry == nullptr) {
    return nullptr;
  }
  const std::optional<PackageIndex> *full = entry->full_index.get();
  // Null covers three cases a caller cannot tell apart: not in the catalogue, not loaded yet (or
  // still loading), and loaded with no result.
  return full != nullptr && *full ? &**full : nullptr;
}

std::vector<std::string> outdated_packages(const InstalledIndex &index) {
  // The views point at map keys and stored messages, which outlast this call. Sorting is needed
  // because the hash map has no fixed order.
  std::vector<std::pair<std::string_view, std::string_view>> found;
  for (const auto &[name, entry] : index.packages) {
    if (const InstalledCopy *copy = entry.installed.get(); copy != nullptr && copy->outdated) {
      found.emplace_back(name, *copy->outdated);
    }
  }
  std::ranges::sort(found);
  std::vector<std::string> messages;
  messages.reserve(found.size());
  for (const auto &[name, message] : found) {
    messages.emplace_back(message);
  }
  return messages;
}

std::vector<std::string> changed_installed_copies(const InstalledIndex &index) {
  std::vector<std::string> changed;
  for (const auto &[name, entry] : index.packages) {
    const InstalledCopy *copy = entry.installed.get();
    if (copy != nullptr && !copy->description.empty() &&
        config::stamp_of(copy->description) != copy->stamp) {
      changed.push_back(name);
    }
  }
  std::ranges::sort(changed);
  return changed;
}

// Answers from the catalogue alone, so it gives a version even for a package that the lookups
// refuse as outdated.
std::optional<SharedText> installed_version(const InstalledIndex &index, std::string_view package) {
  const InstalledPackage *entry = find_package(index, package);
  if (entry == nullptr || entry->version.empty()) {
    return std::nullopt;
  }
  return entry->version;
}

} // namespace orvex::rindex
