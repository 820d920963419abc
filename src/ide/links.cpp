#include "src/ide/links.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "orvex-base/ascii.hpp"

namespace orvex::ide {

namespace {

// "scheme:" at the start: a letter, then letters, digits, "+", "-", ".".
bool has_scheme(std::string_view value) {
  if (value.empty() || !ascii::is_letter(static_cast<unsigned char>(value.front()))) {
    return false;
  }
  for (const char c : value.substr(1)) {
    if (c == ':') {
      return true;
    }
    if (!ascii::is_alnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return false;
}

// The path with its ".." components folded, without asking the file system.
Path lexically_folded(const Path &path) {
  std::vector<std::string_view> kept;
  for (const std::string_view component : path.components()) {
    if (component == "..") {
      if (!kept.empty() && kept.back() != "/" && kept.back() != "..") {
        kept.pop_back();
      } else if (kept.empty() || kept.back() == "..") {
        kept.push_back(component);
      }
      // ".." of the root is the root.
    } else {
      kept.push_back(component);
    }
  }
  std::string text;
  for (const std::string_view component : kept) {
    if (!text.empty() && text.back() != '/') {
      text.push_back('/');
    }
    text.append(component);
  }
  return Path(text);
}

bool inside_any(const Path &path, std::span<const Path> bases) {
  return std::any_of(bases.begin(), bases.end(),
                     [&](const Path &base) { return path.starts_with(base); });
}

} // namespace

bool is_link_value(std::string_view value) noexcept {
  if (value.empty() || value.front() == '/' || value.front() == '\\' || value.front() == '~') {
    return false;
  }
  if (value.size() >= 2 && value[1] == ':' &&
      ascii::is_letter(static_cast<unsigned char>(value[0]))) {
    return false;
  }
  if (std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
      })) {
    return false;
  }
  return !has_scheme(value);
}

std::vector<DocumentLink> document_links(std::span<const LinkCandidate> candidates,
                                         const LinkPlaces &places, const FileProbe &probe) {
  std::vector<DocumentLink> links;
  if (!places.directory || !places.directory->is_absolute()) {
    return links;
  }
  std::vector<Path> bases{*places.directory};
  for (const Path &root : places.roots) {
    if (root.is_absolute()) {
      bases.push_back(root);
    }
  }
  // The places themselves with their links resolved, asked once and only
  // when some literal gets that far.
  std::optional<std::vector<Path>> resolved_bases;
  const auto target_of = [&](std::string_view value) -> std::optional<Path> {
    const Path joined = places.directory->join(Path(value));
    if (!inside_any(lexically_folded(joined), bases)) {
      return std::nullopt;
    }
    // Most literals name no file: one look at the path, links followed,
    // settles them before the longer resolution of every link on it.
    if (probe.kind(joined) != FileKind::File) {
      return std::nullopt;
    }
    if (!resolved_bases) {
      resolved_bases.emplace();
      for (const Path &base : bases) {
        if (auto resolved = probe.canonical(base)) {
          resolved_bases->push_back(std::move(*resolved));
        }
      }
    }
    const auto target = probe.canonical(joined);
    if (!target || !inside_any(*target, *resolved_bases) || probe.kind(*target) != FileKind::File) {
      return std::nullopt;
    }
    return joined;
  };
  std::unordered_map<std::string, std::optional<Path>> targets;
  for (const LinkCandidate &candidate : candidates) {
    if (!candidate.is_relative || !is_link_value(candidate.literal.value)) {
      continue;
    }
    // A file named twice is looked at once per request.
    const auto [known, fresh] = targets.try_emplace(std::string(candidate.literal.value));
    if (fresh) {
      known->second = target_of(candidate.literal.value);
    }
    if (!known->second) {
      continue;
    }
    links.push_back({candidate.literal.span, *known->second});
  }
  return links;
}

} // namespace orvex::ide
