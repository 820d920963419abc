/*
 * Turns path text into one normal form and answers questions about paths by working on that text
 * alone, without touching the file system. The public constructor normalises, and the other
 * methods rely on the result: no doubled or trailing separators, and no "." unless it is the whole
 * path. Results that are already normal go through from_normal(), while join() sends its text back
 * through the constructor.
 */
#include "orvex-base/path.hpp"

namespace orvex {

const std::string &Path::empty_text() {
  static const std::string empty;
  return empty;
}

// Empty text leaves the pointer null, which empty() tests and is_absolute() relies on before
// reading the first byte. A new Text starts with a count of 1, owned by this path.
Path Path::from_normal(std::string text) {
  Path path;
  if (!text.empty()) {
    path.text_ = new Text{.text = std::move(text)};
  }
  return path;
}

Path::Path(std::string_view text) {
  // Normalise once so that equality is a string comparison: collapse repeated
  // separators, drop "." components and a trailing separator.
  std::string normal;
  normal.reserve(text.size());
  const bool absolute = !text.empty() && text[0] == '/';
  if (absolute) {
    normal = "/";
  }
  std::size_t i = 0;
  // Tells "." or "./." from "": all lose every component, but only the empty text stays empty.
  bool only_dots = !text.empty() && !absolute;
  while (i < text.size()) {
    while (i < text.size() && text[i] == '/') {
      ++i;
    }
    std::size_t end = text.find('/', i);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view component = text.substr(i, end - i);
    i = end;
    if (component.empty() || component == ".") {
      continue;
    }
    only_dots = false;
    // No separator goes after the root's own: "/a//./b/" grows as "/", "/a", "/a/b".
    if (!normal.empty() && normal.back() != '/') {
      normal += '/';
    }
    normal += component;
  }
  if (normal.empty() && only_dots) {
    normal = ".";
  }
  *this = from_normal(std::move(normal));
}

// The views point into the shared text, so they last only while some path still holds it.
std::vector<std::string_view> Path::components() const {
  std::vector<std::string_view> parts;
  std::string_view rest = str();
  if (is_absolute()) {
    parts.push_back(rest.substr(0, 1));
    rest.remove_prefix(1);
  }
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    parts.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  return parts;
}

std::string_view Path::file_name() const {
  const std::string &text = str();
  if (text.empty() || text == "/") {
    return {};
  }
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string_view(text)
                                    : std::string_view(text).substr(slash + 1);
}

std::optional<Path> Path::parent() const {
  const std::string &text = str();
  if (text.empty() || text == "/") {
    return std::nullopt;
  }
  std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) {
    return std::nullopt;
  }
  // A normal path cut at a separator is still normal. For "/a" the slash is at 0 and the root is
  // kept, since cutting there would leave nothing.
  return from_normal(slash == 0 ? std::string("/") : text.substr(0, slash));
}

Path Path::join(const Path &other) const {
  if (other.is_absolute() || empty()) {
    return other;
  }
  if (other.empty()) {
    return *this;
  }
  // Normalising again tidies the seam: "/" joined with "a" gives "//a", hence "/a", and "a" joined
  // with "." gives "a".
  return Path(str() + "/" + other.str());
}

bool Path::starts_with(const Path &ancestor) const {
  const std::string &text = str();
  const std::string &prefix = ancestor.str();
  if (prefix.empty()) {
    return true;
  }
  if (text.size() < prefix.size() || text.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  // A prefix must end at a component boundary: "/ab" does not start with "/a". The root already
  // ends in its separator, so anything may follow it.
  return text.size() == prefix.size() || prefix.back() == '/' || text[prefix.size()] == '/';
}

// With a relative `base` the result is still relative.
Path Path::absolute_from(const Path &base) const {
  return is_absolute() ? *this : base.join(*this);
}

std::strong_ordering operator<=>(const Path &a, const Path &b) {
  // Compare component by component: a separator sorts before every byte.
  std::string_view x = a.str();
  std::string_view y = b.str();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) {
      continue;
    }
    if (x[i] == '/') {
      return std::strong_ordering::less;
    }
    if (y[i] == '/') {
      return std::strong_ordering::greater;
    }
    // Compared unsigned, so bytes from 0x80 up sort after ASCII whether or not char is signed.
    return static_cast<unsigned char>(x[i]) <=> static_cast<unsigned char>(y[i]);
  }
  // One text is a prefix of the other, so an ancestor sorts before what lies below it: "a" before
  // "a/b".
  return x.size() <=> y.size();
}

} // namespace orvex
