// The catalogue of the package index, `<cache root>/index/v4/meta.json`:
// which packages are indexed and at which version. It is read without ever
// failing (every problem reads as the empty catalogue), merged and replaced
// whole after an `index` run, and stamped so that a long-running reader can
// tell when to load it again. Directories left by other schema versions are
// pruned here too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "orvex-base/path.hpp"
#include "src/rindex/cache.hpp"
#include "src/rindex/package_index.hpp"

namespace orvex::rindex {

/// The content of `meta.json`.
struct IndexMeta {
  /// Always `kIndexSchemaVersion` in what is written and what is read.
  std::uint32_t schema_version = kIndexSchemaVersion;
  /// Package name to version, in byte order of the names ("Rcpp" before
  /// "abc"); names match exactly, case included.
  std::map<std::string, std::string, std::less<>> packages;

  friend bool operator==(const IndexMeta &, const IndexMeta &) = default;
};

/// What identifies one state of `meta.json` on disk; only compared.
struct IndexMetaStamp {
  std::int64_t modified_nanoseconds = 0;
  std::uint64_t size = 0;

  friend bool operator==(const IndexMetaStamp &, const IndexMetaStamp &) = default;
};

/// `<index directory>/meta.json`.
Path index_meta_path(const Path &cache_root);

/// The catalogue in `text`, whatever its `schema_version`; none when the
/// text is not one JSON object (white space around it allowed) with an
/// integer `schema_version` from 0 to 4294967295 and an object `packages`
/// whose values are strings, each member once. Other members are skipped;
/// a name repeated inside `packages` keeps the later version.
std::optional<IndexMeta> parse_index_meta(std::string_view text);

/// The catalogue of `cache_root`; the empty one when `meta.json` is
/// missing, unreadable, malformed or of another schema version.
IndexMeta read_index_meta(const Path &cache_root);

/// The version recorded for `package`, read from disk on every call.
std::optional<std::string> indexed_version(const Path &cache_root, std::string_view package);

/// The pretty-printed `meta.json` of `meta`: two-space indent,
/// `schema_version` before `packages`, names in byte order, no line break
/// after the last brace.
CacheResult<std::string> serialize_index_meta(const IndexMeta &meta);

/// Merges `packages` (name, version) into the catalogue on disk and writes
/// it atomically: a name already there gets the new version, a name
/// repeated in the list keeps its last version, and no entry is ever
/// removed. A missing or unusable `meta.json` starts from the empty
/// catalogue. An empty list writes nothing and creates nothing. A directory
/// that cannot be created gives `Io`. On every failure the previous
/// `meta.json` stays as it was. Names are recorded as given: one that may
/// not become a file name (see `package_index_path`) is in the catalogue,
/// but no package file is ever read for it.
CacheResult<void> update_index_meta(const Path &cache_root,
                                    std::span<const std::pair<std::string, std::string>> packages);

/// Removes the directories of other schema versions under
/// `<cache root>/index`: an entry named "v" and decimal digits, other than
/// "v4", that is a directory (links followed) holding a `meta.json` that
/// reads as a catalogue of any schema version. Anything else stays: files,
/// "vtmp", "V2", and directories that hold no catalogue of ours. A link is
/// removed as a link, its target left alone. Every failure is ignored.
void prune_old_index_dirs(const Path &cache_root);

/// The modification time and size of `meta.json` (links followed); none
/// when they cannot be read, as before the first `index` run.
std::optional<IndexMetaStamp> index_meta_stamp(const Path &cache_root);

/// Whether `package` at `version` needs no new harvest: the catalogue
/// records that version, and the package file reads back, names that
/// package and version, was harvested from `library` (compared as paths,
/// so "/lib/" equals "/lib") and with help exactly when `with_help` is set.
bool is_package_index_current(const Path &cache_root, std::string_view package,
                              std::string_view version, const Path &library, bool with_help);

} // namespace orvex::rindex
