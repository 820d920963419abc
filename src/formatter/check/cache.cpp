#include "src/formatter/check/cache.hpp"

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
  std::uint64_t value = 0;
  for (unsigned i = 0; i < max_bytes; ++i) {
    if (offset >= bytes.size()) {
      return std::nullopt;
    }
    const auto byte = static_cast<unsigned char>(bytes[offset++]);
    if (i + 1 == max_bytes && byte > last_byte_limit) {
      return std::nullopt;
    }
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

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
  hasher.write_u8(0xFF);
  if (input.kind == InputKind::RSource) {
    hasher.write_u8(input.roxygen_markdown ? 1 : 0);
  }
  return hasher.finish();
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
  out.reserve(2 + keys.size() * 10);
  write_leb128(out, kCacheFormatVersion);
  write_leb128(out, keys.size());
  for (const std::uint64_t key : keys) {
    write_leb128(out, key);
  }
  return out;
}

Path FormatCache::file_path(const Path &cache_root, const FormatOptions &options) {
  return cache_root.join(Path("format"))
      .join(Path(kVersion))
      .join(Path(fmt::format("{:016x}{}", format_options_hash(options), kCacheFileExtension)));
}

FormatCache FormatCache::load(const Path &cache_root, const FormatOptions &options) {
  Path path = file_path(cache_root, options);
  std::unordered_set<std::uint64_t> keys;
  if (Result<std::string> bytes = read_file(path)) {
    if (auto decoded = decode_cache_file(*bytes)) {
      keys.reserve(decoded->size());
      keys.insert(decoded->begin(), decoded->end());
    } else {
      ORVEX_DEBUG(kLogTarget, "ignoring unreadable format cache {}", path.str());
    }
  }
  return FormatCache(std::move(path), std::move(keys));
}

void FormatCache::insert(std::uint64_t key) {
  if (keys_.insert(key).second) {
    dirty_ = true;
  }
}

Result<void> FormatCache::save() {
  if (!dirty_) {
    return {};
  }
  const std::optional<Path> version_directory = path_.parent();
  if (!version_directory || version_directory->empty()) {
    return fail("could not determine a cache directory");
  }
  std::error_code error;
  std::filesystem::create_directories(version_directory->fs(), error);
  if (error) {
    return fail(fmt::format("cache I/O error: {}", error.message()));
  }
  const std::string bytes =
      encode_cache_file(std::vector<std::uint64_t>(keys_.begin(), keys_.end()));
  if (Result<void> written = write_file_atomically(path_, bytes); !written) {
    return fail(fmt::format("cache I/O error: {}", written.error().to_string()));
  }
  dirty_ = false;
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
    if (::lstat(entry.str().c_str(), &info) != 0) {
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      struct stat target {};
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
