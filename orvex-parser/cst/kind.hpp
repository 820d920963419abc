// Syntax kinds of R trees and the raw 16-bit values that trees store.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvex::cst {

/// The raw number a tree stores for a kind. R trees read it as `CstKind`;
/// DCF trees have kinds of their own with other numbers.
using RawKind = std::uint16_t;

/// The 107 kinds of R syntax nodes and tokens.
enum class CstKind : RawKind {
#define CST_KIND(name, number) name = number,
#include "orvex-parser/cst/kinds.def"
};

inline constexpr RawKind kCstKindCount = 107;

/// A raw value below 107 is that kind; every other value reads as `ERROR`.
constexpr CstKind kind_from_raw(RawKind raw) noexcept {
  return raw < kCstKindCount ? static_cast<CstKind>(raw) : CstKind::ERROR;
}

constexpr RawKind to_raw(CstKind kind) noexcept { return static_cast<RawKind>(kind); }

/// The kind's name as written in tree dumps and messages, e.g. "ASSIGN_EQ".
std::string_view kind_name(CstKind kind) noexcept;

/// `WHITESPACE`, `NEWLINE` and `COMMENT`: tokens that carry no syntax.
constexpr bool is_trivia(CstKind kind) noexcept {
  return kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE || kind == CstKind::COMMENT;
}

/// Which grammar a tree's raw kinds belong to.
enum class Language : std::uint8_t { R, Dcf };

} // namespace orvex::cst
