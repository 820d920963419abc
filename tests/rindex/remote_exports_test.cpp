// The remote export cache: manifest freshness and revalidation, the lists
// with their checksums, what is written when, and a run that cannot reach
// its endpoint. Most cases answer from a scripted fetcher; the last ones go
// through the real client to a server on the loopback address.
#include "src/rindex/remote_exports.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "orvex-base/file_io.hpp"
#include "src/rindex/provider.hpp"
#include "tests/rindex/gzip_support.hpp"
#include "tests/rindex/loopback_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

using Names = std::vector<std::string>;

// Every client gets its clock from a test, so ages are exact offsets from this value and rewritten
// metadata can be compared byte for byte.
constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::string_view kBase = "https://exports.example.org";

// Answers from a table of URL to result and records every call.
class ScriptedFetcher final : public HttpFetcher {
public:
  // Owns copies of both strings, because the views passed to the fetcher need not outlive the
  // call.
  struct Call {
    std::string url;
    // No value means the request went out unconditionally, which is a different expectation from
    // any validator text.
    std::optional<std::string> validator;
  };
  // The transparent comparator lets a string_view URL be looked up without building a string.
  std::map<std::string, FetchResult, std::less<>> answers;
  std::vector<Call> calls;

  // The call is recorded before the lookup, so requests that fail count too. A URL without a
  // scripted answer yields the error "HTTP 404"; tests rely on this to simulate an endpoint that
  // cannot deliver.
  FetchResult http_get_conditional(std::string_view url,
                                   std::optional<std::string_view> validator) override {
    calls.push_back(
        {std::string(url), validator ? std::optional<std::string>(*validator) : std::nullopt});
    const auto found = answers.find(url);
    return found == answers.end() ? FetchResult(std::unexpected(std::string("HTTP 404")))
                                  : found->second;
  }
};

FetchResponse ok(std::string body, std::optional<std::string> etag = std::nullopt) {
  return FetchResponse{200, std::move(etag), std::move(body)};
}

std::string manifest_url() { return std::string(kBase) + "/v1/manifest.json"; }

// GoogleTest builds a new fixture for each TEST_F, so tests start with an empty cache root, a new
// session and no answers. Cases looped over inside one test share all three and must reset
// whatever would carry over.
class RemoteExportsTest : public ::testing::Test {
protected:
  // A client over the temporary cache root whose fetcher the test scripts
  // through `fetcher` (valid while the client lives).
  SidecarClient client() {
    auto scripted = std::make_unique<ScriptedFetcher>();
    // The answers are copied here, so a test has to fill them before calling client(); later
    // changes do not reach a client that already exists.
    scripted->answers = answers;
    // The raw pointer is taken before ownership moves into the client. Each call to client()
    // points it at a new fetcher with an empty call list, so call counts are per client.
    fetcher = scripted.get();
    // The base URL ends in two slashes while the expected URLs are built from kBase without any,
    // so each URL comparison also checks that trailing slashes are dropped.
    return SidecarClient(std::string(kBase) + "//", Path(root.path()), *session,
                         std::move(scripted), kNow);
  }
  std::string cache_file(std::string_view name) const {
    return root / ("sidecar/v1/" + std::string(name));
  }
  void write_cache(std::string_view name, std::string_view text) const {
    root.write("sidecar/v1/" + std::string(name), text);
  }
  // Any read failure becomes nullopt, so a missing file shows up as a failed comparison with the
  // expected text.
  std::optional<std::string> read_cache(std::string_view name) const {
    Result<std::string> text = read_file(Path(cache_file(name)));
    return text ? std::optional(*text) : std::nullopt;
  }

  testing::TempDir root;
  // Held by pointer so that a test can swap in a new session between cases. Clients made from the
  // same session share what it remembers about a failed endpoint.
  std::unique_ptr<RemoteSession> session = std::make_unique<RemoteSession>();
  std::map<std::string, FetchResult, std::less<>> answers;
  ScriptedFetcher *fetcher = nullptr;
};

// The manifest used as the cached copy. It names only dplyr, so a replacement that names rlang can
// be told apart by its package.
const std::string kManifest = R"({"packages":{"dplyr":{"version":"1.1.4"}}})";

TEST_F(RemoteExportsTest, TheCachedManifestIsFreshForOneDayThenRevalidated) {
  // The metadata on disk; whether a request follows, and with which validator.
  struct Case {
    const char *name;
    std::string meta;
    bool requested;
    std::optional<std::string> validator;
  };
  // One second separates the first two cases: an age of 86,399 is fresh and an age of exactly
  // 86,400 is stale. For the future timestamp, a plain unsigned kNow - (kNow + 50) would wrap to a
  // huge age and cause a request, yet the manifest must count as fresh. A repeated key makes the
  // whole metadata unreadable, so neither ETag is sent.
  const Case cases[] = {
      {"86,399 s old", fmt::format(R"({{"etag":"\"e1\"","fetched_at":{}}})", kNow - 86'399), false,
       std::nullopt},
      {"86,400 s old", fmt::format(R"({{"etag":"\"e1\"","fetched_at":{}}})", kNow - 86'400), true,
       "\"e1\""},
      {"fetched in the future", fmt::format(R"({{"etag":"\"e1\"","fetched_at":{}}})", kNow + 50),
       false, std::nullopt},
      {"no fetched_at reads as 0", R"({"etag":"\"e1\""})", true, "\"e1\""},
      {"stale without an ETag", R"({"etag":null,"fetched_at":1})", true, std::nullopt},
      {"unreadable metadata", R"({"etag":"\"e1\"","etag":"\"e2\""})", true, std::nullopt},
  };
  // The 304 carries no body, so the manifest checked below can only come from the cached file,
  // even where the request had no validator.
  answers[manifest_url()] = FetchResponse{304, std::nullopt, ""};
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    write_cache("manifest.json", kManifest);
    write_cache("manifest.meta.json", test.meta);
    SidecarClient sidecar = client();
    const Manifest *manifest = sidecar.ensure_manifest();
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->packages.at("dplyr").version, "1.1.4");
    ASSERT_EQ(fetcher->calls.size(), test.requested ? 1U : 0U);
    if (test.requested) {
      EXPECT_EQ(fetcher->calls[0].url, manifest_url());
      EXPECT_EQ(fetcher->calls[0].validator, test.validator);
    }
    // The client keeps its manifest: no second request.
    EXPECT_EQ(sidecar.ensure_manifest(), manifest);
    EXPECT_EQ(fetcher->calls.size(), test.requested ? 1U : 0U);
  }
}

// The manifest and its metadata must change together. Were a new ETag stored next to the old
// manifest, the next revalidation could be answered 304 and the old content would pass for
// current. An answer that cannot be used therefore leaves both files as they were, and the
// metadata stays stale so that a later run can ask again.
TEST_F(RemoteExportsTest, WhatEachAnswerWritesToTheCache) {
  // Besides naming another package, this entry has a null checksum, which has to decode like an
  // absent one.
  const std::string newer = R"({"packages":{"rlang":{"version":"1.1.3","sha256":null}}})";
  const std::string stale_meta = R"({"etag":"\"old\"","fetched_at":5})";
  // The answer to a revalidation of a stale cache; the files afterwards.
  struct Case {
    const char *name;
    FetchResult answer;
    std::string manifest_after;
    std::string meta_after;
    // A package the returned manifest must contain, which shows whether the old or the new one is
    // in use in memory.
    std::string package;
  };
  // The entry for "x" is valid JSON but has no version, so it fails as a manifest, while the next
  // case fails only because of the text after a good manifest. The gzip case expects the plain
  // text on disk, not the compressed bytes.
  const Case cases[] = {
      {"304 with an ETag", FetchResponse{304, "\"new\"", ""}, kManifest,
       fmt::format(R"({{"etag":"\"new\"","fetched_at":{}}})", kNow), "dplyr"},
      {"304 without an ETag keeps the one sent", FetchResponse{304, std::nullopt, ""}, kManifest,
       fmt::format(R"({{"etag":"\"old\"","fetched_at":{}}})", kNow), "dplyr"},
      {"200 with an ETag", ok(newer, "W/\"n\""), newer,
       fmt::format(R"({{"etag":"W/\"n\"","fetched_at":{}}})", kNow), "rlang"},
      {"200 without an ETag", ok(newer), newer,
       fmt::format(R"({{"etag":null,"fetched_at":{}}})", kNow), "rlang"},
      {"200 gzip-compressed is stored inflated", ok(testing::gzip_member(newer)), newer,
       fmt::format(R"({{"etag":null,"fetched_at":{}}})", kNow), "rlang"},
      {"200 that does not decode", ok(R"({"packages":{"x":{}}})"), kManifest, stale_meta, "dplyr"},
      {"200 with text after the JSON", ok(newer + " x"), kManifest, stale_meta, "dplyr"},
      {"a failure", std::unexpected(std::string("HTTP 503")), kManifest, stale_meta, "dplyr"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    // A session remembers that its endpoint failed, so a shared one could suppress the request of
    // a following case and make the results depend on case order.
    session = std::make_unique<RemoteSession>();
    write_cache("manifest.json", kManifest);
    write_cache("manifest.meta.json", stale_meta);
    answers[manifest_url()] = test.answer;
    SidecarClient sidecar = client();
    const Manifest *manifest = sidecar.ensure_manifest();
    ASSERT_NE(manifest, nullptr);
    EXPECT_TRUE(manifest->packages.contains(test.package));
    EXPECT_EQ(read_cache("manifest.json"), test.manifest_after);
    EXPECT_EQ(read_cache("manifest.meta.json"), test.meta_after);
  }
}

// The manifest has to be written before its metadata, and the metadata only if that succeeded;
// otherwise the ETag "new" would describe a manifest that is not on disk. The downloaded manifest
// still serves the current client from memory.
TEST_F(RemoteExportsTest, MetadataIsNotWrittenWhenTheManifestCannotBe) {
  const std::string meta = R"({"etag":"\"old\"","fetched_at":5})";
  write_cache("manifest.meta.json", meta);
  // A directory where the manifest file should be makes its rename fail.
  root.make_directory("sidecar/v1/manifest.json/blocker");
  answers[manifest_url()] = ok(kManifest, "\"new\"");
  SidecarClient sidecar = client();
  const Manifest *manifest = sidecar.ensure_manifest();
  ASSERT_NE(manifest, nullptr);
  EXPECT_TRUE(manifest->packages.contains("dplyr"));
  EXPECT_EQ(read_cache("manifest.meta.json"), meta);
}

TEST_F(RemoteExportsTest, AnUnreachableEndpointIsTriedOncePerRunAndWarnedAboutOnce) {
  answers.clear(); // every request fails
  {
    SidecarClient sidecar = client();
    for (const char *package : {"dplyr", "rlang", "cli"}) {
      EXPECT_FALSE(sidecar.fetch_package_exports(package).has_value());
    }
    // Three lookups but one request: the first failure of the manifest settles the other two.
    EXPECT_EQ(fetcher->calls.size(), 1U);
  }
  // A later job of the same run does not ask again either.
  SidecarClient later = client();
  EXPECT_EQ(later.ensure_manifest(), nullptr);
  // This client has its own fetcher with an empty call list, so the absence of requests shows that
  // the failure is remembered by the session and not by the first client.
  EXPECT_TRUE(fetcher->calls.empty());
  EXPECT_TRUE(later.load_remote_exports().empty());

  const std::optional<std::string> warning = session->take_warning();
  ASSERT_TRUE(warning.has_value());
  EXPECT_NE(warning->find("https://exports.example.org"), std::string::npos) << *warning;
  EXPECT_NE(warning->find("HTTP 404"), std::string::npos) << *warning;
  // Taking the warning also clears it, so a second take finds nothing although two clients met the
  // failure.
  EXPECT_EQ(session->take_warning(), std::nullopt);
  // A failed run must not leave even an empty cache directory behind.
  EXPECT_FALSE(std::filesystem::exists(root / "sidecar"));
}

// With fetched_at at 5 the manifest is stale and is asked for again, and the unscripted URL fails.
// The old manifest then still decides: dplyr 1.1.4 is read from its cached file, and rlang, which
// it does not list, fails without a request. The single call counted is the one for the manifest.
TEST_F(RemoteExportsTest, AStaleCacheServesItsListsWhenTheEndpointIsDown) {
  write_cache("manifest.json", kManifest);
  write_cache("manifest.meta.json", R"({"etag":null,"fetched_at":5})");
  // The file name joins package and version with "@", so it has to match the version in kManifest
  // to be found.
  write_cache("dplyr@1.1.4.txt", "mutate\nfilter\n");
  SidecarClient sidecar = client();
  EXPECT_EQ(sidecar.fetch_package_exports("dplyr"), (Names{"mutate", "filter"}));
  EXPECT_FALSE(sidecar.fetch_package_exports("rlang").has_value());
  EXPECT_EQ(fetcher->calls.size(), 1U);
}

TEST_F(RemoteExportsTest, ListsAreDownloadedCheckedAndCachedOncePerVersion) {
  // One line for each parsing rule: surrounding spaces, a blank line, a comment, a CRLF ending and
  // a repeated name. The result is foo, bar, foo, with order and repeats kept.
  const std::string list = "  foo  \n\n# a comment\nbar\r\nfoo\n";
  // The digest covers the text as served, before lines are trimmed or comments dropped.
  const std::string digest = sha256_hex(list);
  std::string upper_digest = digest;
  std::ranges::transform(upper_digest, upper_digest.begin(),
                         [](char c) { return static_cast<char>(std::toupper(c)); });
  // The manifest entry of "pkg" and the list the endpoint serves; the
  // result, or the start of the error, and whether the list is cached.
  struct Case {
    const char *name;
    std::string entry;
    FetchResult list_answer;
    // No value means the fetch must fail with error_start; an empty list is a success, for a
    // package that exports nothing.
    std::optional<Names> names;
    std::string error_start;
  };
  const Case cases[] = {
      {"no checksum", R"({"version":"1.0"})", ok(list), Names{"foo", "bar", "foo"}, ""},
      {"matching checksum", fmt::format(R"({{"version":"1.0","sha256":"{}"}})", digest), ok(list),
       Names{"foo", "bar", "foo"}, ""},
      {"checksum in upper case", fmt::format(R"({{"version":"1.0","sha256":"{}"}})", upper_digest),
       ok(list), Names{"foo", "bar", "foo"}, ""},
      {"gzip body, checksum of the inflated text",
       fmt::format(R"({{"version":"1.0","sha256":"{}"}})", digest), ok(testing::gzip_member(list)),
       Names{"foo", "bar", "foo"}, ""},
      {"wrong checksum", fmt::format(R"({{"version":"1.0","sha256":"{}"}})", std::string(64, '0')),
       ok(list), std::nullopt,
       "https://exports.example.org/v1/pkg/1.0.txt: the export list's SHA-256"},
      {"not UTF-8", R"({"version":"1.0"})", ok("foo\n\xFF\n"), std::nullopt,
       "https://exports.example.org/v1/pkg/1.0.txt: the export list is not UTF-8"},
      {"404", R"({"version":"1.0"})", std::unexpected(std::string("HTTP 404")), std::nullopt,
       "https://exports.example.org/v1/pkg/1.0.txt: HTTP 404"},
      {"empty list", R"({"version":"1.0"})", ok(""), Names{}, ""},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove_all(root / "sidecar");
    write_cache("manifest.json", fmt::format(R"({{"packages":{{"pkg":{}}}}})", test.entry));
    write_cache("manifest.meta.json", fmt::format(R"({{"etag":null,"fetched_at":{}}})", kNow));
    answers[std::string(kBase) + "/v1/pkg/1.0.txt"] = test.list_answer;
    {
      SidecarClient sidecar = client();
      const PackageExportsResult result = sidecar.fetch_package_exports("pkg");
      if (test.names) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, *test.names);
      } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().starts_with(test.error_start)) << result.error();
      }
      // The manifest metadata was written with kNow and is fresh, so the one request is for the
      // list itself.
      EXPECT_EQ(fetcher->calls.size(), 1U);
    }
    // A list that fails its checksum, is not UTF-8 or cannot be fetched must not reach the cache,
    // where later runs would read it. An empty list is stored, so that its file counts as a hit.
    EXPECT_EQ(std::filesystem::exists(cache_file("pkg@1.0.txt")), test.names.has_value());
    if (test.names) {
      // Cached: the next client neither asks for the manifest nor the list.
      SidecarClient again = client();
      EXPECT_EQ(again.fetch_package_exports("pkg"), *test.names);
      EXPECT_TRUE(fetcher->calls.empty());
      EXPECT_EQ(again.load_remote_exports().lists(), (RemoteExports::Lists{{"pkg", *test.names}}));
    }
  }
}

// Package names and versions become parts of a file name and of a URL. Entries with path
// separators, dot segments or control characters, including DEL, are therefore treated as if the
// manifest did not list them, before any request is made.
TEST_F(RemoteExportsTest, NamesThatAreNotPlainSegmentsAreAbsent) {
  // The raw literal leaves the escapes to the JSON parser, so the decoded names hold a real
  // backslash, tab and NUL.
  write_cache("manifest.json", R"({"packages":{
      "escape":{"version":"../../outside"},
      "dot":{"version":".."},
      "back\\slash":{"version":"1"},
      "tab\tname":{"version":"1"},
      "nul\u0000name":{"version":"1"},
      "del":{"version":"1\u007f"},
      "spaced":{"version":"1.0 beta"}}})");
  write_cache("manifest.meta.json", fmt::format(R"({{"etag":null,"fetched_at":{}}})", kNow));
  root.write("outside.txt", "secret\n");
  answers[std::string(kBase) + "/v1/spaced/1.0%20beta.txt"] = ok("x\n");
  SidecarClient sidecar = client();
  // The explicit length 8 counts the three letters, the NUL and the four letters after it; without
  // it the view would end at the NUL and look up "nul" instead.
  for (const std::string_view package :
       {std::string_view("escape"), std::string_view("dot"), std::string_view("back\\slash"),
        std::string_view("tab\tname"), std::string_view("nul\0name", 8), std::string_view("del")}) {
    SCOPED_TRACE(package);
    EXPECT_FALSE(sidecar.fetch_package_exports(package).has_value());
  }
  EXPECT_TRUE(fetcher->calls.empty());
  // A space is a plain character, percent-encoded in the request.
  EXPECT_EQ(sidecar.fetch_package_exports("spaced"), (Names{"x"}));
  ASSERT_EQ(fetcher->calls.size(), 1U);
  EXPECT_EQ(fetcher->calls[0].url, std::string(kBase) + "/v1/spaced/1.0%20beta.txt");
  // This has to follow the fetch above, which puts the list in the cache. The rejected entries are
  // left out of loading as well.
  EXPECT_EQ(sidecar.load_remote_exports().lists(), (RemoteExports::Lists{{"spaced", {"x"}}}));
}

TEST_F(RemoteExportsTest, APackageOutsideTheManifestCostsNoRequest) {
  // A manifest without a "packages" key still decodes, as one that lists no packages, so the
  // lookup fails with the message for an unlisted package and not with a decoding error.
  write_cache("manifest.json", R"({"other":1})");
  write_cache("manifest.meta.json", fmt::format(R"({{"etag":null,"fetched_at":{}}})", kNow));
  SidecarClient sidecar = client();
  const PackageExportsResult result = sidecar.fetch_package_exports("dplyr");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "dplyr is not in the remote export manifest");
  EXPECT_TRUE(fetcher->calls.empty());
}

// Each entry but "good" is skipped for its own reason: "missing" has no file, "old" has one only
// for version 1 while the manifest says 2, "tampered" holds text that does not match its checksum,
// and the bytes C0 80 in "binary" are not valid UTF-8. One unusable list must not keep the others
// from loading.
TEST_F(RemoteExportsTest, LoadingReadsTheCachedListsOfTheManifestVersionsOnly) {
  const std::string good = "a\nb\n";
  write_cache("manifest.json",
              fmt::format(R"({{"packages":{{"good":{{"version":"2"}},"missing":{{"version":"1"}},
                  "old":{{"version":"2"}},"tampered":{{"version":"1","sha256":"{}"}},
                  "binary":{{"version":"1"}}}}}})",
                          sha256_hex("original\n")));
  write_cache("good@2.txt", good);
  write_cache("old@1.txt", "stale\n");
  write_cache("tampered@1.txt", "changed\n");
  write_cache("binary@1.txt", "\xC0\x80");
  // Age does not matter and no metadata is needed.
  SidecarClient sidecar = client();
  EXPECT_EQ(sidecar.load_remote_exports().lists(), (RemoteExports::Lists{{"good", {"a", "b"}}}));
  EXPECT_TRUE(fetcher->calls.empty());
}

TEST(ParseExportList, TrimsSkipsBlanksAndCommentsAndKeepsOrderAndRepeats) {
  // The bytes C2 A0 are a no-break space in UTF-8 and are trimmed like ordinary blanks. Trimming
  // comes before the comment check, so " #not" is dropped, while a "#" inside a name, as in "a#b",
  // is kept.
  const std::pair<std::string_view, Names> cases[] = {
      {"  foo  \n\n# comment\nbar\r\n", {"foo", "bar"}},
      {"", {}},
      {"b\na\nb", {"b", "a", "b"}},
      {"\xC2\xA0x\xC2\xA0\n #not\n", {"x"}},
      {"a#b\n[\n", {"a#b", "["}},
  };
  for (const auto &[text, names] : cases) {
    EXPECT_EQ(parse_export_list(text), names);
  }
}

// Absent fields take their defaults and unknown keys are ignored, but a wrong type, a negative or
// fractional time, a repeated key or text after the object makes the whole metadata unreadable.
// Blanks around the object are accepted, and the time covers the full unsigned 64-bit range.
TEST(ManifestMeta, ReadsAndWritesItsCompactForm) {
  // Text; the metadata, or none when the text is unreadable.
  const std::pair<std::string_view, std::optional<ManifestMeta>> cases[] = {
      {R"({"etag":"\"a\"","fetched_at":7})", ManifestMeta{"\"a\"", 7}},
      {R"({})", ManifestMeta{}},
      {R"({"etag":null,"other":[1]})", ManifestMeta{}},
      {R"( {"fetched_at":18446744073709551615} )", ManifestMeta{std::nullopt, UINT64_MAX}},
      {R"({"fetched_at":-1})", std::nullopt},
      {R"({"fetched_at":1.5})", std::nullopt},
      {R"({"etag":3})", std::nullopt},
      {R"({"etag":"a","etag":"b"})", std::nullopt},
      {R"({} x)", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto &[text, meta] : cases) {
    SCOPED_TRACE(text);
    const Result<ManifestMeta> parsed = parse_manifest_meta(text);
    EXPECT_EQ(parsed ? std::optional(*parsed) : std::nullopt, meta);
  }
  // The quotes and the W/ prefix belong to the ETag and must survive the round trip, since the
  // value is sent back as it was received. The cache tests compare file text, so key order and
  // spacing matter too.
  EXPECT_EQ(serialize_manifest_meta({"W/\"x\\y\"", 12}),
            R"({"etag":"W/\"x\\y\"","fetched_at":12})");
  EXPECT_EQ(serialize_manifest_meta({}), R"({"etag":null,"fetched_at":0})");
}

TEST(RemoteExportsTable, AnswersTheProviderAndMergesNewerLists) {
  // The list for "pkg" is unsorted and repeats "alpha" on purpose, so lookups must not depend on
  // the order or uniqueness of the input.
  const auto remote = std::make_shared<const RemoteExports>(RemoteExports(
      RemoteExports::Lists{{"pkg", {"zeta", "alpha", "[x]", "alpha"}}, {"none", {}}}));
  const auto table = remote_export_table(remote);
  EXPECT_TRUE(table->exports("pkg", "alpha"));
  // A bracketed name is not reported as an export by the table, even though it is in the list.
  EXPECT_FALSE(table->exports("pkg", "[x]"));
  // A package with an empty list is still a known package, which differs from one that has no
  // list.
  EXPECT_TRUE(table->has_package("none"));
  EXPECT_EQ(remote_export_table(nullptr), nullptr);

  // Merging replaces a package's list as a whole: "pkg" ends up with only "beta", and "alpha" is
  // gone. Packages found on just one side are carried over unchanged.
  const RemoteExports merged =
      remote->merged_with(RemoteExports(RemoteExports::Lists{{"pkg", {"beta"}}, {"new", {"n"}}}));
  EXPECT_EQ(merged.lists(),
            (RemoteExports::Lists{{"pkg", {"beta"}}, {"none", {}}, {"new", {"n"}}}));
  EXPECT_FALSE(merged.table().exports("pkg", "alpha"));
  EXPECT_TRUE(merged.table().exports("new", "n"));
}

// The two providers are compared with each other, not with fixed answers, so the test holds
// whatever they know about these names. An empty table must not make a package count as known or
// change how a symbol resolves.
TEST(RemoteExportsTable, WithoutListsTheProviderAnswersAsWithNone) {
  const auto index = std::make_shared<const InstalledIndex>();
  const InstalledPackageProvider without(index, nullptr);
  const InstalledPackageProvider empty(
      index, remote_export_table(std::make_shared<const RemoteExports>()));
  const std::string_view attached[] = {"dplyr", "notapackage"};
  for (const std::string_view name : {"mutate", "paste", "nowhere"}) {
    EXPECT_EQ(empty.resolve_symbol_package(name, attached),
              without.resolve_symbol_package(name, attached));
  }
  for (const std::string_view package : {"dplyr", "notapackage"}) {
    EXPECT_EQ(empty.package_exports_known(package), without.package_exports_known(package));
  }
}

// Through the real client and a server on the loopback address.
TEST(RemoteExportsOverHttp, AManifestAndAGzipListAreFetchedOnceAndRevalidatedWithTheirETag) {
  const std::string manifest = R"({"packages":{"pkg":{"version":"0.1"}}})";
  // The handler captures the manifest by reference, so the string is declared before the server
  // and outlives it.
  testing::LoopbackServer server([&](const testing::SeenRequest &request) {
    if (request.target == "/v1/manifest.json") {
      // Only the exact ETag earns a 304; any other request gets the full manifest.
      if (request.header("If-None-Match") == "\"m1\"") {
        return testing::http_response(304, "", {"ETag: \"m1\""});
      }
      return testing::http_response(200, manifest, {"ETag: \"m1\""});
    }
    if (request.target == "/v1/pkg/0.1.txt") {
      return testing::http_response(200, testing::gzip_member("one\ntwo\n"),
                                    {"Content-Type: text/plain"});
    }
    return testing::http_response(404, "");
  });
  testing::TempDir root;
  RemoteSession session;
  {
    SidecarClient sidecar(server.base_url() + "/", Path(root.path()), session, make_http_fetcher(),
                          kNow);
    EXPECT_EQ(sidecar.fetch_package_exports("pkg"), (Names{"one", "two"}));
    // The manifest is already loaded and does not list this package, so the lookup adds nothing to
    // the requests counted below.
    EXPECT_FALSE(sidecar.fetch_package_exports("absent").has_value());
  }
  {
    // A day later: one conditional request, answered 304; the list is cached.
    SidecarClient sidecar(server.base_url(), Path(root.path()), session, make_http_fetcher(),
                          kNow + kManifestFreshSeconds);
    EXPECT_EQ(sidecar.fetch_package_exports("pkg"), (Names{"one", "two"}));
  }
  const std::vector<testing::SeenRequest> seen = server.requests();
  // The three are the manifest, the list and the conditional request for the manifest. The second
  // client's clock is exactly kManifestFreshSeconds ahead, which already counts as stale, and its
  // list comes from the cache.
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[0].target, "/v1/manifest.json");
  EXPECT_EQ(seen[0].header("If-None-Match"), std::nullopt);
  EXPECT_EQ(seen[1].target, "/v1/pkg/0.1.txt");
  EXPECT_EQ(seen[2].header("If-None-Match"), "\"m1\"");
  EXPECT_EQ(session.take_warning(), std::nullopt);
}

TEST(RemoteExportsOverHttp, WithTheServerGoneNothingChangesButOneWarning) {
  std::string base_url;
  {
    // The server exists only to obtain an address. Once the block ends nothing is serving it, so
    // the real client meets a failed connection and not an HTTP error.
    testing::LoopbackServer gone(
        [](const testing::SeenRequest &) { return testing::http_response(200, ""); });
    base_url = gone.base_url();
  }
  testing::TempDir root;
  RemoteSession session;
  SidecarClient sidecar(base_url, Path(root.path()), session, make_http_fetcher(), kNow);
  EXPECT_FALSE(sidecar.fetch_package_exports("dplyr").has_value());
  EXPECT_FALSE(sidecar.fetch_package_exports("rlang").has_value());
  EXPECT_TRUE(sidecar.load_remote_exports().empty());
  EXPECT_TRUE(session.take_warning().has_value());
  EXPECT_EQ(session.take_warning(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(root / "sidecar"));
}

} // namespace
} // namespace orvex::rindex
