// The packages R attaches in every session, which the index always covers
// and the name lookups always search.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "orvex-base/shared_text.hpp"

namespace orvex::rindex {

/// R's default packages in the order the index lists them.
inline constexpr std::array<std::string_view, 7> kDefaultAttachedPackages = {
    "base", "utils", "stats", "methods", "datasets", "grDevices", "graphics"};

/// The seven default packages, then each name of `extra` in its order that
/// is not already in the list (so repeats and default packages in `extra`
/// are dropped). The default packages always come first.
std::vector<SharedText> default_attached_packages(std::vector<SharedText> extra);

/// True when `name` is one of the seven, byte for byte ("grdevices" is not).
bool is_default_attached_package(std::string_view name) noexcept;

} // namespace orvex::rindex
