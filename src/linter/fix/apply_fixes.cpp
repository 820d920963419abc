#include "src/linter/fix/apply_fixes.hpp"

#include <algorithm>
#include <vector>

namespace orvex::linter::fix {

namespace {

// True when `offset` is not inside a multibyte UTF-8 character: at the end
// of the text, or at a byte that is not a continuation byte.
bool on_character_boundary(std::string_view text, std::uint64_t offset) {
  if (offset >= text.size()) {
    return true;
  }
  return (static_cast<unsigned char>(text[offset]) & 0xC0U) != 0x80U;
}

// A byte that may continue an R name: ASCII letters and digits, `.`, `_`,
// and the bytes of multibyte characters, which R names may hold.
bool continues_name(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || c == '.' || c == '_' || byte >= 0x80;
}

// True when `later` starts where `earlier` ends and their texts would run
// into one name where the original text had a break: `repeat` written for
// `while (TRUE)` right before `function` written for `\` gives
// `repeatfunction`. Each rule keeps its own edit apart from the text it
// sees; the later one waits for the next pass, which sees the other's.
bool joins_names(std::string_view text, const Fix &earlier, const Fix &later) {
  if (later.start != earlier.end || earlier.start == earlier.end || later.start == later.end ||
      earlier.content.empty() || later.content.empty()) {
    return false;
  }
  return continues_name(earlier.content.back()) && continues_name(later.content.front()) &&
         !(continues_name(text[earlier.end - 1]) && continues_name(text[later.start]));
}

} // namespace

FixResult apply_fixes(std::string_view text, std::span<const Fix *const> fixes, bool allow_unsafe) {
  std::vector<std::size_t> candidates;
  candidates.reserve(fixes.size());
  for (std::size_t position = 0; position < fixes.size(); ++position) {
    if (allow_unsafe || fixes[position]->applicability == Applicability::Safe) {
      candidates.push_back(position);
    }
  }
  std::ranges::stable_sort(candidates, [fixes](std::size_t a, std::size_t b) {
    return fixes[a]->start != fixes[b]->start ? fixes[a]->start < fixes[b]->start
                                              : fixes[a]->end < fixes[b]->end;
  });

  FixResult result;
  std::vector<std::size_t> &accepted = result.applied_positions;
  accepted.reserve(candidates.size());
  for (const std::size_t position : candidates) {
    const Fix &candidate = *fixes[position];
    const bool valid = candidate.start <= candidate.end && candidate.end <= text.size() &&
                       on_character_boundary(text, candidate.start) &&
                       on_character_boundary(text, candidate.end);
    if (!valid || (!accepted.empty() && (candidate.start < fixes[accepted.back()]->end ||
                                         joins_names(text, *fixes[accepted.back()], candidate)))) {
      ++result.skipped;
      continue;
    }
    accepted.push_back(position);
  }

  // One pass from the front: replacing in place would move the rest of the
  // text once per fix that changes its length.
  std::size_t size = text.size();
  for (const std::size_t position : accepted) {
    const Fix &applied = *fixes[position];
    size = size - (applied.end - applied.start) + applied.content.size();
  }
  result.text.reserve(size);
  std::size_t copied = 0;
  for (const std::size_t position : accepted) {
    const Fix &applied = *fixes[position];
    result.text.append(text.substr(copied, applied.start - copied));
    result.text.append(applied.content);
    copied = applied.end;
  }
  result.text.append(text.substr(copied));
  result.applied = accepted.size();
  return result;
}

} // namespace orvex::linter::fix
