#include "src/semantic/symbols.hpp"

#include <algorithm>

namespace orvex::semantic {

namespace {

constexpr std::string_view kDots = "...";

} // namespace

// Each step walks the actuals in source order and scans the formals, so a
// call costs actuals × formals comparisons; both are a handful in practice.
// Only the result and one taken flag per formal are allocated.
std::vector<std::optional<std::string_view>>
match_call_arguments(std::span<const std::optional<std::string_view>> actual_names,
                     std::span<const std::string_view> formals) {
  std::vector<std::optional<std::string_view>> matched(actual_names.size());
  if (formals.empty()) {
    return matched;
  }
  // Only the first "..." is the dots; the formals before it are leading.
  const std::size_t dots =
      static_cast<std::size_t>(std::ranges::find(formals, kDots) - formals.begin());
  std::vector<bool> taken(formals.size(), false);

  // 1. Exact names, over every formal but the dots.
  for (std::size_t actual = 0; actual < actual_names.size(); ++actual) {
    if (!actual_names[actual]) {
      continue;
    }
    for (std::size_t formal = 0; formal < formals.size(); ++formal) {
      if (formal != dots && !taken[formal] && formals[formal] == *actual_names[actual]) {
        taken[formal] = true;
        matched[actual] = formals[formal];
        break;
      }
    }
  }

  // 2. Unique prefixes, over the leading formals only. When `dots` is 0 the
  // inner loop is empty and nothing matches partially.
  for (std::size_t actual = 0; actual < actual_names.size(); ++actual) {
    if (!actual_names[actual] || matched[actual]) {
      continue;
    }
    std::optional<std::size_t> candidate;
    bool ambiguous = false;
    for (std::size_t formal = 0; formal < dots; ++formal) {
      if (!taken[formal] && formals[formal].starts_with(*actual_names[actual])) {
        ambiguous = candidate.has_value();
        if (ambiguous) {
          break;
        }
        candidate = formal;
      }
    }
    if (candidate && !ambiguous) {
      taken[*candidate] = true;
      matched[actual] = formals[*candidate];
    }
  }

  // 3. Positions. The free leading formals are taken in ascending order, so
  // one cursor walks them; once it reaches the dots the remaining unnamed
  // actuals would go to the dots and stay none.
  std::size_t next = 0;
  for (std::size_t actual = 0; actual < actual_names.size(); ++actual) {
    if (actual_names[actual]) {
      continue;
    }
    while (next < dots && taken[next]) {
      ++next;
    }
    if (next == dots) {
      break;
    }
    taken[next] = true;
    matched[actual] = formals[next];
  }
  return matched;
}

std::optional<std::string>
match_call_argument(std::span<const std::optional<std::string_view>> actual_names,
                    std::span<const std::string_view> formals, std::size_t position) {
  if (position >= actual_names.size()) {
    return std::nullopt;
  }
  const std::optional<std::string_view> formal =
      match_call_arguments(actual_names, formals)[position];
  if (!formal) {
    return std::nullopt;
  }
  return std::string(*formal);
}

std::vector<std::size_t>
actuals_matching_taken_formal(std::span<const std::optional<std::string_view>> actual_names,
                              std::span<const std::string_view> formals) {
  std::vector<std::size_t> failing;
  if (formals.empty()) {
    return failing;
  }
  const std::size_t dots =
      static_cast<std::size_t>(std::ranges::find(formals, kDots) - formals.begin());
  std::vector<bool> exact(formals.size(), false);
  std::vector<bool> used(actual_names.size(), false);

  // 1. Exact names, every formal but the dots.
  for (std::size_t formal = 0; formal < formals.size(); ++formal) {
    if (formal == dots) {
      continue;
    }
    for (std::size_t actual = 0; actual < actual_names.size(); ++actual) {
      if (!actual_names[actual] || *actual_names[actual] != formals[formal]) {
        continue;
      }
      if (exact[formal]) {
        failing.push_back(actual);
      }
      exact[formal] = true;
      used[actual] = true;
    }
  }

  // 2. Prefixes, the leading formals that no actual named exactly.
  for (std::size_t formal = 0; formal < dots; ++formal) {
    if (exact[formal]) {
      continue;
    }
    bool partial = false;
    for (std::size_t actual = 0; actual < actual_names.size(); ++actual) {
      if (used[actual] || !actual_names[actual] ||
          !formals[formal].starts_with(*actual_names[actual])) {
        continue;
      }
      if (partial) {
        failing.push_back(actual);
      }
      partial = true;
      used[actual] = true;
    }
  }
  std::ranges::sort(failing);
  return failing;
}

} // namespace orvex::semantic
