// Helpers shared by the text tests: random UTF-8 texts built from fragments
// that exercise every line ending and every UTF-8 length, and the character
// boundaries of a text found by decoding it.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/utf8.hpp"

namespace orvex::text::testing {

// ASCII, every line ending, and characters of 2, 3 and 4 bytes.
inline constexpr std::string_view kFragments[] = {
    "a", "bc", " ", "\n", "\r\n", "\r", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
};

inline std::string random_text(std::mt19937_64 &random, std::size_t max_fragments) {
  std::uniform_int_distribution<std::size_t> n_fragments(0, max_fragments);
  std::uniform_int_distribution<std::size_t> fragment(0, std::size(kFragments) - 1);
  std::string text;
  for (std::size_t i = n_fragments(random); i > 0; --i) {
    text += kFragments[fragment(random)];
  }
  return text;
}

// Every offset that starts a character, plus the text's length.
inline std::vector<std::uint64_t> char_boundaries(std::string_view text) {
  std::vector<std::uint64_t> boundaries;
  std::size_t i = 0;
  while (i < text.size()) {
    boundaries.push_back(i);
    const auto decoded = utf8::decode(text.substr(i));
    i += decoded ? decoded->length : 1;
  }
  boundaries.push_back(text.size());
  return boundaries;
}

} // namespace orvex::text::testing
