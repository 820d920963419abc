// The format cache of `format --check`, per set of formatting options, in
// two files:
// - the already-formatted keys: the 64-bit keys of the inputs known to be
//   formatted, so that a later check passes over an unchanged formatted
//   file after one read and one hash;
// - the would-change entries: for an input that would change, its formatted
//   text (checked as a rewrite checks it before it was stored) and the
//   offsets of its format directives that change nothing, so that a later
//   check prints the same diff and directives after one read and two
//   hashes, without formatting.
//
// Layout on disk: <cache root>/format/<version>/<options hash>.leb128 and
// <options hash>.changes, one directory per program version and one pair
// of files per options set.
//
// The keys file is a run of unsigned LEB128 numbers: the format version (2),
// the key count and the keys. There is no header or checksum; bytes after
// the last key are ignored. Keys 1 and 300 are the five bytes 02 02 01 AC 02.
//
// The changes file starts with the 8 bytes "ORVXCHG\n", its format version
// (u32, 1), the run generation (u64) and the entry count (u64); each entry
// is its key, the hash of the path that stored it, the generation it was
// last used in, the input's length and second hash (u64 each), the count
// of directive offsets (u32) and the offsets (u32 each), the formatted
// text's length (u64) and bytes, and a SipHash-1-3 of all the entry's bytes
// before it (u64). Integers are little-endian. An entry whose hash does not
// match is dropped; a file cut short keeps the whole entries before the cut;
// another magic or version reads as no entries. An entry answers an input
// only when the input's key, length and second hash all match it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

/// The extension of the would-change file, next to the keys file.
inline constexpr std::string_view kChangesFileExtension = ".changes";

/// The first bytes of a would-change file, and its format version.
inline constexpr std::string_view kChangesMagic = "ORVXCHG\n";
inline constexpr std::uint32_t kChangesFormatVersion = 1;

/// The would-change entries keep at most this many bytes of formatted text
/// per options set; when a save would keep more, the entries used longest
/// ago go first. A file whose output alone is larger is not remembered.
inline constexpr std::uint64_t kMaxChangedBytes = 32ULL << 20;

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

/// The second hash of an input's text, SipHash-1-3 under a fixed non-zero
/// key: with the key and the length it identifies a would-change entry's
/// input.
std::uint64_t input_check_hash(std::string_view text);

/// The hash of a path that ties a would-change entry to the file it came
/// from, so that an entry the file no longer matches can be dropped.
std::uint64_t path_hash(std::string_view path);

/// What the cache remembers of an input that would change.
struct ChangeEntry {
  std::uint64_t key = 0;
  std::uint64_t path_hash = 0;
  std::uint64_t generation = 0;
  std::uint64_t input_length = 0;
  std::uint64_t input_check = 0;
  /// Start offsets, in the input, of the format directives that change
  /// nothing, in source order.
  std::vector<std::uint32_t> unused_directives;
  /// The formatted text; it points into the loaded file or into text the
  /// cache owns.
  std::string_view formatted_text;
};

/// The entries of a would-change file's bytes and its generation: the whole
/// entries whose hash matches, up to the first one the bytes cannot hold.
/// None when the magic or the version is another.
struct DecodedChanges {
  std::uint64_t generation = 0;
  std::vector<ChangeEntry> entries;
};
std::optional<DecodedChanges> decode_changes_file(std::string_view bytes);

/// The bytes of a would-change file holding `entries` in the given order.
std::string encode_changes_file(std::uint64_t generation, std::span<const ChangeEntry> entries);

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

  /// The would-change file of `options` under `cache_root`: the keys
  /// file's path with the extension .changes.
  static Path changes_file_path(const Path &cache_root, const FormatOptions &options);

  [[nodiscard]] const Path &path() const { return path_; }
  [[nodiscard]] const Path &changes_path() const { return changes_path_; }
  /// Whether a save would write: a key or an entry was added, or an entry
  /// of a file seen in this run no longer matches it.
  [[nodiscard]] bool dirty() const { return dirty_ || changes_dirty_ || has_stale_changes(); }
  [[nodiscard]] std::size_t size() const { return keys_.size(); }
  [[nodiscard]] std::size_t change_count() const { return changes_.size(); }
  [[nodiscard]] bool contains(std::uint64_t key) const { return keys_.contains(key); }

  /// Adds a key; the cache becomes dirty when the key is new.
  void insert(std::uint64_t key);

  /// The remembered change of the input `text` with key `key`, or none.
  /// The entry must match the text's length and `input_check_hash`, so a
  /// damaged or colliding entry never stands for another text. Safe to
  /// call from several threads while nothing is added.
  [[nodiscard]] const ChangeEntry *find_change(std::uint64_t key, std::string_view text) const;

  /// Remembers that `text`, read from the file with hash `path`, would
  /// change to `formatted` with the directive offsets given; the formatted
  /// text must be what a rewrite would accept. Replaces an entry of the
  /// same key.
  void insert_change(std::uint64_t key, std::uint64_t path, std::string_view text,
                     std::uint64_t input_check, std::string formatted,
                     std::span<const std::uint32_t> unused_directives);

  /// Notes that this run read the file with hash `path` and found the
  /// input with key `key` there. A would-change entry of that file with
  /// another key is stale and is dropped at the next save; an entry of the
  /// key counts as used in this run.
  void record_seen(std::uint64_t path, std::uint64_t key);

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
  FormatCache(Path path, Path changes_path, std::unordered_set<std::uint64_t> keys)
      : path_(std::move(path)), changes_path_(std::move(changes_path)), keys_(std::move(keys)) {}

  [[nodiscard]] bool has_stale_changes() const;
  [[nodiscard]] bool is_stale(const ChangeEntry &entry) const;
  // The entries to write: the stale ones dropped, then as many as fit in
  // kMaxChangedBytes, the most recently used first.
  [[nodiscard]] std::vector<const ChangeEntry *> kept_changes() const;
  Result<void> save_changes();

  Path path_;
  Path changes_path_;
  std::unordered_set<std::uint64_t> keys_;
  bool dirty_ = false;

  // The would-change entries by key. Their texts point into `loaded_` or
  // into `owned_`, which keep their bytes in place when the cache moves.
  std::unordered_map<std::uint64_t, ChangeEntry> changes_;
  std::unique_ptr<std::string> loaded_;
  std::vector<std::unique_ptr<std::string>> owned_;
  std::uint64_t generation_ = 0;
  bool changes_dirty_ = false;
  // The files seen in this run and the keys found in them.
  std::unordered_set<std::uint64_t> seen_paths_;
  std::unordered_set<std::uint64_t> seen_keys_;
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
