// The one place where the program speaks HTTP: a GET with an optional entity
// tag to revalidate against, over HTTPS with certificate verification, and
// the gzip decoding that callers apply to every body they keep. Nothing here
// knows about manifests or caches: a URL and a validator become a status, an
// entity tag and a body, or a failure message.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::rindex {

/// What a successful fetch brought back.
struct FetchResponse {
  /// 304 when the resource is not modified, otherwise 200 (for every 2xx).
  std::uint16_t status = 200;
  /// The first ETag header, when it holds only visible ASCII and tabs.
  std::optional<std::string> etag;
  /// The body; empty for 304.
  std::string body;
};

using FetchResult = std::expected<FetchResponse, std::string>;

/// The bounds of one fetch.
struct FetchLimits {
  /// The whole call: resolution, connection, TLS, request, redirects and
  /// the body together.
  std::chrono::milliseconds timeout{15'000};
  /// The longest body accepted: 64 MiB, far above any manifest or export
  /// list, so a hostile server cannot fill memory.
  std::uint64_t max_body_bytes = std::uint64_t{64} << 20;
};

/// The most bytes a gzip body may inflate to: 256 MiB. A body that would
/// inflate further counts as corrupt and is kept as it came.
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{256} << 20;

/// A conditional GET. Used by one thread at a time.
class HttpFetcher {
public:
  virtual ~HttpFetcher() = default;
  /// GETs `url`, sending "If-None-Match: {validator}" when a validator is
  /// given. Fails, with a message, for a URL that is not an allowed endpoint
  /// (`check_endpoint_url`), a validator with a control byte other than tab,
  /// any transport failure or time-out, a redirect to anything but https, a
  /// body over the size limit (never cut short), and any final status other
  /// than 2xx and 304 ("HTTP 404").
  virtual FetchResult http_get_conditional(std::string_view url,
                                           std::optional<std::string_view> validator) = 0;
};

/// The fetcher over libcurl: certificate and host verification always on,
/// redirects followed but only to https, no compressed encoding asked for.
std::unique_ptr<HttpFetcher> make_http_fetcher(FetchLimits limits = {});

/// Nothing when `url` may be fetched: an https URL, or a plain http URL
/// whose host is a loopback address literal (127.0.0.0/8 or [::1]), so that
/// a test can serve on its own machine; a name such as "localhost" is not
/// trusted, since it resolves through the system. Otherwise why not.
std::optional<std::string> check_endpoint_url(std::string_view url);

/// The gzip stream (one member or several) that `body` holds decompressed,
/// when it starts with the magic bytes 1F 8B and decodes whole within
/// `kMaxInflatedBytes`; otherwise `body` unchanged, so that the caller's own
/// decoder rejects a damaged stream. The headers are not consulted.
std::string gunzip_if_compressed(std::string body);

/// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits; empty,
/// which matches no digest, when libcrypto cannot be loaded.
std::string sha256_hex(std::string_view bytes);

} // namespace orvex::rindex
