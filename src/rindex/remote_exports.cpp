// The remote export cache: the manifest with its freshness and
// revalidation, the per-version export lists, and the run's memory of an
// endpoint that could not be reached.
#include "src/rindex/remote_exports.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "orvex-base/file_io.hpp"
#include "orvex-base/log.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "src/rindex/cache.hpp"
#include "src/rindex/json_shape.hpp"
#include "src/rindex/record_reader.hpp"

namespace orvex::rindex {

namespace {

using json_shape::Shape;
using nlohmann::json;

// Obtains lists of exported names over HTTP, keeps them on disk and builds lookup tables from
// them. fetch_package_exports gets the manifest through ensure_manifest, which picks between
// memory, disk and network, then takes the package's list from disk or the endpoint and checks it
// against the manifest's digest, if there is one. load_remote_exports reads the same cache files
// without a request and packs them into a RemoteExports. Clients share a RemoteSession, whose
// mutex guards the failed endpoints; only manifest failures are recorded there, but they also stop
// list downloads.
constexpr std::string_view kLogTarget = "orvex::rindex::remote_exports";

const Shape &meta_shape() {
  static const Shape scalar = Shape::scalar();
  static const Shape meta = Shape::record({{"etag", &scalar}, {"fetched_at", &scalar}});
  return meta;
}

// The most a cached list or manifest may hold: far above the manifest of a
// whole repository, and small enough that a hostile file cannot exhaust
// memory.
constexpr std::uint64_t kMaxCachedListBytes = std::uint64_t{256} << 20;

// The cached text of a file, when it is a regular file that can be read and
// is UTF-8.
std::optional<std::string> read_utf8_file(const Path &path) {
  Result<std::string> bytes = read_regular_file(path, kMaxCachedListBytes);
  if (!bytes || !utf8::is_valid(*bytes)) {
    return std::nullopt;
  }
  return std::move(*bytes);
}

// A list matches its entry when the entry names no SHA-256 or names the
// list's (hexadecimal digits in either case).
bool matches_checksum(const PackageEntry &entry, std::string_view text) {
  if (!entry.sha256) {
    return true;
  }
  const std::string actual = sha256_hex(text);
  // Only the manifest's digits are folded, so "AB" matches "ab"; a digest of another length does
  // not match, as ranges::equal also needs equal sizes.
  return std::ranges::equal(*entry.sha256, actual, [](char expected, char got) {
    return (expected >= 'A' && expected <= 'F' ? static_cast<char>(expected - 'A' + 'a')
                                               : expected) == got;
  });
}

std::uint64_t wall_clock_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The session compares base URLs as exact text, so spellings that differ only in trailing slashes
// must become one.
std::string without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) {
    url.remove_suffix(1);
  }
  return std::string(url);
}

} // namespace

Result<ManifestMeta> parse_manifest_meta(std::string_view text) {
  const json_shape::Parsed parsed = json_shape::parse(text, meta_shape());
  if (!parsed.ok()) {
    return fail(parsed.error);
  }
  RecordReader reader;
  ManifestMeta meta;
  if (reader.object(parsed.document, "the manifest metadata") != nullptr) {
    if (const json *etag = RecordReader::optional_member(parsed.document, "etag")) {
      meta.etag = reader.text(etag, "etag");
    }
    // Unlike optional_member, this lookup passes an explicit null on to number: null counts as
    // absent for etag, but is a value to check for fetched_at.
    if (const json *fetched_at = json_shape::member(parsed.document, "fetched_at")) {
      meta.fetched_at =
          reader.number(fetched_at, "fetched_at", std::numeric_limits<std::uint64_t>::max());
    }
  }
  if (!reader.ok()) {
    return fail(reader.failure());
  }
  return meta;
}

std::string serialize_manifest_meta(const ManifestMeta &meta) {
  nlohmann::ordered_json document;
  // A default ordered_json is null, so an absent ETag is written as null, which
  // parse_manifest_meta reads back as absent.
  document["etag"] = meta.etag ? nlohmann::ordered_json(*meta.etag) : nlohmann::ordered_json();
  document["fetched_at"] = meta.fetched_at;
  // -1 gives compact output, and replace swaps bytes that are not UTF-8 for U+FFFD, where the
  // default handler would throw.
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<void, std::string> write_manifest_meta(const Path &path, const ManifestMeta &meta) {
  return write_file_atomic_creating_dirs(path, serialize_manifest_meta(meta));
}

std::optional<Manifest> read_cached_manifest(const Path &path) {
  Result<std::string> text = read_regular_file(path, kMaxCachedListBytes);
  if (!text) {
    return std::nullopt;
  }
  Result<Manifest> manifest = parse_manifest(*text);
  if (!manifest) {
    return std::nullopt;
  }
  return std::move(*manifest);
}

std::vector<std::string> parse_export_list(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    // Without a line break find gives npos, which min turns into the rest of the text; the min
    // below likewise keeps end + 1 within it. "a\n#b\n c" gives "a" and "c".
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trim(text.substr(0, end));
    if (!line.empty() && line.front() != '#') {
      names.emplace_back(line);
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return names;
}

bool is_plain_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") {
    return false;
  }
  return std::ranges::none_of(segment, [](char character) {
    // As a signed char, bytes from 0x80 up would be negative and so below 0x20, and names with
    // UTF-8 letters would be refused.
    const auto byte = static_cast<unsigned char>(character);
    return character == '/' || character == '\\' || byte < 0x20 || byte == 0x7F;
  });
}

std::string percent_encode_segment(std::string_view segment) {
  std::string encoded;
  encoded.reserve(segment.size());
  for (const char character : segment) {
    const bool unreserved = (character >= 'a' && character <= 'z') ||
                            (character >= 'A' && character <= 'Z') ||
                            (character >= '0' && character <= '9') || character == '-' ||
                            character == '.' || character == '_' || character == '~';
    if (unreserved) {
      encoded.push_back(character);
    } else {
      // Works byte by byte, so a two-byte "é" becomes "%C3%A9"; the cast keeps such bytes from
      // being formatted as negative numbers.
      fmt::format_to(std::back_inserter(encoded), "%{:02X}", static_cast<unsigned char>(character));
    }
  }
  return encoded;
}

RemoteExports::RemoteExports(Lists lists) : lists_(std::move(lists)) {
  // The table is parsed from its own text form: a "[package]" header per
  // package, then its names. Package names reach here as plain segments
  // (no line breaks); names are trimmed lines without "#" at the start, so
  // only a bracketed name would be misread, and it is left out.
  std::string text;
  for (const auto &[package, names] : lists_) {
    text += '[';
    text += package;
    text += "]\n";
    for (const std::string &name : names) {
      // The size test comes first so that front and back are not called on an empty name. A
      // package "p" with the names "f" and "[x]" gives the text "[p]\nf\n".
      if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        continue;
      }
      text += name;
      text += '\n';
    }
  }
  table_ = semantic::parse_package_export_table(text);
}

RemoteExports RemoteExports::merged_with(const RemoteExports &newer) const {
  Lists merged = lists_;
  for (const auto &[package, names] : newer.lists_) {
    // Replaces the whole list, so names that only the older list had are gone; the constructor
    // then builds the table anew.
    merged.insert_or_assign(package, names);
  }
  return RemoteExports(std::move(merged));
}

std::shared_ptr<const semantic::PackageExportTable>
remote_export_table(std::shared_ptr<const RemoteExports> remote) {
  if (!remote) {
    return nullptr;
  }
  // The address is taken before remote is moved from. The aliasing constructor then gives a
  // pointer to the table that keeps the whole RemoteExports alive.
  const semantic::PackageExportTable *table = &remote->table();
  return {std::move(remote), table};
}

bool RemoteSession::has_failed(std::string_view base_url) const {
  const std::scoped_lock lock(mutex_);
  return std::ranges::find(failed_, base_url) != failed_.end();
}

void RemoteSession::record_failure(std::string_view base_url, std::string_view reason) {
  const std::scoped_lock lock(mutex_);
  // Searches here instead of calling has_failed, which would lock the same non-recursive mutex
  // again.
  if (std::ranges::find(failed_, base_url) != failed_.end()) {
    return;
  }
  failed_.emplace_back(base_url);
  // take_warning empties warning_, so a flag of its own is needed to keep a second endpoint that
  // fails later from warning again.
  if (warned_) {
    return;
  }
  warned_ = true;
  warning_ = fmt::format("could not fetch the remote package export manifest from {}: {}; "
                         "package exports are known only from installed packages and earlier "
                         "downloads",
                         base_url, reason);
  ORVEX_WARN(kLogTarget, "{}", *warning_);
}

std::optional<std::string> RemoteSession::take_warning() {
  const std::scoped_lock lock(mutex_);
  return std::exchange(warning_, std::nullopt);
}

// The session is held by reference and must outlive the client.
SidecarClient::SidecarClient(std::string_view base_url, const Path &cache_root,
                             RemoteSession &session, std::unique_ptr<HttpFetcher> fetcher,
                             std::optional<std::uint64_t> now)
    : base_url_(without_trailing_slashes(base_url)),
      cache_dir_(cache_root.join("sidecar").join("v1")), session_(session),
      fetcher_(std::move(fetcher)), now_(now.value_or(wall_clock_seconds())) {}

Path SidecarClient::list_path(std::string_view package, std::string_view version) const {
  return cache_dir_.join(fmt::format("{}@{}.txt", package, version));
}

const Manifest *SidecarClient::ensure_manifest() {
  // The code below runs only while manifest_ is empty, so a manifest once set is not replaced and
  // the returned pointer stays good as long as the client.
  if (manifest_) {
    return &*manifest_;
  }
  const Path manifest_path = cache_dir_.join("manifest.json");
  const Path meta_path = cache_dir_.join("manifest.meta.json");
  std::optional<Manifest> cached = read_cached_manifest(manifest_path);
  std::optional<ManifestMeta> meta;
  if (Result<std::string> text = read_regular_file(meta_path, kMaxCachedListBytes)) {
    if (Result<ManifestMeta> parsed = parse_manifest_meta(*text)) {
      meta = std::move(*parsed);
    }
  }

  // Falls back to the cached manifest, stale or none; a client left without
  // one asks again on its next call unless the session has given up.
  const auto use_cached = [&]() -> const Manifest * {
    manifest_ = std::move(cached);
    return manifest_ ? &*manifest_ : nullptr;
  };

  if (cached && meta) {
    // A time ahead of now_ counts as age 0, since the unsigned subtraction would wrap to a huge
    // age. An age of 86,399 is still fresh, 86,400 is not.
    const std::uint64_t age = meta->fetched_at > now_ ? 0 : now_ - meta->fetched_at;
    if (age < kManifestFreshSeconds) {
      return use_cached();
    }
  }
  // Comes after the age test, so a fresh manifest is used whatever the session says; a stale one
  // is used here without a request.
  if (session_.has_failed(base_url_)) {
    return use_cached();
  }

  std::optional<std::string> validator;
  // The ETag is sent only along with a cached manifest that decoded: a 304 carries no body and
  // would otherwise leave nothing to return.
  if (cached && meta && meta->etag) {
    validator = meta->etag;
  }
  const std::string url = fmt::format("{}/v1/manifest.json", base_url_);
  FetchResult response = fetcher_->http_get_conditional(url, validator);
  if (!response) {
    session_.record_failure(base_url_, response.error());
    return use_cached();
  }
  if (response->status == 304) {
    // A 304 may come without an ETag; keeping the one that was sent lets the next check be
    // conditional too.
    const std::optional<std::string> etag = response->etag ? response->etag : validator;
    // A 304 revalidates only a manifest that is on disk: without one there
    // is nothing the metadata could describe.
    if (cached) {
      (void)write_manifest_meta(meta_path, ManifestMeta{etag, now_});
    }
    return use_cached();
  }
  // Unpacked before both parsing and writing, since read_cached_manifest parses the file as it is.
  std::string body = gunzip_if_compressed(std::move(response->body));
  Result<Manifest> decoded = parse_manifest(body);
  if (!decoded) {
    session_.record_failure(
        base_url_, fmt::format("the manifest does not decode: {}", decoded.error().message()));
    return use_cached();
  }
  // The metadata follows the manifest: when the manifest cannot be written,
  // the old metadata must not be refreshed to vouch for the old file.
  if (write_file_atomic_creating_dirs(manifest_path, body)) {
    (void)write_manifest_meta(meta_path, ManifestMeta{response->etag, now_});
  }
  manifest_ = std::move(*decoded);
  return &*manifest_;
}

PackageExportsResult SidecarClient::fetch_package_exports(std::string_view package) {
  const Manifest *manifest = ensure_manifest();
  if (manifest == nullptr) {
    return std::unexpected(std::string("no remote export manifest"));
  }
  const auto found = manifest->packages.find(package);
  if (found == manifest->packages.end()) {
    return std::unexpected(fmt::format("{} is not in the remote export manifest", package));
  }
  const PackageEntry &entry = found->second;
  if (!is_plain_segment(package) || !is_plain_segment(entry.version)) {
    return std::unexpected(fmt::format("{} {}: not a plain package name and version",
                                       json_shape::quote(package),
                                       json_shape::quote(entry.version)));
  }
  const Path path = list_path(package, entry.version);
  // Looked up before the session is asked, so cached lists are still served once the endpoint has
  // failed. A file that does not match is no error; a good download overwrites it.
  if (std::optional<std::string> text = read_utf8_file(path)) {
    if (matches_checksum(entry, *text)) {
      return parse_export_list(*text);
    }
  }
  if (session_.has_failed(base_url_)) {
    return std::unexpected(fmt::format("the remote endpoint {} is unavailable", base_url_));
  }

  const std::string url = fmt::format("{}/v1/{}/{}.txt", base_url_, percent_encode_segment(package),
                                      percent_encode_segment(entry.version));
  // A failure here is returned but not recorded in the session, so one list that cannot be had
  // does not stop requests for others.
  FetchResult response = fetcher_->http_get_conditional(url, std::nullopt);
  if (!response) {
    return std::unexpected(fmt::format("{}: {}", url, response.error()));
  }
  std::string text = gunzip_if_compressed(std::move(response->body));
  if (!utf8::is_valid(text)) {
    return std::unexpected(fmt::format("{}: the export list is not UTF-8", url));
  }
  // The digest covers the unpacked text. A mismatch means that entry.sha256 is set, so the message
  // can dereference it.
  if (!matches_checksum(entry, text)) {
    return std::unexpected(fmt::format("{}: the export list's SHA-256 is {}, the manifest says {}",
                                       url, sha256_hex(text), *entry.sha256));
  }
  std::vector<std::string> names = parse_export_list(text);
  (void)write_file_atomic_creating_dirs(path, text);
  return names;
}

RemoteExports SidecarClient::load_remote_exports() const {
  // Reads the manifest from disk, not from manifest_, and ignores its age: a stale one still tells
  // which lists to load.
  const std::optional<Manifest> manifest = read_cached_manifest(cache_dir_.join("manifest.json"));
  if (!manifest) {
    return {};
  }
  RemoteExports::Lists lists;
  for (const auto &[package, entry] : manifest->packages) {
    if (!is_plain_segment(package) || !is_plain_segment(entry.version)) {
      continue;
    }
    std::optional<std::string> text = read_utf8_file(list_path(package, entry.version));
    if (!text || !matches_checksum(entry, *text)) {
      continue;
    }
    lists.emplace(package, parse_export_list(*text));
  }
  return RemoteExports(std::move(lists));
}

} // namespace orvex::rindex
