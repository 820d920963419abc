// The conditional GET over libcurl, gzip decoding through the capped
// inflater, and SHA-256 through OpenSSL's EVP interface; both libraries are
// loaded on first use (network_libraries).
#include "src/rindex/http_fetch.hpp"

#include <array>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "marlet/inflate.hpp"
#include "src/rindex/network_libraries.hpp"

namespace orvex::rindex {

namespace {

// The loaded libcurl, for code that runs only once it has loaded (a
// handle exists, so the library is there).
const CurlFunctions &loaded_curl() { return **curl_functions(); }

// A `unique_ptr` calls its deleter only for a non-null pointer, and such a pointer can only have
// come from the loaded library, so `loaded_curl()` may dereference here.
struct CurlUrlDeleter {
  void operator()(CURLU *url) const { loaded_curl().url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char *text) const { loaded_curl().free(text); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// The text is allocated by libcurl and must go back through its own `free`; `CurlString` does that
// even if copying it into the returned string throws.
std::optional<std::string> url_part(CURLU *url, CURLUPart part) {
  char *text = nullptr;
  if (loaded_curl().url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  const CurlString owned(text);
  return std::string(owned.get());
}

bool is_loopback_v4_literal(std::string_view host) {
  // Four decimal octets, the first 127.
  int octets = 0;
  bool first_is_127 = false;
  std::size_t position = 0;
  while (position <= host.size()) {
    const std::size_t dot = std::min(host.find('.', position), host.size());
    const std::string_view digits = host.substr(position, dot - position);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // `from_chars` stops at the first character that is not a digit, so the end check is what
    // refuses "1a".
    if (digits.empty() || digits.size() > 3 || error != std::errc() ||
        end != digits.data() + digits.size() || value > 255) {
      return false;
    }
    if (octets == 0) {
      first_is_127 = value == 127;
    }
    ++octets;
    position = dot + 1;
  }
  // Short forms such as "127.1" count only two octets and are refused.
  return octets == 4 && first_is_127;
}

// A CR or LF in the value would end the header line and let the rest pass as further headers.
// Bytes from 0x80 up are allowed; the cast keeps them from comparing as negative where `char` is
// signed.
bool is_valid_header_value(std::string_view value) {
  for (const char character : value) {
    const auto byte = static_cast<unsigned char>(character);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

bool is_visible_ascii_or_tab(std::string_view value) {
  for (const char character : value) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte != '\t' && (byte < 0x21 || byte > 0x7E)) {
      return false;
    }
  }
  return true;
}

// What the write callback collects: the body of a 2xx answer, up to the
// limit. Bodies of other answers are dropped unread.
struct BodySink {
  // The callback receives only this struct, so it needs the handle to ask for the status of the
  // response whose body is arriving.
  CURL *handle = nullptr;
  std::uint64_t limit = 0;
  std::string body;
  // Tells a stop made by `collect_body` apart from other failed transfers.
  bool over_limit = false;
};

// libcurl passes the body in pieces, and any return value other than the piece's length makes it
// abort the transfer.
std::size_t collect_body(char *data, std::size_t size, std::size_t count, void *context) {
  auto &sink = *static_cast<BodySink *>(context);
  const std::size_t length = size * count;
  long status = 0;
  loaded_curl().easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
  // Claiming the piece as consumed lets the transfer finish, so the caller is told the HTTP status
  // and not a write error.
  if (status < 200 || status > 299) {
    return length;
  }
  // A body of exactly the limit passes: with a limit of 10 and 8 bytes held, a piece of 2 is kept
  // and a piece of 3 aborts.
  if (sink.body.size() + length > sink.limit) {
    sink.over_limit = true;
    return 0; // aborts the transfer: a body is never returned cut short
  }
  sink.body.append(data, length);
  return length;
}

// The first ETag header of the final response. Each response of a redirect
// chain starts with its status line, which forgets what came before.
struct EtagSink {
  std::optional<std::string> value;
  bool seen = false;
};

// libcurl calls this once per header line, status lines included. It returns the full length on
// every path, so a header never aborts the transfer.
std::size_t collect_etag(char *data, std::size_t size, std::size_t count, void *context) {
  auto &sink = *static_cast<EtagSink *>(context);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    sink = {};
    return length;
  }
  constexpr std::string_view kName = "etag:";
  if (sink.seen || line.size() < kName.size()) {
    return length;
  }
  for (std::size_t index = 0; index < kName.size(); ++index) {
    if (std::tolower(static_cast<unsigned char>(line[index])) != kName[index]) {
      return length;
    }
  }
  // Set before the value is judged, so a first ETag that is refused is not replaced by a later one
  // in the same response.
  sink.seen = true;
  line.remove_prefix(kName.size());
  // The line ending goes first, since blanks may stand before it. The quotes of the tag stay, so
  // the value can be sent back as a validator unchanged.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  const auto is_blank = [](char character) { return character == ' ' || character == '\t'; };
  while (!line.empty() && is_blank(line.front())) {
    line.remove_prefix(1);
  }
  while (!line.empty() && is_blank(line.back())) {
    line.remove_suffix(1);
  }
  if (is_visible_ascii_or_tab(line)) {
    sink.value = std::string(line);
  }
  return length;
}

struct CurlEasyDeleter {
  void operator()(CURL *handle) const { loaded_curl().easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist *list) const { loaded_curl().slist_free_all(list); }
};

// Keeps one easy handle for its lifetime, so that libcurl can reuse open connections between
// calls. The handle carries per-call state, hence one thread at a time.
class CurlFetcher final : public HttpFetcher {
public:
  // A failed load is stored, not thrown; each later fetch then reports it. `easy_init` may also
  // return null, which the fetch checks separately.
  explicit CurlFetcher(FetchLimits limits) : limits_(limits) {
    if (auto curl = curl_functions(); curl) {
      handle_.reset((*curl)->easy_init());
    } else {
      load_error_ = curl.error();
    }
  }

  FetchResult http_get_conditional(std::string_view url,
                                   std::optional<std::string_view> validator) override {
    // This and the handle check must come before `loaded_curl()`, which dereferences the load
    // result without testing it.
    if (!load_error_.empty()) {
      return std::unexpected("the HTTP client could not be loaded: " + load_error_);
    }
    if (!handle_) {
      return std::unexpected(std::string("the HTTP client could not be created"));
    }
    if (auto refused = check_endpoint_url(url)) {
      return std::unexpected(std::move(*refused));
    }
    if (validator && !is_valid_header_value(*validator)) {
      return std::unexpected(std::string("the entity tag holds a control character"));
    }
    const CurlFunctions &curl = loaded_curl();
    CURL *handle = handle_.get();
    // The previous call left pointers to its own locals in the handle (error buffer, sinks, header
    // list), as well as options set only on some paths, such as the proxy exemption. The reset
    // drops them all but keeps live connections.
    curl.easy_reset(handle);
    const std::string url_text(url);
    // The prefix alone is enough here: `check_endpoint_url` has already refused plain http to any
    // host that is not a loopback literal.
    const bool loopback = url_text.starts_with("http://");
    std::array<char, CURL_ERROR_SIZE> error_text{};
    BodySink sink{handle, limits_.max_body_bytes, {}, false};
    curl.easy_setopt(handle, CURLOPT_URL, url_text.c_str());
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https");
    curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    // A redirect may only lead to https, so a verified connection never
    // turns into a plain one.
    curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (loopback) {
      // A loopback request goes to this machine itself, never to a proxy.
      curl.easy_setopt(handle, CURLOPT_NOPROXY, "*");
    }
    curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.timeout.count()));
    // Refuses a body whose announced length is too large before it is read; `collect_body`
    // enforces the same limit when no length is announced.
    curl.easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(limits_.max_body_bytes));
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect_body);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    EtagSink etag;
    curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, &collect_etag);
    curl.easy_setopt(handle, CURLOPT_HEADERDATA, &etag);
    // libcurl does not copy the list, so it has to outlive `easy_perform`. Each line is copied by
    // `slist_append`, so `line` may end with the block.
    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    if (validator) {
      const std::string line = fmt::format("If-None-Match: {}", *validator);
      headers.reset(curl.slist_append(nullptr, line.c_str()));
      curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    }

    const CURLcode code = curl.easy_perform(handle);
    // Tested before the general failure, because an abort by `collect_body` reaches this point as
    // a mere write error.
    if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected(
          fmt::format("the body is larger than {} bytes", limits_.max_body_bytes));
    }
    if (code != CURLE_OK) {
      // The buffer starts zeroed, so an empty text means libcurl gave no detail and the generic
      // message for the code is used.
      const std::string_view detail(error_text.data());
      return std::unexpected(detail.empty() ? std::string(curl.easy_strerror(code))
                                            : std::string(detail));
    }
    long status = 0;
    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

    FetchResponse response;
    response.etag = std::move(etag.value);
    if (status == 304) {
      response.status = 304;
      return response;
    }
    if (status < 200 || status > 299) {
      return std::unexpected(fmt::format("HTTP {}", status));
    }
    response.status = 200;
    response.body = std::move(sink.body);
    return response;
  }

private:
  FetchLimits limits_;
  std::string load_error_; // why libcurl could not be loaded; empty once it is
  std::unique_ptr<CURL, CurlEasyDeleter> handle_;
};

} // namespace

// Succeeds even when libcurl cannot be loaded; the failure then appears as the result of each
// fetch.
std::unique_ptr<HttpFetcher> make_http_fetcher(FetchLimits limits) {
  return std::make_unique<CurlFetcher>(limits);
}

std::optional<std::string> check_endpoint_url(std::string_view url) {
  const auto curl = curl_functions();
  if (!curl) {
    return "the URL could not be checked: " + curl.error();
  }
  const CurlUrl parsed((*curl)->url());
  if (!parsed) {
    return std::string("the URL could not be parsed");
  }
  const std::string text(url);
  // Flags of 0 make the parser refuse a URL without a scheme instead of guessing one. Using
  // libcurl's own parser means the host judged here is the one the transfer will see.
  if (const CURLUcode code = (*curl)->url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0);
      code != CURLUE_OK) {
    return fmt::format("{}: {}", text, (*curl)->url_strerror(code));
  }
  const std::optional<std::string> scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = url_part(parsed.get(), CURLUPART_HOST);
  if (scheme == "https") {
    return std::nullopt;
  }
  if (scheme == "http" && host && (is_loopback_v4_literal(*host) || *host == "[::1]") &&
      text.starts_with("http://")) {
    return std::nullopt;
  }
  return fmt::format("{}: only https endpoints are used (plain http only on a loopback address)",
                     text);
}

std::string gunzip_if_compressed(std::string body) {
  const auto is_gzip_start = [](std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
  };
  // A view into `body`, which must therefore stay untouched during the loop; it is also what every
  // failure returns, dropping the output gathered so far.
  std::string_view rest(body);
  if (!is_gzip_start(rest)) {
    return body;
  }
  // A gzip file may hold several members one after the other; their
  // contents are concatenated.
  std::string output;
  while (!rest.empty()) {
    // Bytes after a member that do not start another one make the whole stream count as damaged.
    if (!is_gzip_start(rest)) {
      return body;
    }
    // The members share one budget: after a first member of 200 MiB, the second may inflate to 56
    // MiB at most.
    const std::uint64_t room = kMaxInflatedBytes - output.size();
    auto member = marlet::inflate_capped(rest, marlet::StreamFormat::Gzip, room,
                                         std::min<std::size_t>(rest.size() * 4, 1 << 20));
    // A member that consumed nothing would leave `rest` unchanged and the loop would never end.
    if (!member || !member->complete || member->consumed == 0) {
      return body;
    }
    output += member->output;
    rest.remove_prefix(member->consumed);
  }
  return output;
}

std::string sha256_hex(std::string_view bytes) {
  const auto functions = digest_functions();
  if (!functions) {
    return {};
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if ((*functions)
          ->digest(bytes.data(), bytes.size(), digest.data(), &length, (*functions)->sha256(),
                   nullptr) != 1) {
    return {};
  }
  std::string hex;
  hex.reserve(std::size_t{length} * 2);
  for (unsigned int index = 0; index < length; ++index) {
    // The padding to two digits keeps the length fixed: byte 0x0A gives "0a", so 32 bytes always
    // give 64 digits.
    fmt::format_to(std::back_inserter(hex), "{:02x}", digest[index]);
  }
  return hex;
}

} // namespace orvex::rindex
