// The conversions between file URIs and local paths: which URIs name a local
// file, the path they name, and URIs built from paths that come back to the
// same path.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/lsp/protocol/file_uri.hpp"

namespace orvex::lsp::protocol {
namespace {

std::optional<std::string> path_of(const std::string &text) {
  const auto uri = Uri::parse(text);
  if (!uri) {
    ADD_FAILURE() << "not a URI: " << text;
    return std::nullopt;
  }
  const auto path = file_uri_to_path(*uri);
  if (!path) {
    return std::nullopt;
  }
  return path->str();
}

TEST(FileUriToPath, NamesTheLocalPathOrNone) {
  using std::nullopt;
  const struct {
    const char *uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/u/pkg/R/a.R", "/home/u/pkg/R/a.R"},
      {"file:///home/a%20b/x.R", "/home/a b/x.R"},
      {"file:///tmp/gr%C3%B6%C3%9Fe%20%F0%9F%98%80.R", "/tmp/gr\xc3\xb6\xc3\x9f"
                                                       "e \xf0\x9f\x98\x80.R"},
      {"file:///tmp/gr%c3%b6%c3%9fe.R", "/tmp/gr\xc3\xb6\xc3\x9f"
                                        "e.R"},
      // Unencoded UTF-8 is not valid URI text, so it never gets here; the
      // escapes of reserved characters decode like any other.
      {"file:///tmp/a%3Ab%23c%3Fd", "/tmp/a:b#c?d"},
      {"file:/tmp/x.R", "/tmp/x.R"},
      {"file://localhost/tmp/x.R", "/tmp/x.R"},
      {"file://LocalHost/tmp/x.R", "/tmp/x.R"},
      {"FILE:///tmp/x.R", "/tmp/x.R"},
      {"File:///tmp/x.R", "/tmp/x.R"},
      {"file:///", "/"},
      {"file:///tmp/dir/", "/tmp/dir"},
      {"file:///tmp//x.R", "/tmp/x.R"},
      {"file:///a/./b/../c.R", "/a/c.R"},
      {"file:///a/b/..", "/a"},
      {"file:///a/%2E%2E/c.R", "/c.R"},
      {"file:///a/.x/..y/c.R", "/a/.x/..y/c.R"},
      {"file:///../x.R", "/x.R"},
      {"file:///a/../../../x.R", "/x.R"},
      // Another machine's file, or something that is not a file at all.
      {"file://server/share/x.R", nullopt},
      {"file://localhost:8080/tmp/x.R", nullopt},
      {"file://user@localhost/tmp/x.R", nullopt},
      {"untitled:Untitled-1", nullopt},
      {"https://example.org/x.R", nullopt},
      {"files:///tmp/x.R", nullopt},
      {"/tmp/x.R", nullopt},
      // Paths that are not absolute or empty.
      {"file:x.R", nullopt},
      {"file:a/b.R", nullopt},
      {"file://", nullopt},
      {"file:", nullopt},
      // Decoded bytes that would name another file than the text shows.
      {"file:///a/%00", nullopt},
      {"file:///a%00b.R", nullopt},
      {"file:///a%2Fb", nullopt},
      {"file:///a%2fb", nullopt},
      {"file:///%FF", nullopt},
      {"file:///a%C3", nullopt},
      {"file:///%C0%AF", nullopt},
      {"file:///%ED%A0%80", nullopt},
      // A query or a fragment: no guess at what was meant.
      {"file:///tmp/x.R?line=3", nullopt},
      {"file:///tmp/x.R?", nullopt},
      {"file:///tmp/x.R#L3", nullopt},
      {"file:///tmp/x.R#", nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(path_of(c.uri), c.path);
  }
}

TEST(PathToFileUri, EncodesAllButASafeSetOfBytes) {
  using std::nullopt;
  const struct {
    const char *path;
    std::optional<std::string> uri;
  } cases[] = {
      {"/home/u/pkg/R/a.R", "file:///home/u/pkg/R/a.R"},
      {"/home/a b/x.R", "file:///home/a%20b/x.R"},
      {"/", "file:///"},
      {"/tmp/dir/", "file:///tmp/dir"},
      {"/a-b_c.d~e/f:g", "file:///a-b_c.d~e/f:g"},
      {"/a+b=c&d!e$f'g(h)i*j,k;l@m", "file:///a%2Bb%3Dc%26d%21e%24f%27g%28h%29i%2Aj%2Ck%3Bl%40m"},
      {"/q?f#h%p", "file:///q%3Ff%23h%25p"},
      {"/gr\xc3\xb6\xc3\x9f"
       "e \xf0\x9f\x98\x80.R",
       "file:///gr%C3%B6%C3%9Fe%20%F0%9F%98%80.R"},
      {"/a\tb\x7f", "file:///a%09b%7F"},
      {"relative/x.R", nullopt},
      {"x.R", nullopt},
      {"", nullopt},
      {"/bad\xff.R", nullopt},
      {"/bad\xc3.R", nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const auto uri = path_to_file_uri(Path(c.path));
    if (!c.uri) {
      EXPECT_FALSE(uri.has_value()) << uri->text();
      continue;
    }
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(uri->text(), *c.uri);
  }
}

TEST(FileUri, PathsComeBackUnchanged) {
  for (const char *path : {
           "/",
           "/home/a b/x.R",
           "/tmp/gr\xc3\xb6\xc3\x9f"
           "e \xf0\x9f\x98\x80.R",
           "/a%20b/%/%%",
           "/tmp/q?x#y",
           "/:/~/-/_",
           "/.hidden/..dots/...",
           "/\xe2\x80\x94/\xe4\xb8\xad",
           "/a\\b",
           "/tab\there",
       }) {
    SCOPED_TRACE(path);
    const auto uri = path_to_file_uri(Path(path));
    ASSERT_TRUE(uri.has_value());
    const auto back = file_uri_to_path(*uri);
    ASSERT_TRUE(back.has_value()) << uri->text();
    EXPECT_EQ(*back, Path(path)) << uri->text();
  }
}

} // namespace
} // namespace orvex::lsp::protocol
