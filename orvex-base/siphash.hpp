// SipHash, the keyed 64-bit hash of Aumasson and Bernstein, written as a
// streaming hasher so that a key can be computed over several pieces (a
// kind code, a whole file's text, a flag) without joining them first.
// SipHash-c-d runs c compression rounds per 8-byte block and d finalisation
// rounds; the already-formatted cache uses SipHash-1-3 with a zero key.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvex {

class SipHasher {
public:
  /// A hasher with `compression_rounds` (c) and `finalization_rounds` (d)
  /// and the 128-bit key given as two little-endian halves.
  SipHasher(int compression_rounds, int finalization_rounds, std::uint64_t key0 = 0,
            std::uint64_t key1 = 0);

  /// Appends bytes to the message; pieces may have any length.
  void write(std::string_view bytes);
  void write_u8(std::uint8_t byte);
  /// Appends the 8 bytes of `value`, least significant first.
  void write_u64_le(std::uint64_t value);

  /// The hash of everything written so far; the hasher stays usable.
  [[nodiscard]] std::uint64_t finish() const;

private:
  void compress(std::uint64_t block);

  int compression_rounds_;
  int finalization_rounds_;
  std::uint64_t v0_;
  std::uint64_t v1_;
  std::uint64_t v2_;
  std::uint64_t v3_;
  // The bytes of an incomplete block, in the low bytes, and how many.
  std::uint64_t tail_ = 0;
  unsigned tail_length_ = 0;
  std::uint64_t length_ = 0;
};

/// SipHash-1-3 of `bytes` with the key (key0, key1).
std::uint64_t siphash13(std::string_view bytes, std::uint64_t key0 = 0, std::uint64_t key1 = 0);

/// SipHash-2-4 of `bytes` with the key (key0, key1).
std::uint64_t siphash24(std::string_view bytes, std::uint64_t key0 = 0, std::uint64_t key1 = 0);

} // namespace orvex
