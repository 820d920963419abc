// The conditional GET against a server on the loopback address, the
// endpoint rule, gzip decoding and the SHA-256 digest.
#include "src/rindex/http_fetch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "tests/rindex/gzip_support.hpp"
#include "tests/rindex/loopback_server.hpp"

namespace orvex::rindex {
namespace {

using testing::CannedResponse;
using testing::http_response;
using testing::LoopbackServer;
using testing::SeenRequest;

// Short bounds, so that the time-out and size cases stay small.
constexpr FetchLimits kTestLimits{std::chrono::milliseconds(400), 1000};

// Starts a new server and a new fetcher for each call, so no case can see a connection or a
// request of an earlier one. The result is built before the local server is destroyed, and the
// caller gets it by value.
FetchResult fetch_once(const CannedResponse &canned,
                       std::optional<std::string_view> validator = std::nullopt) {
  // Every request gets the same answer, whatever its path. The lambda holds `canned` by reference,
  // which is sound because the server ends with this function.
  LoopbackServer server([&](const SeenRequest &) { return canned; });
  return make_http_fetcher(kTestLimits)
      ->http_get_conditional(server.base_url() + "/v1/manifest.json", validator);
}

// True when a shared object whose path holds `name` is mapped into this
// process.
bool is_mapped(std::string_view name) {
  // The kernel writes this listing afresh for each open, so calls before and after a library is
  // loaded give different answers.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // A substring is enough: `libcurl.so` also finds a mapped path that ends in a version, such as
    // `libcurl.so.4`.
    if (line.find(name) != std::string::npos) {
      return true;
    }
  }
  // Also reached when the listing cannot be opened, so a test that expects false has to check
  // first that the file is readable.
  return false;
}

TEST(HttpFetch, LibcurlAndLibcryptoAreLoadedOnFirstUseOnly) {
  // Every command but a fetch runs without them. CTest runs each test in a
  // process of its own, where nothing has loaded them before this one.
  ASSERT_TRUE(std::ifstream("/proc/self/maps").good());
  // Skips only when several tests share the process. If this test runs alone and libcurl is mapped
  // already, it goes on and fails below, which is how a library linked in at start-up would show.
  if (is_mapped("libcurl.so") && ::testing::UnitTest::GetInstance()->test_to_run_count() > 1) {
    GTEST_SKIP() << "an earlier test of this process has loaded libcurl; run this test alone";
  }
  EXPECT_FALSE(is_mapped("libcurl.so"));
  EXPECT_FALSE(is_mapped("libcrypto.so"));
  // Checking a URL is enough to load libcurl, with no fetch made; nullopt means that the endpoint
  // is accepted. The two absence checks must stay above this call and the digest below.
  EXPECT_EQ(check_endpoint_url("https://example.org/v1/manifest.json"), std::nullopt);
  EXPECT_TRUE(is_mapped("libcurl.so"));
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(is_mapped("libcrypto.so"));
}

TEST(HttpFetch, StatusesBecomeAResponseOrAFailure) {
  // The server's answer; then the response expected, or the failure text.
  struct Case {
    const char *name;
    CannedResponse answer;
    // Unset marks a case that has to fail; `body_or_failure` is then compared with the error text
    // instead of the body.
    std::optional<std::uint16_t> status;
    std::optional<std::string> etag;
    std::string body_or_failure;
  };
  // C3 A9 is one UTF-8 letter made of two bytes above 0x7F. Such a tag is dropped, but the
  // response itself still succeeds with its body.
  const std::string non_ascii_etag = "ETag: \"caf\xC3\xA9\"";
  // A caller sees just two success statuses here: 304 stays 304, while 204 and 206 arrive as 200.
  // An ETag header with no value gives empty text, which differs from nullopt for no header at
  // all. For a failure the error holds the status alone, so the body `missing` of the 404 does not
  // appear in it.
  const Case cases[] = {
      {"200 with an ETag", http_response(200, "{}", {"ETag: W/\"v1\""}), 200, "W/\"v1\"", "{}"},
      {"200 without an ETag", http_response(200, "abc"), 200, std::nullopt, "abc"},
      {"304 with an ETag", http_response(304, "", {"ETag: \"v2\""}), 304, "\"v2\"", ""},
      {"304 without an ETag", http_response(304, ""), 304, std::nullopt, ""},
      {"204 counts as 200", http_response(204, ""), 200, std::nullopt, ""},
      {"206 counts as 200", http_response(206, "part"), 200, std::nullopt, "part"},
      {"an ETag with a byte above ASCII is ignored", http_response(200, "x", {non_ascii_etag}), 200,
       std::nullopt, "x"},
      {"an empty ETag is empty text", http_response(200, "x", {"ETag:"}), 200, "", "x"},
      {"the first of two ETags", http_response(200, "x", {"ETag: \"a\"", "ETag: \"b\""}), 200,
       "\"a\"", "x"},
      {"a body at the limit is whole", http_response(200, std::string(1000, 'z')), 200,
       std::nullopt, std::string(1000, 'z')},
      {"404", http_response(404, "missing"), std::nullopt, std::nullopt, "HTTP 404"},
      {"500", http_response(500, "broken"), std::nullopt, std::nullopt, "HTTP 500"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    const FetchResult result = fetch_once(test.answer);
    if (test.status) {
      // Must stop the test before the lines below read through `result`, which holds no response
      // after a failure.
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->status, *test.status);
      EXPECT_EQ(result->etag, test.etag);
      EXPECT_EQ(result->body, test.body_or_failure);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), test.body_or_failure);
    }
  }
}

TEST(HttpFetch, ABodyOverTheLimitFailsInsteadOfBeingCutShort) {
  // One byte over the 1000 of kTestLimits; the table above has the body of exactly 1000 bytes that
  // still passes.
  const std::string body(1001, 'z');
  const CannedResponse with_length = http_response(200, body);
  // Without a Content-Length the limit is only found while reading.
  const CannedResponse until_close{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body, false};
  for (const CannedResponse &answer : {with_length, until_close}) {
    const FetchResult result = fetch_once(answer);
    ASSERT_FALSE(result.has_value());
    // The number in the text is the limit, not the size of the body, so it is the same for both
    // answers.
    EXPECT_EQ(result.error(), "the body is larger than 1000 bytes");
  }
}

TEST(HttpFetch, AServerThatStallsAfterTheHeadTimesOut) {
  // The head announces 100 bytes and only 10 follow, so the body cannot be complete and the 400 ms
  // bound has to end the wait.
  CannedResponse stalled{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..", true};
  const FetchResult result = fetch_once(stalled);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
}

TEST(HttpFetch, TheValidatorIsSentUnchangedAsIfNoneMatch) {
  LoopbackServer server([](const SeenRequest &) { return http_response(304, ""); });
  const auto fetcher = make_http_fetcher(kTestLimits);
  const std::string url = server.base_url() + "/v1/manifest.json";
  // A tab and bytes above ASCII pass through in a validator, although an ETag with such bytes is
  // ignored when it comes in a response.
  ASSERT_TRUE(fetcher->http_get_conditional(url, "W/\"a\tb\xC3\xA9\""));
  // The same fetcher is used again without a validator, so a header left over from the first call
  // would show in `seen[1]`.
  ASSERT_TRUE(fetcher->http_get_conditional(url, std::nullopt));
  const std::vector<SeenRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].target, "/v1/manifest.json");
  EXPECT_EQ(seen[0].header("If-None-Match"), "W/\"a\tb\xC3\xA9\"");
  EXPECT_EQ(seen[1].header("If-None-Match"), std::nullopt);
  EXPECT_EQ(seen[1].header("Accept-Encoding"), std::nullopt);
}

TEST(HttpFetch, AValidatorWithAControlByteFailsBeforeAnythingIsSent) {
  LoopbackServer server([](const SeenRequest &) { return http_response(200, ""); });
  const auto fetcher = make_http_fetcher(kTestLimits);
  // CR LF would end the header line and begin another one. The second validator needs its length
  // of 5, since a view made from the bare literal would stop at the NUL. 0x7F is DEL, the control
  // byte at the top of ASCII.
  for (const std::string_view validator :
       {std::string_view("\"a\r\nX-Injected: 1\""), std::string_view("\"a\0b\"", 5),
        std::string_view("\"\x7F\"")}) {
    const FetchResult result = fetcher->http_get_conditional(server.base_url() + "/m", validator);
    ASSERT_FALSE(result.has_value());
  }
  // Read after the loop, so it covers all three validators: each was refused before a request
  // reached the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpFetch, ARedirectToPlainHttpIsNotFollowed) {
  // This server would answer 200, so following the redirect would turn the failure expected below
  // into a success.
  LoopbackServer target([](const SeenRequest &) { return http_response(200, "plain"); });
  const std::string location = "Location: " + target.base_url() + "/v1/manifest.json";
  // The Location is a loopback http URL, which the endpoint rule accepts when a caller passes it
  // directly; as the goal of a redirect it is refused all the same.
  LoopbackServer server([&](const SeenRequest &) { return http_response(301, "", {location}); });
  const FetchResult result =
      make_http_fetcher(kTestLimits)->http_get_conditional(server.base_url() + "/m", std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(server.requests().size(), 1U);
  EXPECT_TRUE(target.requests().empty());
}

TEST(HttpFetch, OnlyHttpsAndLoopbackHttpEndpointsAreFetched) {
  // URL; whether it may be fetched.
  const std::pair<const char *, bool> cases[] = {
      {"https://exports.example.org/v1/manifest.json", true},
      {"http://127.0.0.1:8080/v1/manifest.json", true},
      {"http://127.3.2.1/x", true},
      {"http://[::1]:8080/x", true},
      {"http://localhost:8080/x", false},
      {"http://exports.example.org/v1/manifest.json", false},
      {"http://10.0.0.1/x", false},
      {"http://127.0.0.256/x", false},
      {"http://128.0.0.1/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto &[url, allowed] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(!check_endpoint_url(url).has_value(), allowed);
  }
  // A refused endpoint fails the call without any connection.
  const FetchResult refused =
      make_http_fetcher(kTestLimits)
          ->http_get_conditional("http://exports.example.org/x", std::nullopt);
  ASSERT_FALSE(refused.has_value());
  // The text tells a refusal by the rule from a failed name lookup, which would also be an error.
  EXPECT_NE(refused.error().find("only https"), std::string::npos);
}

TEST(HttpFetch, AnUnreachableEndpointFails) {
  std::string url;
  {
    // The inner scope destroys the server before the fetch, while `url` keeps its former port.
    LoopbackServer closed([](const SeenRequest &) { return http_response(200, ""); });
    url = closed.base_url() + "/v1/manifest.json";
  }
  const FetchResult result =
      make_http_fetcher(kTestLimits)->http_get_conditional(url, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
}

TEST(GunzipIfCompressed, DecodesGzipAndLeavesEverythingElseAsItCame) {
  const std::string json = R"({"packages":{}})";
  const std::string member = testing::gzip_member(json);
  std::string damaged = member;
  // A gzip member ends in 8 bytes, four of CRC-32 and four of length, so size - 6 is the third CRC
  // byte. The compressed data stays intact and only the checksum can reveal the damage.
  damaged[damaged.size() - 6] = static_cast<char>(damaged[damaged.size() - 6] ^ 0x55); // CRC
  // Body given; body expected.
  const std::pair<std::string, std::string> cases[] = {
      {member, json},
      {member + testing::gzip_member("tail"), json + "tail"},
      {"\x1F", "\x1F"},
      {"\x1F\x8B not gzip at all", "\x1F\x8B not gzip at all"},
      {damaged, damaged},
      {member.substr(0, member.size() / 2), member.substr(0, member.size() / 2)},
      {member + "trailing junk", member + "trailing junk"},
      {json, json},
      {"", ""},
  };
  // Decoding is all or nothing: a bad checksum, a cut member or junk after a good one gives back
  // the input bytes, not the part that did inflate. Several members in a row decode to their
  // joined contents.
  for (const auto &[body, expected] : cases) {
    EXPECT_EQ(gunzip_if_compressed(body), expected);
  }
}

TEST(GunzipIfCompressed, AStreamThatInflatesBeyondTheCapCountsAsCorrupt) {
  const std::string bomb = testing::gzip_member("end", kMaxInflatedBytes);
  // The compressed input stays under 1 MiB (1 << 20 bytes), so it is the inflated size that has to
  // trigger the cap.
  EXPECT_LT(bomb.size(), std::size_t{1} << 20);
  EXPECT_EQ(gunzip_if_compressed(bomb), bomb);
}

TEST(Sha256Hex, DigestsAsLowerCaseHex) {
  // Empty input is hashed like any other and gives a full 64-digit digest, not an error or empty
  // text.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace orvex::rindex
