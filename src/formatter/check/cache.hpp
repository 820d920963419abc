// The already-formatted cache of `format --check`: per set of formatting
// options, the 64-bit keys of the inputs known to be formatted under them, so
// that a later check passes over an unchanged formatted file after one read
// and one hash. It holds no texts.
//
// Layout on disk: <cache root>/format/<version>/<options hash>.leb128, one
// directory per program version and one file per options set. The file is a
// run of unsigned LEB128 numbers: the format version (2), the key count and
// the keys. There is no header or checksum; bytes after the last key are
// ignored. Keys 1 and 300 are the five bytes 02 02 01 AC 02.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"
#include "orvex-formatter/formatter/options.hpp"

namespace orvex::formatter::check {

/// The log target of the format check and its cache.
inline constexpr std::string_view kLogTarget = "orvex::formatter::check";

/// The version of the file format; a file of another version reads as empty.
inline constexpr std::uint32_t kCacheFormatVersion = 2;

/// The extension of a cache file, naming its encoding.
inline constexpr std::string_view kCacheFileExtension = ".leb128";

/// At most this many keys are reserved up front, whatever a file's count
/// says, so that a damaged count cannot force a huge allocation.
inline constexpr std::uint64_t kMaxReservedKeys = 131072;

/// The kind of a cached input; the numbers enter the key.
enum class InputKind : std::uint8_t { RSource = 0, Description = 1 };

/// What a key is computed from. The roxygen-markdown flag counts for R
/// sources only.
struct CacheInput {
  InputKind kind = InputKind::RSource;
  std::string_view text;
  bool roxygen_markdown = false;
};

/// SipHash-1-3 with a zero key over the line width, the indent width and the
/// line-ending code (each as 8 little-endian bytes) and the roxygen switch
/// (one byte, 1 or 0).
std::uint64_t format_options_hash(const FormatOptions &options);

/// SipHash-1-3 with a zero key over the kind code (8 little-endian bytes),
/// the text exactly as read, the byte 0xFF and, for an R source only, one
/// byte with the roxygen-markdown flag. The path does not enter the key, nor
/// do the options (they choose the file instead).
std::uint64_t format_cache_key(const CacheInput &input);

/// The keys of a cache file's bytes; none when the bytes end early, a number
/// is not valid LEB128 of its width (the version at most 5 bytes with a
/// fifth byte of at most 0x0F; the count and keys at most 10 bytes with a
/// tenth byte of at most 0x01), or the version is not 2. The version is
/// tested only after the whole content has decoded.
std::optional<std::vector<std::uint64_t>> decode_cache_file(std::string_view bytes);

/// The bytes of a cache file holding `keys`, in the given order, each number
/// in its shortest form.
std::string encode_cache_file(const std::vector<std::uint64_t> &keys);

class FormatCache {
public:
  /// The cache of `options` under `cache_root`. Never fails: a missing,
  /// unreadable, damaged or other-version file gives an empty cache for the
  /// same path, which the next save rewrites.
  static FormatCache load(const Path &cache_root, const FormatOptions &options);

  /// The file of `options` under `cache_root`:
  /// <root>/format/<version>/<16 lower-case hex digits of the options hash>.leb128.
  static Path file_path(const Path &cache_root, const FormatOptions &options);

  [[nodiscard]] const Path &path() const { return path_; }
  [[nodiscard]] bool dirty() const { return dirty_; }
  [[nodiscard]] std::size_t size() const { return keys_.size(); }
  [[nodiscard]] bool contains(std::uint64_t key) const { return keys_.contains(key); }

  /// Adds a key; the cache becomes dirty when the key is new.
  void insert(std::uint64_t key);

  /// Writes the cache when it is dirty; a clean cache touches nothing. The
  /// version directory is created as needed and the file replaced
  /// atomically, so a concurrent reader sees the old or the new file whole.
  /// Errors: "could not determine a cache directory" (the path has no
  /// parent), "cache I/O error: REASON". After a successful write the
  /// directories of other program versions are removed (see
  /// `remove_other_versions`); failures there are ignored. A successful save
  /// leaves the cache clean.
  Result<void> save();

private:
  FormatCache(Path path, std::unordered_set<std::uint64_t> keys)
      : path_(std::move(path)), keys_(std::move(keys)) {}

  Path path_;
  std::unordered_set<std::uint64_t> keys_;
  bool dirty_ = false;
};

/// The cache of a `format --check` run, or none when the run goes without
/// one: when the configuration's `cache` switch is off, when `--no-cache` is
/// given, or when no cache root can be determined (from `[index] cache-dir`,
/// then ORVEX_CACHE_DIR, then the platform's cache directory). Nothing is
/// reported in any of these cases.
std::optional<FormatCache> open_format_cache(bool cache_enabled, bool no_cache,
                                             const std::optional<Path> &configured_cache_dir,
                                             const FormatOptions &options);

/// Removes from `format_directory` every entry whose name is a version
/// string (digits separated by single dots, such as "0.24.0") other than
/// `current_version` and that is a directory, with its contents. A symbolic
/// link to a directory is removed as a link; its target is never touched.
/// Plain files and entries with other names are left alone, so a cache root
/// shared with other data loses nothing else. Failures are ignored.
void remove_other_versions(const Path &format_directory, std::string_view current_version);

} // namespace orvex::formatter::check
