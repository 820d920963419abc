// The manifest readers over the shape-guided parse.
#include "src/rindex/manifest.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/rindex/json_shape.hpp"
#include "src/rindex/record_reader.hpp"

namespace orvex::rindex {

namespace {

using json_shape::Shape;
using nlohmann::json;

// The record takes `scalar` by address, so both shapes are static: the address and the returned
// reference stay usable until the process ends. `scalar` comes first because `entry` is built from
// it.
const Shape &entry_shape() {
  static const Shape scalar = Shape::scalar();
  static const Shape entry = Shape::record({{"version", &scalar}, {"sha256", &scalar}});
  return entry;
}

const Shape &manifest_shape() {
  static const Shape packages = Shape::map(entry_shape());
  static const Shape manifest = Shape::record({{"packages", &packages}});
  return manifest;
}

// Failures are not returned but gathered in `reader`, so the entry means something only while
// `reader.ok()` holds; both callers test that before using it.
PackageEntry convert_entry(RecordReader &reader, const json &value, std::string_view what) {
  PackageEntry entry;
  if (reader.object(value, what) == nullptr) {
    return entry;
  }
  entry.version = reader.text(reader.required_member(value, "version"), "version");
  // A null pointer here leaves `sha256` empty without marking the reader as failed, whereas a
  // missing `version` is a failure.
  if (const json *sha256 = RecordReader::optional_member(value, "sha256")) {
    entry.sha256 = reader.text(sha256, "sha256");
  }
  return entry;
}

} // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  const json_shape::Parsed parsed = json_shape::parse(text, manifest_shape());
  if (!parsed.ok()) {
    return fail(parsed.error);
  }
  RecordReader reader;
  Manifest manifest;
  if (reader.object(parsed.document, "the manifest") != nullptr) {
    // Without `packages` the reader stays ok and the result is an empty manifest, not an error.
    if (const json *packages = json_shape::member(parsed.document, "packages")) {
      if (reader.object(*packages, "member `packages`") != nullptr) {
        for (const auto &[name, value] : packages->items()) {
          PackageEntry entry =
              convert_entry(reader, value, fmt::format("the entry of {}", json_shape::quote(name)));
          // The first bad entry ends the loop. The check after it then returns the reader's
          // failure, and the entries stored so far are dropped with `manifest`.
          if (!reader.ok()) {
            break;
          }
          manifest.packages.insert_or_assign(name, std::move(entry));
        }
      }
    }
  }
  if (!reader.ok()) {
    return fail(reader.failure());
  }
  return manifest;
}

Result<PackageEntry> parse_package_entry(std::string_view text) {
  const json_shape::Parsed parsed = json_shape::parse(text, entry_shape());
  if (!parsed.ok()) {
    return fail(parsed.error);
  }
  RecordReader reader;
  PackageEntry entry = convert_entry(reader, parsed.document, "the entry");
  if (!reader.ok()) {
    return fail(reader.failure());
  }
  return entry;
}

} // namespace orvex::rindex
