// The exports of packages that are referenced but not installed, from a
// remote endpoint: a manifest (which packages, at which version, with which
// SHA-256) and one plain-text list of exported names per package version,
// both kept in a cache directory so that the network is used as little as
// possible. Every failure here ends in "absent": without the endpoint the
// program knows what it knew before, and says so once.
//
// Endpoint layout below the base URL: "v1/manifest.json" and
// "v1/{package}/{version}.txt". Cache layout below the cache root:
// "sidecar/v1/manifest.json" (the last manifest that decoded, byte for byte),
// "sidecar/v1/manifest.meta.json" (its ETag and fetch time) and one
// "{package}@{version}.txt" per downloaded list.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"
#include "src/rindex/http_fetch.hpp"
#include "src/rindex/manifest.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::rindex {

/// A cached manifest younger than this many seconds (one day) is used
/// without asking the endpoint.
inline constexpr std::uint64_t kManifestFreshSeconds = 86'400;

/// The metadata of the cached manifest, in "manifest.meta.json".
struct ManifestMeta {
  /// The ETag the server sent, quotes and weak prefix included.
  std::optional<std::string> etag;
  /// Seconds since the Unix epoch of the last download or revalidation.
  std::uint64_t fetched_at = 0;

  friend bool operator==(const ManifestMeta &, const ManifestMeta &) = default;
};

/// The metadata in `text`: one JSON object whose `etag` is a string or null
/// (absent: null) and whose `fetched_at` is an unsigned integer (absent: 0).
/// Other members are skipped; a repeated member, a wrong type or text after
/// the object is an error.
Result<ManifestMeta> parse_manifest_meta(std::string_view text);

/// The compact JSON of `meta`, `etag` first: {"etag":"\"x\"","fetched_at":5}.
std::string serialize_manifest_meta(const ManifestMeta &meta);

/// Writes `meta` to `path`, creating its directories; the write's failure
/// text otherwise.
std::expected<void, std::string> write_manifest_meta(const Path &path, const ManifestMeta &meta);

/// The manifest in the file at `path`; none when it cannot be read or does
/// not decode.
std::optional<Manifest> read_cached_manifest(const Path &path);

/// The names of an export list: one per line ("\r\n" ends a line too), each
/// trimmed of Unicode white space; empty lines and lines starting with "#"
/// are skipped. File order and repeats are kept.
std::vector<std::string> parse_export_list(std::string_view text);

/// True when `segment` may become a file name or one step of a request
/// path: not empty, not "." or "..", and without "/", "\" or any control
/// character (NUL and DEL included).
bool is_plain_segment(std::string_view segment);

/// `segment` with every byte but ASCII letters, digits and "-._~"
/// percent-encoded ("a b" gives "a%20b").
std::string percent_encode_segment(std::string_view segment);

/// The remote export lists of a run: package name to its exported names in
/// file order. It also holds the same lists as a `PackageExportTable`, the
/// form the name resolution asks (`table`); there the names are sorted and
/// without repeats. A name of two or more characters that starts with "["
/// and ends with "]" cannot stand in that table's text and is left out of
/// it, though `lists` keeps it.
class RemoteExports {
public:
  using Lists = std::map<std::string, std::vector<std::string>, std::less<>>;

  /// No packages.
  RemoteExports() = default;
  explicit RemoteExports(Lists lists);

  [[nodiscard]] const Lists &lists() const noexcept { return lists_; }
  [[nodiscard]] const semantic::PackageExportTable &table() const noexcept { return table_; }
  [[nodiscard]] bool empty() const noexcept { return lists_.empty(); }

  /// These lists with `newer`'s added; a package in both takes `newer`'s.
  [[nodiscard]] RemoteExports merged_with(const RemoteExports &newer) const;

private:
  Lists lists_;
  semantic::PackageExportTable table_;
};

/// The table of `remote` as the package provider takes it, sharing
/// ownership with `remote`; null for null.
std::shared_ptr<const semantic::PackageExportTable>
remote_export_table(std::shared_ptr<const RemoteExports> remote);

/// What one run of the program remembers across its clients: an endpoint
/// whose manifest could not be obtained is not asked again in that run,
/// neither for the manifest nor for lists, and the failure becomes one
/// warning. Safe to share between threads.
class RemoteSession {
public:
  /// True when a manifest attempt at `base_url` has failed in this run.
  [[nodiscard]] bool has_failed(std::string_view base_url) const;
  /// Records the failure of a manifest attempt at `base_url`; the first one
  /// of the run becomes the warning (and is logged at warn level).
  void record_failure(std::string_view base_url, std::string_view reason);
  /// The warning, once: later calls give none.
  std::optional<std::string> take_warning();

private:
  mutable std::mutex mutex_;
  std::vector<std::string> failed_;
  std::optional<std::string> warning_;
  bool warned_ = false;
};

/// Why a package's list could not be had.
using PackageExportsResult = std::expected<std::vector<std::string>, std::string>;

/// One client of the endpoint for one job or one load, used by one thread.
class SidecarClient {
public:
  /// Nothing is read, created or requested here. `base_url` loses its
  /// trailing slashes; `now` (seconds since the epoch) is the one time every
  /// age test and every written `fetched_at` uses, the wall clock when none.
  SidecarClient(std::string_view base_url, const Path &cache_root, RemoteSession &session,
                std::unique_ptr<HttpFetcher> fetcher = make_http_fetcher(),
                std::optional<std::uint64_t> now = std::nullopt);

  /// The manifest, once obtained; later calls return it at once. A cache
  /// younger than a day is used without a request; an older one is
  /// revalidated with its ETag; a failed request or a body that does not
  /// decode falls back to the cached manifest, stale or none, and marks the
  /// endpoint as failed for the session. `manifest.json` is written first
  /// and its metadata only after it, so metadata never describes a manifest
  /// that is not on disk.
  const Manifest *ensure_manifest();

  /// The exported names of `package` at its manifest version: from the
  /// cache file when it is there and matches the manifest's SHA-256, else
  /// downloaded, checked against the SHA-256 and cached. Errors: no
  /// manifest, the package not in it, a name or version that is not a plain
  /// segment, a failed download, a body that is not UTF-8, a checksum
  /// mismatch (then nothing is cached).
  PackageExportsResult fetch_package_exports(std::string_view package);

  /// Every list in the cache for the cached manifest's versions, without
  /// the network; lists that are missing, not UTF-8 or fail their checksum
  /// are skipped. Empty without a cached manifest.
  [[nodiscard]] RemoteExports load_remote_exports() const;

  [[nodiscard]] const std::string &base_url() const noexcept { return base_url_; }
  [[nodiscard]] const Path &cache_dir() const noexcept { return cache_dir_; }
  [[nodiscard]] std::uint64_t now() const noexcept { return now_; }

private:
  [[nodiscard]] Path list_path(std::string_view package, std::string_view version) const;

  std::optional<Manifest> manifest_;
  std::string base_url_;
  Path cache_dir_;
  RemoteSession &session_;
  std::unique_ptr<HttpFetcher> fetcher_;
  std::uint64_t now_ = 0;
};

} // namespace orvex::rindex
