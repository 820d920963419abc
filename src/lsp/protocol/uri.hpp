// A document URI as the protocol carries it: the text exactly as received or
// built, byte for byte (no case folding, no change to percent-escapes, no
// removal of dot segments), together with where its components begin and
// end, so that its users take the scheme or the still-encoded path without
// parsing it again. Nothing here unescapes a URI or looks at a file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::lsp::protocol {

/// Why a text is not an RFC 3986 URI reference.
enum class UriFailure : std::uint8_t {
  BadPercentEscape,    // "%" not followed by two hexadecimal digits
  DisallowedCharacter, // a byte the grammar does not allow where it stands
  BadIpLiteral,        // "[…]" that holds neither an IPv6 address nor an IPvFuture
  TooLong,             // more than 2,147,483,647 bytes
};

/// The half-open byte span of one component within the text.
struct UriSpan {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  friend bool operator==(const UriSpan &, const UriSpan &) = default;
};

class Uri {
public:
  /// The empty relative reference.
  Uri() = default;

  /// Parses `text` as an RFC 3986 URI reference (an absolute URI or a
  /// relative reference), keeping it unchanged. The empty text is valid.
  static std::expected<Uri, UriFailure> parse(std::string text);

  [[nodiscard]] const std::string &text() const { return text_; }
  /// The scheme without its colon; none for a relative reference.
  [[nodiscard]] std::optional<std::string_view> scheme() const { return slice(scheme_); }
  /// The authority without its two slashes, possibly empty ("file:///x"
  /// has the empty authority); none when there are no two slashes.
  [[nodiscard]] std::optional<std::string_view> authority() const { return slice(authority_); }
  /// The path, still percent-encoded; always present, maybe empty.
  [[nodiscard]] std::string_view path() const {
    return std::string_view(text_).substr(path_.begin, path_.end - path_.begin);
  }
  /// The query without its "?"; none when there is no "?".
  [[nodiscard]] std::optional<std::string_view> query() const { return slice(query_); }
  /// The fragment without its "#"; none when there is no "#".
  [[nodiscard]] std::optional<std::string_view> fragment() const { return slice(fragment_); }

  /// Two URIs are equal when their texts are, byte for byte.
  friend bool operator==(const Uri &a, const Uri &b) { return a.text_ == b.text_; }

private:
  [[nodiscard]] std::optional<std::string_view> slice(const std::optional<UriSpan> &span) const {
    if (!span) {
      return std::nullopt;
    }
    return std::string_view(text_).substr(span->begin, span->end - span->begin);
  }

  std::string text_;
  std::optional<UriSpan> scheme_;
  std::optional<UriSpan> authority_;
  UriSpan path_;
  std::optional<UriSpan> query_;
  std::optional<UriSpan> fragment_;
};

} // namespace orvex::lsp::protocol
