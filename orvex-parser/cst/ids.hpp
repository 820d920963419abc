// Typed ids of a tree's tokens and nodes. Both are 32-bit indices into the
// tree's arrays, but of different arrays, so they are distinct types: a token
// id passed where a node id belongs does not compile. Side tables keyed by
// node (a semantic model, a cache of facts) index a vector with `index()` or
// use the id as a hash key.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvex::cst {

/// A 32-bit id of one tree's elements of one kind; `Tag` keeps token and
/// node ids apart. The default value is `kNone`, which is no element and
/// compares greater than every real id.
template <typename Tag> class ElementId {
public:
  /// The value of `kNone`: every bit set, above any index a tree can hold.
  static constexpr std::uint32_t kNoneValue = 0xFFFF'FFFFU;
  static const ElementId kNone;

  constexpr ElementId() noexcept = default;
  constexpr explicit ElementId(std::uint32_t value) noexcept : value_(value) {}

  [[nodiscard]] static constexpr ElementId none() noexcept { return ElementId(); }
  [[nodiscard]] constexpr bool is_none() const noexcept { return value_ == kNoneValue; }
  /// The raw index, as the tree's arrays store it.
  [[nodiscard]] constexpr std::uint32_t value() const noexcept { return value_; }
  /// The index as a size, for subscripting a side table.
  [[nodiscard]] constexpr std::size_t index() const noexcept { return value_; }

  friend constexpr bool operator==(ElementId, ElementId) noexcept = default;
  friend constexpr auto operator<=>(ElementId, ElementId) noexcept = default;

private:
  std::uint32_t value_ = kNoneValue;
};

template <typename Tag> inline constexpr ElementId<Tag> ElementId<Tag>::kNone{};

struct TokenIdTag {};
struct NodeIdTag {};

/// A token's index in its tree: tokens are numbered in text order from 0.
using TokenId = ElementId<TokenIdTag>;
/// A node's index in its tree: nodes are numbered in closing order (children
/// before parents), so the root has the highest id.
using NodeId = ElementId<NodeIdTag>;

static_assert(sizeof(TokenId) == 4 && sizeof(NodeId) == 4, "ids stay 32 bits");

} // namespace orvex::cst

template <typename Tag> struct std::hash<orvex::cst::ElementId<Tag>> {
  std::size_t operator()(orvex::cst::ElementId<Tag> id) const noexcept {
    return std::hash<std::uint32_t>{}(id.value());
  }
};
