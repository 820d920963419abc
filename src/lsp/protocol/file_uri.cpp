#include "src/lsp/protocol/file_uri.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/ascii.hpp"
#include "orvex-base/utf8.hpp"

namespace orvex::lsp::protocol {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    const auto lower_x = ascii::is_letter(x) ? (x | 0x20) : x;
    const auto lower_y = ascii::is_letter(y) ? (y | 0x20) : y;
    if (lower_x != lower_y) {
      return false;
    }
  }
  return true;
}

// The decoded bytes of a percent-encoded path, or none when an escape is
// broken or encodes a NUL or a "/": a NUL cannot be part of a POSIX path, and
// an encoded "/" would join two segments the URI keeps apart.
std::optional<std::string> percent_decode(std::string_view encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded += encoded[i];
      continue;
    }
    if (i + 2 >= encoded.size()) {
      return std::nullopt;
    }
    const int high = ascii::hex_value(static_cast<unsigned char>(encoded[i + 1]));
    const int low = ascii::hex_value(static_cast<unsigned char>(encoded[i + 2]));
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0' || byte == '/') {
      return std::nullopt;
    }
    decoded += byte;
    i += 2;
  }
  return decoded;
}

// An absolute path with its "." and ".." segments folded as a URI resolver
// folds them: ".." above the root stays at the root. Empty segments and a
// trailing "/" go too, so the result is in the form a `Path` keeps.
std::string fold_dot_segments(std::string_view absolute) {
  std::vector<std::string_view> kept;
  std::size_t i = 1;
  while (i <= absolute.size()) {
    std::size_t end = absolute.find('/', i);
    if (end == std::string_view::npos) {
      end = absolute.size();
    }
    const std::string_view segment = absolute.substr(i, end - i);
    i = end + 1;
    if (segment.empty() || segment == ".") {
      continue;
    }
    if (segment == "..") {
      if (!kept.empty()) {
        kept.pop_back();
      }
      continue;
    }
    kept.push_back(segment);
  }
  std::string folded;
  folded.reserve(absolute.size());
  for (const std::string_view segment : kept) {
    folded += '/';
    folded += segment;
  }
  return folded.empty() ? std::string("/") : folded;
}

bool copied_unencoded(unsigned char byte) {
  return ascii::is_alnum(byte) || byte == '-' || byte == '.' || byte == '/' || byte == ':' ||
         byte == '_' || byte == '~';
}

} // namespace

std::optional<Path> file_uri_to_path(const Uri &uri) {
  const auto scheme = uri.scheme();
  if (!scheme || !equals_ignoring_case(*scheme, "file")) {
    return std::nullopt;
  }
  // "file:/x" (no authority) names a local file as "file:///x" does; any
  // host but this machine's names another machine's file.
  const auto authority = uri.authority();
  if (authority && !authority->empty() && !equals_ignoring_case(*authority, "localhost")) {
    return std::nullopt;
  }
  // A query or a fragment has no meaning for a file: rather than guess
  // whether "?" or "#" was meant as part of the name, the URI names none.
  if (uri.query() || uri.fragment()) {
    return std::nullopt;
  }
  const std::string_view encoded = uri.path();
  if (encoded.empty() || encoded.front() != '/') {
    return std::nullopt;
  }
  const auto decoded = percent_decode(encoded);
  if (!decoded || !utf8::is_valid(*decoded)) {
    return std::nullopt;
  }
  return Path(fold_dot_segments(*decoded));
}

std::optional<Uri> path_to_file_uri(const Path &path) {
  if (!path.is_absolute() || !utf8::is_valid(path.str())) {
    return std::nullopt;
  }
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string text = "file://";
  text.reserve(text.size() + path.str().size() * 3);
  for (const char c : path.str()) {
    const auto byte = static_cast<unsigned char>(c);
    if (copied_unencoded(byte)) {
      text += c;
    } else {
      text += '%';
      text += kHexDigits[byte >> 4];
      text += kHexDigits[byte & 0xF];
    }
  }
  auto uri = Uri::parse(std::move(text));
  if (!uri) {
    return std::nullopt;
  }
  return std::move(*uri);
}

} // namespace orvex::lsp::protocol
