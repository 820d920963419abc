#include "src/semantic/names.hpp"

#include <algorithm>
#include <cstring>

namespace orvex::semantic {

namespace {

// FNV-1a over the bytes, mixed at the end so that the low bits used for the
// slot depend on every byte. Names are short; this is fast for them.
std::uint64_t hash_of(std::string_view name) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : name) {
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

} // namespace

std::size_t NameTable::slot_of(std::string_view name) const noexcept {
  const std::uint64_t hash = hash_of(name);
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = static_cast<std::size_t>(hash) & mask;
  for (;;) {
    const std::uint32_t entry = slots_[slot];
    if (entry == 0 || (hashes_[entry - 1] == hash && texts_[entry - 1] == name)) {
      return slot;
    }
    slot = (slot + 1) & mask;
  }
}

void NameTable::grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint32_t entry : old) {
    if (entry == 0) {
      continue;
    }
    std::size_t slot = static_cast<std::size_t>(hashes_[entry - 1]) & mask;
    while (slots_[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    slots_[slot] = entry;
  }
}

NameTable NameTable::clone() const {
  NameTable copy;
  std::size_t bytes = 0;
  for (const std::string_view text : texts_) {
    bytes += text.size();
  }
  // One chunk holds every text; a later name starts a chunk of its own.
  if (bytes > 0) {
    copy.chunks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    copy.chunk_capacity_ = bytes;
    copy.chunk_bytes_ = bytes;
  }
  copy.texts_.reserve(texts_.size());
  for (const std::string_view text : texts_) {
    const char *place = nullptr;
    if (!text.empty()) {
      char *at = copy.chunks_.back().get() + copy.chunk_used_;
      std::memcpy(at, text.data(), text.size());
      copy.chunk_used_ += text.size();
      place = at;
    }
    copy.texts_.emplace_back(place, text.size());
  }
  copy.hashes_ = hashes_;
  copy.slots_ = slots_;
  return copy;
}

NameId NameTable::intern(std::string_view name) {
  // Kept at most half full, so that probes stay short.
  if (2 * (texts_.size() + 1) > slots_.size()) {
    grow();
  }
  const std::size_t slot = slot_of(name);
  if (slots_[slot] != 0) {
    return slots_[slot] - 1;
  }
  const char *place = nullptr;
  if (!name.empty()) {
    if (chunk_capacity_ - chunk_used_ < name.size()) {
      // Chunks start small, since most files have few names, and double up
      // to a limit; a name longer than that gets a chunk of its own size.
      const std::size_t next =
          std::min(kChunkBytes, std::max<std::size_t>(256, 2 * chunk_capacity_));
      chunk_capacity_ = std::max(next, name.size());
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk_capacity_));
      chunk_bytes_ += chunk_capacity_;
      chunk_used_ = 0;
    }
    char *at = chunks_.back().get() + chunk_used_;
    std::memcpy(at, name.data(), name.size());
    chunk_used_ += name.size();
    place = at;
  }
  const auto id = static_cast<NameId>(texts_.size());
  texts_.emplace_back(place, name.size());
  hashes_.push_back(hash_of(name));
  slots_[slot] = id + 1;
  return id;
}

std::optional<NameId> NameTable::find(std::string_view name) const noexcept {
  if (slots_.empty()) {
    return std::nullopt;
  }
  const std::uint32_t entry = slots_[slot_of(name)];
  if (entry == 0) {
    return std::nullopt;
  }
  return entry - 1;
}

std::size_t NameTable::memory_bytes() const noexcept {
  return chunk_bytes_ + texts_.capacity() * sizeof(std::string_view) +
         hashes_.capacity() * sizeof(std::uint64_t) + slots_.capacity() * sizeof(std::uint32_t);
}

} // namespace orvex::semantic
