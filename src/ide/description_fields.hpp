// Where a byte offset of a DESCRIPTION text stands in its dependency fields:
// on a package entry, at a place where one is being typed, or nowhere a
// package name belongs. Hover, completion and inlay hints start here. The
// text is parsed afresh on every call; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::ide {

/// A package-name position in a dependency field.
struct DescriptionFieldContext {
  /// The text from `start` up to the offset: what has been typed so far.
  std::string prefix;
  /// Every entry name of every dependency field, in text order, except the
  /// entry whose name span is exactly `start`..`end`; repeats kept.
  std::vector<SharedText> declared_packages;
  /// One of "Depends", "Imports", "LinkingTo", "Suggests", "Enhances".
  SharedText field_name;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  /// True when the offset lies on the name of an entry that parsed.
  bool in_entry = false;
};

/// The package-name position at `offset` (already at most the text's
/// length, on a character boundary); none when the offset is on a field
/// name, outside a dependency field's value, on a comment line, inside a
/// version constraint or past an entry's name.
std::optional<DescriptionFieldContext> description_field_at(std::string_view text,
                                                            std::uint32_t offset);

/// The names of every dependency entry below the DCF document node `root`,
/// in text order, except those whose name span is exactly `start`..`end`.
std::vector<SharedText> declared_packages_except(cst::CstNode root, std::uint32_t start,
                                                 std::uint32_t end);

} // namespace orvex::ide
