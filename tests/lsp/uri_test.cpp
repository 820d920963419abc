// URI references: what the grammar accepts, the component bounds, and the
// text kept byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/uri.hpp"

namespace orvex::lsp::protocol {
namespace {

struct Components {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

TEST(Uri, ValidReferencesKeepTheirComponents) {
  using std::nullopt;
  // A colon ends a scheme only when no slash comes before it: "c:/x" gives the scheme "c" and the
  // path "/x", while "x/a:b" is all path.
  const struct {
    const char *text;
    Components expected;
  } cases[] = {
      {"file:///home/u/pkg/R/a.R", {"file", "", "/home/u/pkg/R/a.R", nullopt, nullopt}},
      {"file:///c%3A/Users/x%20y/a.R", {"file", "", "/c%3A/Users/x%20y/a.R", nullopt, nullopt}},
      {"file:///c%3a/x", {"file", "", "/c%3a/x", nullopt, nullopt}},
      {"untitled:Untitled-1", {"untitled", nullopt, "Untitled-1", nullopt, nullopt}},
      {"https://user:pw@example.org:8080/p?q=1&r=/?#frag/?",
       {"https", "user:pw@example.org:8080", "/p", "q=1&r=/?", "frag/?"}},
      {"http://[::1]:80/", {"http", "[::1]:80", "/", nullopt, nullopt}},
      {"http://[2001:db8::7]/", {"http", "[2001:db8::7]", "/", nullopt, nullopt}},
      {"http://[::ffff:192.0.2.1]/", {"http", "[::ffff:192.0.2.1]", "/", nullopt, nullopt}},
      {"http://[1:2:3:4:5:6:7:8]", {"http", "[1:2:3:4:5:6:7:8]", "", nullopt, nullopt}},
      {"http://[v7.a:b!]/", {"http", "[v7.a:b!]", "/", nullopt, nullopt}},
      {"a.R", {nullopt, nullopt, "a.R", nullopt, nullopt}},
      {"", {nullopt, nullopt, "", nullopt, nullopt}},
      {"../x/./y", {nullopt, nullopt, "../x/./y", nullopt, nullopt}},
      {"//host/p", {nullopt, "host", "/p", nullopt, nullopt}},
      {"?q", {nullopt, nullopt, "", "q", nullopt}},
      {"#", {nullopt, nullopt, "", nullopt, ""}},
      {"x/a:b", {nullopt, nullopt, "x/a:b", nullopt, nullopt}},
      {"c:/x", {"c", nullopt, "/x", nullopt, nullopt}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const auto uri = Uri::parse(c.text);
    // Leaves the test at the first text that does not parse, because the checks below dereference
    // the result.
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(uri->text(), c.text);
    EXPECT_EQ(uri->scheme(), c.expected.scheme);
    EXPECT_EQ(uri->authority(), c.expected.authority);
    EXPECT_EQ(uri->path(), c.expected.path);
    EXPECT_EQ(uri->query(), c.expected.query);
    EXPECT_EQ(uri->fragment(), c.expected.fragment);
  }
}

TEST(Uri, TextsOutsideTheGrammarFail) {
  const struct {
    const char *text;
    UriFailure failure;
  } cases[] = {
      {"file:///a b.R", UriFailure::DisallowedCharacter},
      {"file:///C:\\Users\\a.R", UriFailure::DisallowedCharacter},
      {"file:///caf\xc3\xa9.R", UriFailure::DisallowedCharacter},
      {"file:///a%2", UriFailure::BadPercentEscape},
      {"file:///a%", UriFailure::BadPercentEscape},
      {"file:///a%zz", UriFailure::BadPercentEscape},
      {"file:///a#b#c", UriFailure::DisallowedCharacter},
      {"1a:b", UriFailure::DisallowedCharacter},
      {"http://host:8a/", UriFailure::DisallowedCharacter},
      {"http://a@b@c/", UriFailure::DisallowedCharacter},
      {"http://[::1/", UriFailure::BadIpLiteral},
      {"http://[1:2:3:4:5:6:7:8:9]/", UriFailure::BadIpLiteral},
      {"http://[1::2::3]/", UriFailure::BadIpLiteral},
      {"http://[::256.0.0.1]/", UriFailure::BadIpLiteral},
      {"http://[v.x]/", UriFailure::BadIpLiteral},
      {"http://[::1]x/", UriFailure::DisallowedCharacter},
      {"http://ex{}ample/", UriFailure::DisallowedCharacter},
      {"file:///a\"b", UriFailure::DisallowedCharacter},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const auto uri = Uri::parse(c.text);
    // error() may be read only when there is no value, so a text that parses ends the test here.
    ASSERT_FALSE(uri.has_value());
    EXPECT_EQ(uri.error(), c.failure);
  }
}

TEST(Uri, EscapesComeBackByteForByte) {
  // Upper- and lower-case escapes, dot segments and a mixed-case scheme are
  // all kept: a result names the document exactly as the client did.
  for (const char *text :
       {"file:///c%3A/x%2fy/%C3%A9.R", "FILE:///a/../b/./c.R", "file:///home/u/%7e%7E.R"}) {
    SCOPED_TRACE(text);
    auto read = decode<Uri>(Json(text));
    ASSERT_TRUE(read);
    // Lowering "FILE" or folding "/a/../b" to "/b", in either direction, would show up as a
    // difference here.
    EXPECT_EQ(encode(*read), Json(text));
  }
  // A string that breaks the grammar and a value that is no string at all are told apart by kind.
  EXPECT_EQ(decode<Uri>(Json("a b")).error().kind, DecodeFailure::InvalidUri);
  EXPECT_EQ(decode<Uri>(Json(3)).error().kind, DecodeFailure::WrongType);
}

} // namespace
} // namespace orvex::lsp::protocol
