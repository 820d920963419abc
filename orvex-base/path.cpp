#include "orvex-base/path.hpp"

namespace orvex {

Path::Path(std::string_view text) {
  // Normalise once so that equality is a string comparison: collapse repeated
  // separators, drop "." components and a trailing separator.
  text_.reserve(text.size());
  const bool absolute = !text.empty() && text[0] == '/';
  if (absolute) {
    text_ = "/";
  }
  std::size_t i = 0;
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
    if (!text_.empty() && text_.back() != '/') {
      text_ += '/';
    }
    text_ += component;
  }
  if (text_.empty() && only_dots) {
    text_ = ".";
  }
}

std::vector<std::string_view> Path::components() const {
  std::vector<std::string_view> parts;
  std::string_view rest = text_;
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
  if (text_.empty() || text_ == "/") {
    return {};
  }
  std::size_t slash = text_.rfind('/');
  return slash == std::string::npos ? std::string_view(text_)
                                    : std::string_view(text_).substr(slash + 1);
}

std::optional<Path> Path::parent() const {
  if (text_.empty() || text_ == "/") {
    return std::nullopt;
  }
  std::size_t slash = text_.rfind('/');
  if (slash == std::string::npos) {
    return std::nullopt;
  }
  Path result;
  result.text_ = slash == 0 ? std::string("/") : text_.substr(0, slash);
  return result;
}

Path Path::join(const Path &other) const {
  if (other.is_absolute() || text_.empty()) {
    return other;
  }
  if (other.text_.empty()) {
    return *this;
  }
  return Path(text_ + "/" + other.text_);
}

bool Path::starts_with(const Path &ancestor) const {
  if (ancestor.text_.empty()) {
    return true;
  }
  if (text_.size() < ancestor.text_.size() ||
      text_.compare(0, ancestor.text_.size(), ancestor.text_) != 0) {
    return false;
  }
  return text_.size() == ancestor.text_.size() || ancestor.text_.back() == '/' ||
         text_[ancestor.text_.size()] == '/';
}

Path Path::absolute_from(const Path &base) const {
  return is_absolute() ? *this : base.join(*this);
}

std::strong_ordering operator<=>(const Path &a, const Path &b) {
  // Compare component by component: a separator sorts before every byte.
  std::string_view x = a.text_;
  std::string_view y = b.text_;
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
    return static_cast<unsigned char>(x[i]) <=> static_cast<unsigned char>(y[i]);
  }
  return x.size() <=> y.size();
}

} // namespace orvex
