// The RFC 3986 URI-reference grammar, checked byte by byte:
//
//   URI-reference = URI / relative-ref
//   URI           = scheme ":" hier-part [ "?" query ] [ "#" fragment ]
//   relative-ref  = relative-part [ "?" query ] [ "#" fragment ]
//   hier-part     = "//" authority path-abempty / path-absolute
//                 / path-rootless / path-empty
//   relative-part = "//" authority path-abempty / path-absolute
//                 / path-noscheme / path-empty
//   authority     = [ userinfo "@" ] host [ ":" port ]
//   host          = IP-literal / IPv4address / reg-name
//
// An IPv4 address is also a reg-name, so hosts need no check of their own
// beyond the bracketed IP literals.
#include "src/lsp/protocol/uri.hpp"

#include <limits>

#include "orvex-base/ascii.hpp"

namespace orvex::lsp::protocol {

namespace {

bool is_alpha(char c) { return ascii::is_letter(static_cast<unsigned char>(c)); }
bool is_digit(char c) { return ascii::is_digit(static_cast<unsigned char>(c)); }
bool is_hex(char c) { return ascii::hex_value(static_cast<unsigned char>(c)) >= 0; }

bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool is_sub_delim(char c) {
  switch (c) {
  case '!':
  case '$':
  case '&':
  case '\'':
  case '(':
  case ')':
  case '*':
  case '+':
  case ',':
  case ';':
  case '=':
    return true;
  default:
    return false;
  }
}

bool is_scheme_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

// Which characters besides unreserved, sub-delims and percent-escapes a
// component takes.
enum class Component { UserInfo, RegName, Segment, SegmentNoColon, QueryOrFragment };

bool allowed_extra(Component component, char c) {
  switch (component) {
  case Component::UserInfo:
    return c == ':';
  case Component::RegName:
    return false;
  case Component::Segment:
    return c == ':' || c == '@' || c == '/';
  case Component::SegmentNoColon:
    return c == '@';
  case Component::QueryOrFragment:
    return c == ':' || c == '@' || c == '/' || c == '?';
  }
  return false;
}

// Checks text[begin, end) as `component`: every byte is unreserved, a
// sub-delimiter, an extra of the component or the start of "%" HEX HEX.
std::optional<UriFailure> check_chars(std::string_view text, std::size_t begin, std::size_t end,
                                      Component component) {
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= end) {
        return UriFailure::BadPercentEscape;
      }
      if (!is_hex(text[i + 1]) || !is_hex(text[i + 2])) {
        return UriFailure::BadPercentEscape;
      }
      i += 2;
      continue;
    }
    if (is_unreserved(c) || is_sub_delim(c) || allowed_extra(component, c)) {
      continue;
    }
    return UriFailure::DisallowedCharacter;
  }
  return std::nullopt;
}

std::size_t parse_h16(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (n < 4 && at + n < text.size() && is_hex(text[at + n])) {
    ++n;
  }
  return n;
}

bool is_ipv4(std::string_view text) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    // dec-octet: 0-9 / 10-99 / 100-199 / 200-249 / 250-255, no leading zero.
    std::size_t n = 0;
    int value = 0;
    while (i + n < text.size() && is_digit(text[i + n]) && n < 3) {
      value = value * 10 + (text[i + n] - '0');
      ++n;
    }
    if (n == 0 || value > 255 || (n > 1 && text[i] == '0')) {
      return false;
    }
    i += n;
    ++parts;
    if (parts == 4) {
      return i == text.size();
    }
    if (i >= text.size() || text[i] != '.') {
      return false;
    }
    ++i;
  }
}

// IPv6address: eight 16-bit pieces in hex, the last two of which may be an
// IPv4 address, with at most one "::" standing for one or more zero pieces.
bool is_ipv6(std::string_view text) {
  int pieces = 0;
  bool elided = false;
  std::size_t i = 0;
  if (text.starts_with("::")) {
    elided = true;
    i = 2;
    if (i == text.size()) {
      return true;
    }
  } else if (text.starts_with(":")) {
    return false;
  }
  while (i < text.size()) {
    const std::size_t n = parse_h16(text, i);
    if (n == 0) {
      return false;
    }
    // A piece followed by "." starts the IPv4 tail, which takes two pieces.
    if (i + n < text.size() && text[i + n] == '.') {
      if (!is_ipv4(text.substr(i))) {
        return false;
      }
      pieces += 2;
      i = text.size();
      break;
    }
    i += n;
    ++pieces;
    if (i == text.size()) {
      break;
    }
    if (text[i] != ':') {
      return false;
    }
    ++i;
    if (i < text.size() && text[i] == ':') {
      if (elided) {
        return false;
      }
      elided = true;
      ++i;
      if (i == text.size()) {
        break;
      }
    } else if (i == text.size()) {
      return false; // a single trailing colon
    }
  }
  return elided ? pieces <= 7 : pieces == 8;
}

// IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool is_ipv_future(std::string_view text) {
  if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) {
    return false;
  }
  std::size_t i = 1;
  while (i < text.size() && is_hex(text[i])) {
    ++i;
  }
  if (i == 1 || i >= text.size() || text[i] != '.' || i + 1 == text.size()) {
    return false;
  }
  for (++i; i < text.size(); ++i) {
    const char c = text[i];
    if (!is_unreserved(c) && !is_sub_delim(c) && c != ':') {
      return false;
    }
  }
  return true;
}

} // namespace

std::expected<Uri, UriFailure> Uri::parse(std::string text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::unexpected(UriFailure::TooLong);
  }
  const std::string_view view(text);
  const std::size_t size = view.size();
  Uri uri;
  const auto u32 = [](std::size_t value) { return static_cast<std::uint32_t>(value); };

  // The fragment runs from the first "#" to the end; the query from the
  // first "?" before it. A second "#" is then a disallowed fragment byte.
  const std::size_t hash = view.find('#');
  const std::size_t before_fragment = hash == std::string_view::npos ? size : hash;
  const std::size_t question = view.substr(0, before_fragment).find('?');
  const std::size_t before_query = question == std::string_view::npos ? before_fragment : question;

  // A scheme is a letter and scheme characters up to a colon that comes
  // before any "/", "?" or "#". "c:/x" is therefore the scheme "c", and
  // "1a:b" has no scheme, so its colon sits in the first segment of a
  // relative path, where the grammar forbids it.
  std::size_t at = 0;
  if (size > 0 && is_alpha(view[0])) {
    std::size_t i = 1;
    while (i < before_query && is_scheme_char(view[i])) {
      ++i;
    }
    if (i < before_query && view[i] == ':') {
      uri.scheme_ = UriSpan{0, u32(i)};
      at = i + 1;
    }
  }

  std::size_t path_begin = at;
  if (view.substr(at, before_query - at).starts_with("//")) {
    const std::size_t authority_begin = at + 2;
    std::size_t authority_end = view.find('/', authority_begin);
    if (authority_end == std::string_view::npos || authority_end > before_query) {
      authority_end = before_query;
    }
    uri.authority_ = UriSpan{u32(authority_begin), u32(authority_end)};
    std::size_t host_begin = authority_begin;
    const std::size_t at_sign =
        view.substr(authority_begin, authority_end - authority_begin).find('@');
    if (at_sign != std::string_view::npos) {
      const std::size_t user_end = authority_begin + at_sign;
      if (auto failure = check_chars(view, authority_begin, user_end, Component::UserInfo)) {
        return std::unexpected(*failure);
      }
      host_begin = user_end + 1;
    }
    std::size_t host_end = authority_end;
    if (host_begin < authority_end && view[host_begin] == '[') {
      const std::size_t close = view.find(']', host_begin);
      if (close == std::string_view::npos || close >= authority_end) {
        return std::unexpected(UriFailure::BadIpLiteral);
      }
      const std::string_view literal = view.substr(host_begin + 1, close - host_begin - 1);
      if (!is_ipv6(literal) && !is_ipv_future(literal)) {
        return std::unexpected(UriFailure::BadIpLiteral);
      }
      host_end = close + 1;
      if (host_end < authority_end && view[host_end] != ':') {
        return std::unexpected(UriFailure::DisallowedCharacter);
      }
    } else {
      const std::size_t colon = view.substr(host_begin, authority_end - host_begin).find(':');
      if (colon != std::string_view::npos) {
        host_end = host_begin + colon;
      }
      if (auto failure = check_chars(view, host_begin, host_end, Component::RegName)) {
        return std::unexpected(*failure);
      }
    }
    // port = *DIGIT
    for (std::size_t i = host_end + 1; i < authority_end; ++i) {
      if (!is_digit(view[i])) {
        return std::unexpected(UriFailure::DisallowedCharacter);
      }
    }
    path_begin = authority_end;
  }

  // The path: segments of pchar between slashes. Without a scheme and an
  // authority, the first segment of a path that does not start with "/"
  // takes no colon.
  std::size_t segment_check_from = path_begin;
  if (!uri.scheme_ && !uri.authority_ && path_begin < before_query && view[path_begin] != '/') {
    std::size_t first_end = view.find('/', path_begin);
    if (first_end == std::string_view::npos || first_end > before_query) {
      first_end = before_query;
    }
    if (auto failure = check_chars(view, path_begin, first_end, Component::SegmentNoColon)) {
      return std::unexpected(*failure);
    }
    segment_check_from = first_end;
  }
  if (auto failure = check_chars(view, segment_check_from, before_query, Component::Segment)) {
    return std::unexpected(*failure);
  }
  uri.path_ = UriSpan{u32(path_begin), u32(before_query)};

  if (question != std::string_view::npos) {
    if (auto failure =
            check_chars(view, question + 1, before_fragment, Component::QueryOrFragment)) {
      return std::unexpected(*failure);
    }
    uri.query_ = UriSpan{u32(question + 1), u32(before_fragment)};
  }
  if (hash != std::string_view::npos) {
    if (auto failure = check_chars(view, hash + 1, size, Component::QueryOrFragment)) {
      return std::unexpected(*failure);
    }
    uri.fragment_ = UriSpan{u32(hash + 1), u32(size)};
  }
  uri.text_ = std::move(text);
  return uri;
}

} // namespace orvex::lsp::protocol
