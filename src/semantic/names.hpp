// Interned names: every distinct name of a model is stored once, in large
// chunks that never move, and is known by a dense 32-bit id. Two names are
// equal exactly when their ids are equal, so models compare and index names
// as integers; a name's text is a view that lives as long as the table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvex::semantic {

/// The id of a name in its model's `NameTable`, dense from 0.
using NameId = std::uint32_t;

class NameTable {
public:
  NameTable() = default;
  NameTable(NameTable &&) noexcept = default;
  NameTable &operator=(NameTable &&) noexcept = default;
  NameTable(const NameTable &) = delete;
  NameTable &operator=(const NameTable &) = delete;

  /// The id of `name`, added when it is new. The text is copied.
  NameId intern(std::string_view name);
  /// The id of `name` when it is in the table.
  [[nodiscard]] std::optional<NameId> find(std::string_view name) const noexcept;
  /// The text of `id`; `id` must come from this table.
  [[nodiscard]] std::string_view text(NameId id) const noexcept { return texts_[id]; }
  [[nodiscard]] std::uint32_t size() const noexcept {
    return static_cast<std::uint32_t>(texts_.size());
  }
  /// A table with the same names under the same ids, its texts copied.
  [[nodiscard]] NameTable clone() const;
  /// Bytes held: the chunks, the texts' views and the hash slots.
  [[nodiscard]] std::size_t memory_bytes() const noexcept;

private:
  static constexpr std::size_t kChunkBytes = 16 * 1024;
  [[nodiscard]] std::size_t slot_of(std::string_view name) const noexcept;
  void grow();

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_capacity_ = 0; // bytes of the last chunk
  std::size_t chunk_used_ = 0;     // bytes used in the last chunk
  std::size_t chunk_bytes_ = 0;    // bytes allocated in all chunks
  std::vector<std::string_view> texts_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> slots_; // id + 1; 0 is an empty slot
};

} // namespace orvex::semantic
