/*
 * Looks a colour name up by binary search, so `COLOR_NAMES` must stay sorted by name in byte order
 * and `name` must match exactly.
 */
#include <algorithm>

#include "src/ide/color_names.hpp"

namespace orvex::ide::color_names {

std::optional<ColorName> find_color_name(std::string_view name) noexcept {
  const auto found = std::lower_bound(
      COLOR_NAMES.begin(), COLOR_NAMES.end(), name,
      [](const ColorName &row, std::string_view wanted) { return row.name < wanted; });
  if (found == COLOR_NAMES.end() || found->name != name) {
    return std::nullopt;
  }
  return *found;
}

} // namespace orvex::ide::color_names
