#include "orvex-base/siphash.hpp"

#include <algorithm>
#include <bit>

namespace orvex {

namespace {

inline void sip_round(std::uint64_t &v0, std::uint64_t &v1, std::uint64_t &v2, std::uint64_t &v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

// The 8 bytes at `data` as a little-endian number, whatever the host's order.
inline std::uint64_t load_le(const char *data) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(data[i]);
  }
  return value;
}

// The first `count` (below 8) bytes at `data` as a little-endian number.
inline std::uint64_t load_partial(const char *data, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(data[i]);
  }
  return value;
}

} // namespace

SipHasher::SipHasher(int compression_rounds, int finalization_rounds, std::uint64_t key0,
                     std::uint64_t key1)
    : compression_rounds_(compression_rounds), finalization_rounds_(finalization_rounds),
      v0_(key0 ^ 0x736f6d6570736575ULL), v1_(key1 ^ 0x646f72616e646f6dULL),
      v2_(key0 ^ 0x6c7967656e657261ULL), v3_(key1 ^ 0x7465646279746573ULL) {}

void SipHasher::compress(std::uint64_t block) {
  v3_ ^= block;
  for (int i = 0; i < compression_rounds_; ++i) {
    sip_round(v0_, v1_, v2_, v3_);
  }
  v0_ ^= block;
}

void SipHasher::write(std::string_view bytes) {
  length_ += bytes.size();
  const char *data = bytes.data();
  std::size_t left = bytes.size();
  // Complete a pending partial block first.
  if (tail_length_ != 0) {
    const std::size_t take = std::min<std::size_t>(8 - tail_length_, left);
    tail_ |= load_partial(data, take) << (8 * tail_length_);
    tail_length_ += static_cast<unsigned>(take);
    data += take;
    left -= take;
    if (tail_length_ < 8) {
      return;
    }
    compress(tail_);
    tail_ = 0;
    tail_length_ = 0;
  }
  // The whole blocks run on local state, which the compiler keeps in
  // registers; the rounds of SipHash-1-3 get a loop of their own.
  std::uint64_t v0 = v0_;
  std::uint64_t v1 = v1_;
  std::uint64_t v2 = v2_;
  std::uint64_t v3 = v3_;
  if (compression_rounds_ == 1) {
    for (; left >= 8; data += 8, left -= 8) {
      const std::uint64_t block = load_le(data);
      v3 ^= block;
      sip_round(v0, v1, v2, v3);
      v0 ^= block;
    }
  } else {
    for (; left >= 8; data += 8, left -= 8) {
      const std::uint64_t block = load_le(data);
      v3 ^= block;
      for (int i = 0; i < compression_rounds_; ++i) {
        sip_round(v0, v1, v2, v3);
      }
      v0 ^= block;
    }
  }
  v0_ = v0;
  v1_ = v1;
  v2_ = v2;
  v3_ = v3;
  tail_ = load_partial(data, left);
  tail_length_ = static_cast<unsigned>(left);
}

void SipHasher::write_u8(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  write(std::string_view(&c, 1));
}

void SipHasher::write_u64_le(std::uint64_t value) {
  // The 8 bytes complete the pending block and leave as many bytes pending
  // as were before: one compression, no byte loop.
  length_ += 8;
  if (tail_length_ == 0) {
    compress(value);
    return;
  }
  const unsigned shift = 8 * tail_length_;
  compress(tail_ | (value << shift));
  tail_ = value >> (64 - shift);
}

std::uint64_t SipHasher::finish() const {
  std::uint64_t v0 = v0_;
  std::uint64_t v1 = v1_;
  std::uint64_t v2 = v2_;
  std::uint64_t v3 = v3_;
  // The last block holds the remaining bytes and the message length modulo
  // 256 in its top byte.
  const std::uint64_t block = tail_ | (length_ << 56);
  v3 ^= block;
  for (int i = 0; i < compression_rounds_; ++i) {
    sip_round(v0, v1, v2, v3);
  }
  v0 ^= block;
  v2 ^= 0xFF;
  for (int i = 0; i < finalization_rounds_; ++i) {
    sip_round(v0, v1, v2, v3);
  }
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::string_view bytes, std::uint64_t key0, std::uint64_t key1) {
  SipHasher hasher(1, 3, key0, key1);
  hasher.write(bytes);
  return hasher.finish();
}

std::uint64_t siphash24(std::string_view bytes, std::uint64_t key0, std::uint64_t key1) {
  SipHasher hasher(2, 4, key0, key1);
  hasher.write(bytes);
  return hasher.finish();
}

} // namespace orvex
