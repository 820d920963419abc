// R's type codes and the bits of a serialised object's flags word, as both
// readers of the serialisation dispatch on them. The list is sexp_types.def.
#pragma once

#include <cstdint>

namespace orvex::marlet {

/// A type code of the serialisation: the low byte of a flags word. A byte
/// not in sexp_types.def is a value without an enumerator; readers refuse it.
enum class SexpType : std::uint8_t {
#define SEXP_TYPE(name, code, kind) name = code,
#include "marlet/sexp_types.def"
};

/// The parts of a flags word: the type code in the low byte, then whether
/// the object carries attributes and a tag, and a string's levels (its
/// encoding marks) from bit 12 up.
namespace flag {
inline constexpr std::uint32_t kHasAttributes = 1U << 9;
inline constexpr std::uint32_t kHasTag = 1U << 10;
inline constexpr std::uint32_t kBytesLevel = 1U << 13;
inline constexpr std::uint32_t kLatin1Level = 1U << 14;
inline constexpr std::uint32_t kUtf8Level = 1U << 15;
} // namespace flag

inline SexpType type_of(std::uint32_t flags) { return static_cast<SexpType>(flags & 0xFF); }
inline bool has_attributes(std::uint32_t flags) { return (flags & flag::kHasAttributes) != 0; }
inline bool has_tag(std::uint32_t flags) { return (flags & flag::kHasTag) != 0; }

} // namespace orvex::marlet
