/*
 * Keeps one options set's two cache files in memory for a run and writes back what is worth
 * keeping. Loading is lenient: a keys file that does not decode counts as empty, while a changes
 * file loses just its damaged entries. During the run, lookups and inserts work on the in-memory
 * tables, and `record_seen` collects the paths and keys by which a save tells stale entries from
 * live ones, so it has to run before the save. Saving encodes only the file that has something
 * new, replaces it, and then clears out the directories of other program versions.
 */
#include "src/formatter/check/cache.hpp"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "orvex-base/file_io.hpp"
#include "orvex-base/log.hpp"
#include "orvex-base/siphash.hpp"
#include "orvex-base/version.hpp"
#include "src/config/cache_root.hpp"

namespace orvex::formatter::check {

namespace {

// Reads one unsigned LEB128 number of at most `max_bytes` bytes whose last
// allowed byte is at most `last_byte_limit`.
std::optional<std::uint64_t> read_leb128(std::string_view bytes, std::size_t &offset,
                                         unsigned max_bytes, unsigned last_byte_limit) {
  // `offset` moves on even when the read fails, so a caller has to give up after an empty result.
  // Longer forms than needed are accepted: 81 00 reads as 1.
  std::uint64_t value = 0;
  for (unsigned i = 0; i < max_bytes; ++i) {
    if (offset >= bytes.size()) {
      return std::nullopt;
    }
    const auto byte = static_cast<unsigned char>(bytes[offset++]);
    // Nine bytes carry 63 bits, so a tenth may add only one more (limit 0x01); four carry 28, so a
    // fifth may add four (limit 0x0F). Both limits lie below 0x80, so a last allowed byte that
    // asks for a continuation fails here too.
    if (i + 1 == max_bytes && byte > last_byte_limit) {
      return std::nullopt;
    }
    // The lowest seven bits come first. For AC 02 the first byte gives 0x2C = 44 and the second 2
    // << 7 = 256, together 300.
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

// The loop tests at its end so that zero still gets its one byte, 00. For 300 the first pass takes
// 0x2C, leaves 2 and sets the high bit, giving AC; the second writes 02.
void write_leb128(std::string &out, std::uint64_t value) {
  do {
    auto byte = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
    if (value != 0) {
      byte |= 0x80;
    }
    out.push_back(static_cast<char>(byte));
  } while (value != 0);
}

// The key of the second input hash and of the path hash; any fixed
// non-zero keys, so that neither hash is the zero-key hash of the keys.
constexpr std::uint64_t kInputCheckKey0 = 0x6f727665782d6368ULL;
// With other key values, stored entries would still decode, since their trailing hash does not use
// these keys, but `find_change` would reject them.
constexpr std::uint64_t kInputCheckKey1 = 0x616e67652d696e70ULL;
// With other path keys, the path hashes in existing files would match no path seen in a run, and
// their entries would no longer be recognised as stale.
constexpr std::uint64_t kPathKey0 = 0x6f727665782d7061ULL;
constexpr std::uint64_t kPathKey1 = 0x74682d6f662d696eULL;

// Shifting rather than copying memory fixes the byte order whatever the host: 0x01020304 is
// written as 04 03 02 01.
void write_u32(std::string &out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

void write_u64(std::string &out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// Reads fixed-width little-endian numbers and byte runs from a file's bytes;
// once a read runs past the end every later read fails too.
class ByteReader {
public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] std::size_t offset() const { return offset_; }
  // Zero after a failure, so a size check against it also refuses when an earlier read has failed.
  [[nodiscard]] std::size_t left() const { return failed_ ? 0 : bytes_.size() - offset_; }

  std::optional<std::uint64_t> u64() { return number(8); }
  std::optional<std::uint32_t> u32() {
    const auto value = number(4);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
  }
  std::optional<std::string_view> take(std::uint64_t length) {
    // `offset_` never passes the end, so the subtraction cannot wrap, whereas a sum could: with 8
    // of 10 bytes read and a damaged length of 2^64 - 1, `offset_ + length` would wrap to 7 and
    // seem to fit.
    if (failed_ || length > bytes_.size() - offset_) {
      failed_ = true;
      return std::nullopt;
    }
    const std::string_view run = bytes_.substr(offset_, static_cast<std::size_t>(length));
    offset_ += static_cast<std::size_t>(length);
    return run;
  }

private:
  std::optional<std::uint64_t> number(unsigned width) {
    const auto run = take(width);
    if (!run) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      // `char` may be signed; without the step through `unsigned char`, a byte of 0x80 or more
      // would be sign-extended and set all the higher bits.
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>((*run)[i])) << (8 * i);
    }
    return value;
  }

  std::string_view bytes_;
  std::size_t offset_ = 0;
  bool failed_ = false;
};

// One entry as the file holds it, without its trailing hash.
void encode_entry(std::string &out, const ChangeEntry &entry) {
  // The order and widths here must mirror the reads in `decode_entry`; changing either calls for a
  // new `kChangesFormatVersion`, or old files would be misread.
  write_u64(out, entry.key);
  write_u64(out, entry.path_hash);
  write_u64(out, entry.generation);
  write_u64(out, entry.input_length);
  write_u64(out, entry.input_check);
  write_u32(out, static_cast<std::uint32_t>(entry.unused_directives.size()));
  for (const std::uint32_t offset : entry.unused_directives) {
    write_u32(out, offset);
  }
  write_u64(out, entry.formatted_text.size());
  out.append(entry.formatted_text);
}

// The next whole entry, or none when the bytes cannot hold one. `valid` is
// set when the entry's hash matches and its offsets lie inside its input.
std::optional<ChangeEntry> decode_entry(ByteReader &reader, std::string_view bytes, bool &valid) {
  const std::size_t start = reader.offset();
  ChangeEntry entry;
  const auto key = reader.u64();
  const auto path = reader.u64();
  const auto generation = reader.u64();
  const auto input_length = reader.u64();
  const auto input_check = reader.u64();
  const auto directive_count = reader.u32();
  // Failure sticks in the reader, so a count that is present proves that the five numbers before
  // it were read as well. The bound keeps a damaged count from forcing a large reservation and
  // guarantees that each offset read below succeeds: 10 bytes left allow at most 2 offsets.
  if (!directive_count || *directive_count > reader.left() / 4) {
    return std::nullopt;
  }
  entry.key = *key;
  entry.path_hash = *path;
  entry.generation = *generation;
  entry.input_length = *input_length;
  entry.input_check = *input_check;
  entry.unused_directives.reserve(*directive_count);
  for (std::uint32_t i = 0; i < *directive_count; ++i) {
    entry.unused_directives.push_back(*reader.u32());
  }
  const auto output_length = reader.u64();
  if (!output_length) {
    return std::nullopt;
  }
  const auto output = reader.take(*output_length);
  // Taken before the hash is read, because the hash covers the entry's bytes up to but not
  // including itself.
  const std::size_t end = reader.offset();
  const auto check = reader.u64();
  if (!output || !check) {
    return std::nullopt;
  }
  // This is a view into `bytes`, not a copy, so the caller must keep those bytes alive and in
  // place as long as the entry.
  entry.formatted_text = *output;
  // A mismatch does not end the decoding: the reader already stands behind the entry, so the
  // caller can skip this one and try the next. Offsets must be strictly below the input length, so
  // an entry for an empty input can have none.
  valid = siphash13(bytes.substr(start, end - start)) == *check &&
          std::all_of(entry.unused_directives.begin(), entry.unused_directives.end(),
                      [&](std::uint32_t offset) { return offset < entry.input_length; });
  return entry;
}

// A digit is due at the start and after each dot, so "0.24.0" and "7" pass, while "", ".1", "1.",
// "1..2" and "1.2-beta" do not.
bool is_version_name(std::string_view name) {
  bool expect_digit = true;
  for (const char c : name) {
    if (c >= '0' && c <= '9') {
      expect_digit = false;
    } else if (c == '.' && !expect_digit) {
      expect_digit = true;
    } else {
      return false;
    }
  }
  return !name.empty() && !expect_digit;
}

} // namespace

// The result names the files, so a change to the fields, their order or their widths makes
// existing caches go unread. An option that affects the output but is left out here would let two
// settings share one cache.
std::uint64_t format_options_hash(const FormatOptions &options) {
  SipHasher hasher(1, 3);
  hasher.write_u64_le(options.line_width);
  hasher.write_u64_le(options.indent_width);
  hasher.write_u64_le(static_cast<std::uint64_t>(options.line_ending));
  hasher.write_u8(options.roxygen ? 1 : 0);
  return hasher.finish();
}

std::uint64_t format_cache_key(const CacheInput &input) {
  SipHasher hasher(1, 3);
  hasher.write_u64_le(static_cast<std::uint64_t>(input.kind));
  hasher.write(input.text);
  // Marks the end of the text before the flag; 0xFF never occurs in valid UTF-8.
  hasher.write_u8(0xFF);
  if (input.kind == InputKind::RSource) {
    hasher.write_u8(input.roxygen_markdown ? 1 : 0);
  }
  return hasher.finish();
}

std::uint64_t input_check_hash(std::string_view text) {
  return siphash13(text, kInputCheckKey0, kInputCheckKey1);
}

// Hashes the spelling as given: "a/b.R" and "./a/b.R" count as two files, and an entry stored
// under one is not made stale by seeing the other.
std::uint64_t path_hash(std::string_view path) { return siphash13(path, kPathKey0, kPathKey1); }

std::optional<DecodedChanges> decode_changes_file(std::string_view bytes) {
  ByteReader reader(bytes);
  const auto magic = reader.take(kChangesMagic.size());
  if (!magic || *magic != kChangesMagic) {
    return std::nullopt;
  }
  const auto version = reader.u32();
  if (!version || *version != kChangesFormatVersion) {
    return std::nullopt;
  }
  const auto generation = reader.u64();
  const auto count = reader.u64();
  if (!generation || !count) {
    return std::nullopt;
  }
  DecodedChanges decoded;
  decoded.generation = *generation;
  // The count only limits the loop and reserves nothing, so one that is too high merely ends in a
  // failed read.
  for (std::uint64_t i = 0; i < *count; ++i) {
    bool valid = false;
    std::optional<ChangeEntry> entry = decode_entry(reader, bytes, valid);
    if (!entry) {
      break;
    }
    if (valid) {
      decoded.entries.push_back(std::move(*entry));
    }
  }
  return decoded;
}

std::string encode_changes_file(std::uint64_t generation, std::span<const ChangeEntry> entries) {
  std::string out;
  // The 20 bytes are the version (4), the generation (8) and the entry count (8).
  std::size_t size = kChangesMagic.size() + 20;
  for (const ChangeEntry &entry : entries) {
    size += 52 + 4 * entry.unused_directives.size() + entry.formatted_text.size();
  }
  out.reserve(size);
  out.append(kChangesMagic);
  write_u32(out, kChangesFormatVersion);
  write_u64(out, generation);
  write_u64(out, entries.size());
  for (const ChangeEntry &entry : entries) {
    // Marks where this entry begins, so that its hash leaves out the header and the entries before
    // it.
    const std::size_t start = out.size();
    encode_entry(out, entry);
    write_u64(out, siphash13(std::string_view(out).substr(start)));
  }
  return out;
}

std::optional<std::vector<std::uint64_t>> decode_cache_file(std::string_view bytes) {
  std::size_t offset = 0;
  const auto version = read_leb128(bytes, offset, 5, 0x0F);
  if (!version) {
    return std::nullopt;
  }
  const auto count = read_leb128(bytes, offset, 10, 0x01);
  if (!count) {
    return std::nullopt;
  }
  std::vector<std::uint64_t> keys;
  // Every key takes at least one byte, so a count above the bytes left is
  // damaged and gets no reservation at all.
  if (*count <= bytes.size() - offset) {
    keys.reserve(static_cast<std::size_t>(std::min(*count, kMaxReservedKeys)));
  }
  // Each pass consumes at least one byte or fails, so a damaged count cannot keep the loop running
  // past the file's size. A missing key rejects the whole file, as there is no checksum to vouch
  // for the part already read.
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto key = read_leb128(bytes, offset, 10, 0x01);
    if (!key) {
      return std::nullopt;
    }
    keys.push_back(*key);
  }
  if (*version != kCacheFormatVersion) {
    return std::nullopt;
  }
  return keys;
}

std::string encode_cache_file(const std::vector<std::uint64_t> &keys) {
  std::string out;
  // Ten bytes is the longest form of a 64-bit number. The 2 covers the version and a count below
  // 128; a larger count just lets the string grow.
  out.reserve(2 + keys.size() * 10);
  write_leb128(out, kCacheFormatVersion);
  write_leb128(out, keys.size());
  for (const std::uint64_t key : keys) {
    write_leb128(out, key);
  }
  return out;
}

// Neither the keys nor the options hash includes the program version, so this directory level
// alone keeps one version from using another's results.
Path FormatCache::file_path(const Path &cache_root, const FormatOptions &options) {
  return cache_root.join(Path("format"))
      .join(Path(kVersion))
      .join(Path(fmt::format("{:016x}{}", format_options_hash(options), kCacheFileExtension)));
}

Path FormatCache::changes_file_path(const Path &cache_root, const FormatOptions &options) {
  return cache_root.join(Path("format"))
      .join(Path(kVersion))
      .join(Path(fmt::format("{:016x}{}", format_options_hash(options), kChangesFileExtension)));
}

FormatCache FormatCache::load(const Path &cache_root, const FormatOptions &options) {
  Path path = file_path(cache_root, options);
  std::unordered_set<std::uint64_t> keys;
  // A failed read, such as a missing file on a first run, passes silently; only content that does
  // not decode is logged.
  if (Result<std::string> bytes = read_file(path)) {
    if (auto decoded = decode_cache_file(*bytes)) {
      keys.reserve(decoded->size());
      keys.insert(decoded->begin(), decoded->end());
    } else {
      ORVEX_DEBUG(kLogTarget, "ignoring unreadable format cache {}", path.str());
    }
  }
  FormatCache cache(std::move(path), changes_file_path(cache_root, options), std::move(keys));
  if (Result<std::string> bytes = read_file(cache.changes_path_)) {
    // The bytes move to their final place before decoding, because the entries view them; views
    // into the local string would dangle once this block ends.
    cache.loaded_ = std::make_unique<std::string>(std::move(*bytes));
    if (auto decoded = decode_changes_file(*cache.loaded_)) {
      cache.generation_ = decoded->generation;
      cache.changes_.reserve(decoded->entries.size());
      for (ChangeEntry &entry : decoded->entries) {
        // Copied out first, since the entry is moved from in the next call. If a file holds a key
        // twice, the later entry wins.
        const std::uint64_t key = entry.key;
        cache.changes_.insert_or_assign(key, std::move(entry));
      }
    } else {
      ORVEX_DEBUG(kLogTarget, "ignoring unreadable format cache {}", cache.changes_path_.str());
    }
  }
  return cache;
}

void FormatCache::insert(std::uint64_t key) {
  if (keys_.insert(key).second) {
    dirty_ = true;
  }
}

const ChangeEntry *FormatCache::find_change(std::uint64_t key, std::string_view text) const {
  const auto found = changes_.find(key);
  // The length is compared first, so the text is hashed only when key and length both match. A hit
  // does not mark the entry as used; that takes a `record_seen` call.
  if (found == changes_.end() || found->second.input_length != text.size() ||
      found->second.input_check != input_check_hash(text)) {
    return nullptr;
  }
  return &found->second;
}

void FormatCache::insert_change(std::uint64_t key, std::uint64_t path, std::string_view text,
                                std::uint64_t input_check, std::string formatted,
                                std::span<const std::uint32_t> unused_directives) {
  // Comes before the size check, so that an older entry of this file under another key becomes
  // stale even when the new text is too large to keep.
  record_seen(path, key);
  if (formatted.size() > kMaxChangedBytes) {
    return;
  }
  // Each text has its own heap string, so growth of `owned_` moves pointers and not the bytes the
  // entries view. The text of a replaced entry stays here until the cache is destroyed.
  owned_.push_back(std::make_unique<std::string>(std::move(formatted)));
  ChangeEntry entry;
  entry.key = key;
  entry.path_hash = path;
  entry.input_length = text.size();
  entry.input_check = input_check;
  entry.unused_directives.assign(unused_directives.begin(), unused_directives.end());
  entry.formatted_text = *owned_.back();
  changes_.insert_or_assign(key, std::move(entry));
  changes_dirty_ = true;
}

void FormatCache::record_seen(std::uint64_t path, std::uint64_t key) {
  seen_paths_.insert(path);
  seen_keys_.insert(key);
}

// If a.R was stored with key 5 and now reads as key 9, entry 5 is stale, unless another file seen
// in this run still has key 5. Entries of files not seen are kept, so checking one directory does
// not discard the results of the others.
bool FormatCache::is_stale(const ChangeEntry &entry) const {
  return seen_paths_.contains(entry.path_hash) && !seen_keys_.contains(entry.key);
}

bool FormatCache::has_stale_changes() const {
  if (seen_paths_.empty()) {
    return false;
  }
  return std::any_of(changes_.begin(), changes_.end(),
                     [&](const auto &item) { return is_stale(item.second); });
}

std::vector<const ChangeEntry *> FormatCache::kept_changes() const {
  std::vector<const ChangeEntry *> kept;
  kept.reserve(changes_.size());
  for (const auto &[key, entry] : changes_) {
    if (!is_stale(entry)) {
      kept.push_back(&entry);
    }
  }
  // Used in this run first, then by the generation of their last use; the
  // key breaks ties, so that the file does not depend on the map's order.
  const auto used = [&](const ChangeEntry *entry) { return seen_keys_.contains(entry->key); };
  std::sort(kept.begin(), kept.end(), [&](const ChangeEntry *a, const ChangeEntry *b) {
    if (used(a) != used(b)) {
      return used(a);
    }
    if (a->generation != b->generation) {
      return a->generation > b->generation;
    }
    return a->key < b->key;
  });
  std::uint64_t bytes = 0;
  std::size_t fitting = 0;
  // Stops at the first text that does not fit instead of looking for smaller ones behind it: of
  // 20, 10, 5 and 1 MiB, the first two make 30, the third would make 35, and the last is dropped
  // as well.
  while (fitting < kept.size() &&
         bytes + kept[fitting]->formatted_text.size() <= kMaxChangedBytes) {
    bytes += kept[fitting]->formatted_text.size();
    ++fitting;
  }
  kept.resize(fitting);
  return kept;
}

Result<void> FormatCache::save_changes() {
  const std::uint64_t generation = generation_ + 1;
  std::vector<ChangeEntry> entries;
  for (const ChangeEntry *entry : kept_changes()) {
    entries.push_back(*entry);
    if (seen_keys_.contains(entry->key)) {
      // Only entries used in this run get the new number. After loading generation 7, a used entry
      // is written with 8, while an unused one from generation 5 keeps 5 and so ranks behind it.
      entries.back().generation = generation;
    }
  }
  const std::string bytes = encode_changes_file(generation, entries);
  // On failure nothing in memory has changed yet, so the cache stays dirty and a later save tries
  // again.
  if (Result<void> written = write_file_atomically(changes_path_, bytes); !written) {
    return fail(fmt::format("cache I/O error: {}", written.error().to_string()));
  }
  // The written entries stay in memory as they were; only the flags and
  // the generation follow the file.
  std::erase_if(changes_, [&](const auto &item) { return is_stale(item.second); });
  // The generations of the entries in memory are not updated, but `seen_keys_` still holds the
  // used keys, so another save stamps them again.
  generation_ = generation;
  changes_dirty_ = false;
  return {};
}

Result<void> FormatCache::save() {
  // Uses alone do not count: a run that only finds known entries leaves the changes file, and the
  // generations in it, as they were.
  const bool write_changes = changes_dirty_ || has_stale_changes();
  if (!dirty_ && !write_changes) {
    return {};
  }
  // Both files lie in this directory, so creating it once serves both writes.
  const std::optional<Path> version_directory = path_.parent();
  if (!version_directory || version_directory->empty()) {
    return fail("could not determine a cache directory");
  }
  std::error_code error;
  std::filesystem::create_directories(version_directory->fs(), error);
  if (error) {
    return fail(fmt::format("cache I/O error: {}", error.message()));
  }
  if (dirty_) {
    const std::string bytes =
        encode_cache_file(std::vector<std::uint64_t>(keys_.begin(), keys_.end()));
    if (Result<void> written = write_file_atomically(path_, bytes); !written) {
      return fail(fmt::format("cache I/O error: {}", written.error().to_string()));
    }
    // Cleared at once, so that if the changes file then fails, the next save does not write the
    // keys again.
    dirty_ = false;
  }
  if (write_changes) {
    if (Result<void> written = save_changes(); !written) {
      return written;
    }
  }
  // Reached only after the writes have succeeded; a failed save leaves the other versions' caches
  // in place.
  if (const std::optional<Path> format_directory = version_directory->parent()) {
    remove_other_versions(*format_directory, version_directory->file_name());
  }
  return {};
}

std::optional<FormatCache> open_format_cache(bool cache_enabled, bool no_cache,
                                             const std::optional<Path> &configured_cache_dir,
                                             const FormatOptions &options) {
  if (!cache_enabled || no_cache) {
    return std::nullopt;
  }
  Result<Path> root = config::cache_root(std::nullopt, configured_cache_dir);
  if (!root) {
    return std::nullopt;
  }
  return FormatCache::load(*root, options);
}

void remove_other_versions(const Path &format_directory, std::string_view current_version) {
  DIR *directory = ::opendir(format_directory.str().c_str());
  if (directory == nullptr) {
    return;
  }
  // The names are copied and the directory closed before anything is removed, because a later
  // `readdir` may overwrite `d_name` and removing entries during the listing could disturb it. "."
  // and ".." fail the version test.
  std::vector<std::string> names;
  while (const dirent *entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != current_version && is_version_name(name)) {
      names.emplace_back(name);
    }
  }
  ::closedir(directory);
  for (const std::string &name : names) {
    const Path entry = format_directory.join(Path(name));
    struct stat info {};
    // `lstat` describes a link itself, which is what lets the link case below be told from a real
    // directory.
    if (::lstat(entry.str().c_str(), &info) != 0) {
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      struct stat target {};
      // `stat` follows the link, so a dangling link or one to a plain file is left alone.
      if (::stat(entry.str().c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        ::unlink(entry.str().c_str());
      }
    } else if (S_ISDIR(info.st_mode)) {
      // remove_all does not follow symbolic links below the directory.
      std::error_code error;
      std::filesystem::remove_all(entry.fs(), error);
    }
  }
}

} // namespace orvex::formatter::check
