// The package file: its JSON writer (nlohmann), and the full and summary
// readers (simdjson On-Demand, in package_file_reader).
#include "src/rindex/package_index.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "orvex-base/ascii.hpp"
#include "orvex-base/file_io.hpp"
#include "src/rindex/json_shape.hpp"
#include "src/rindex/package_file_reader.hpp"
#include "src/semantic/package_names.hpp"

namespace orvex::rindex {

namespace {

using nlohmann::ordered_json;

// Absent members are left out rather than written as null; `read_help` gives the same result for
// both. Help with nothing in it still becomes `{}`, which reads back as present but empty help,
// unlike a symbol with no `help` member.
ordered_json help_json(const HelpDoc &help) {
  ordered_json object = ordered_json::object();
  if (help.title) {
    object["title"] = *help.title;
  }
  if (help.description) {
    object["description"] = *help.description;
  }
  if (help.usage) {
    object["usage"] = *help.usage;
  }
  if (!help.arguments.empty()) {
    ordered_json arguments = ordered_json::array();
    for (const HelpArg &argument : help.arguments) {
      ordered_json entry = ordered_json::object();
      // Both members are written even when empty, since `read_help_argument` refuses an argument
      // that lacks either.
      entry["name"] = argument.name;
      entry["description"] = argument.description;
      arguments.push_back(std::move(entry));
    }
    object["arguments"] = std::move(arguments);
  }
  return object;
}

// `name`, `kind` and `exported` are written unconditionally because `read_symbol` refuses a symbol
// without all three. The remaining members appear only when they carry something.
ordered_json symbol_json(const SymbolEntry &symbol) {
  ordered_json object = ordered_json::object();
  object["name"] = symbol.name.str();
  object["kind"] = std::string(symbol_kind_name(symbol.kind));
  object["exported"] = symbol.exported;
  if (symbol.registered_method) {
    object["registered"] = true;
  }
  // An engaged but empty list is written as `[]` and reads back as a list of no formals. That
  // differs from an absent list, which gets no member at all.
  if (symbol.formals) {
    ordered_json formals = ordered_json::array();
    for (const Formal &formal : *symbol.formals) {
      ordered_json entry = ordered_json::object();
      entry["name"] = formal.name.str();
      if (formal.default_value) {
        entry["default"] = *formal.default_value;
      }
      formals.push_back(std::move(entry));
    }
    object["formals"] = std::move(formals);
  }
  if (symbol.help) {
    object["help"] = help_json(*symbol.help);
  }
  return object;
}

// Turns each failure, from a refused name to a failed read, into an empty result, so callers see
// an unusable file as they see a missing one.
std::optional<std::string> read_index_file(const std::optional<Path> &path) {
  if (!path) {
    return std::nullopt;
  }
  Result<std::string> bytes = read_regular_file(*path, kMaxIndexFileBytes);
  if (!bytes) {
    return std::nullopt;
  }
  return std::move(*bytes);
}

} // namespace

// These strings are the file's spelling of the kind and must match `symbol_kind` in
// package_file_reader.cpp: a string unknown there makes the reader refuse the whole file.
std::string_view symbol_kind_name(SymbolKind kind) {
  switch (kind) {
  case SymbolKind::Function:
    return "function";
  case SymbolKind::Data:
    return "data";
  case SymbolKind::Other:
    return "other";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind is not handled.
  return "other";
}

// Accepts runs of digits joined by single `.` or `-` separators. `after_digit` tells whether a
// separator may come next, and its final value rejects a trailing one. In "1.2-3" it goes true,
// false, true, false, true, so the version passes; "1." ends on false, and "1..2" fails at the
// second dot.
bool is_valid_package_version(std::string_view version) noexcept {
  if (version.empty()) {
    return false;
  }
  bool after_digit = false;
  for (const char c : version) {
    if (ascii::is_digit(static_cast<unsigned char>(c))) {
      after_digit = true;
    } else if ((c == '.' || c == '-') && after_digit) {
      after_digit = false;
    } else {
      return false;
    }
  }
  return after_digit;
}

bool is_plain_path_segment(std::string_view segment) noexcept {
  if (segment.empty() || segment == "." || segment == "..") {
    return false;
  }
  for (const char c : segment) {
    // Plain `char` may be signed, and then UTF-8 bytes from 0x80 up would be negative and count as
    // control characters below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

// The schema number is part of the directory, so files of different schema versions never share a
// path.
Path index_dir(const Path &cache_root) {
  return cache_root.join(Path("index")).join(Path(fmt::format("v{}", kIndexSchemaVersion)));
}

std::optional<Path> package_index_path(const Path &cache_root, std::string_view package,
                                       std::string_view version) {
  if (!semantic::is_valid_package_name(package) || !is_valid_package_version(version)) {
    return std::nullopt;
  }
  std::string file_name = fmt::format("{}@{}.json", package, version);
  if (!is_plain_path_segment(file_name)) {
    return std::nullopt;
  }
  return index_dir(cache_root).join(Path(file_name));
}

// Members come out in the order they are assigned, since `ordered_json` keeps insertion order. The
// schema number is taken from the record, not from the constant, and the readers refuse a file
// where it differs from `kIndexSchemaVersion`.
CacheResult<std::string> serialize_package_index(const PackageIndex &index) {
  ordered_json file = ordered_json::object();
  file["schema_version"] = index.schema_version;
  file["package"] = index.package.str();
  file["version"] = index.version.str();
  file["lib_path"] = index.lib_path;
  if (index.title) {
    file["title"] = index.title->str();
  }
  if (index.r_version) {
    file["r_version"] = index.r_version->str();
  }
  file["harvested_at"] = index.harvested_at;
  // Only false is written, so a file without the member takes the default that `PackageIndex`
  // gives the field. Changing that default would change the meaning of files already written.
  if (!index.help_harvested) {
    file["help_harvested"] = false;
  }
  if (!index.attaches.empty()) {
    ordered_json attaches = ordered_json::array();
    for (const SharedText &name : index.attaches) {
      attaches.push_back(name.str());
    }
    file["attaches"] = std::move(attaches);
  }
  // Written even when empty, because both readers require `symbols`.
  ordered_json symbols = ordered_json::array();
  for (const SymbolEntry &symbol : index.symbols) {
    symbols.push_back(symbol_json(symbol));
  }
  file["symbols"] = std::move(symbols);
  // `dump` throws when a string is not valid UTF-8, as help text in another encoding may be. The
  // exception becomes an error value here.
  try {
    return file.dump();
  } catch (const ordered_json::exception &failure) {
    return std::unexpected(CacheError::serialization(failure.what()));
  }
}

// The name is checked before anything on disk is touched. The text is then complete before the
// write starts, so a serialization failure may leave a new directory behind but does not alter an
// existing package file.
CacheResult<void> write_package_index(const Path &cache_root, const PackageIndex &index) {
  const std::optional<Path> target =
      package_index_path(cache_root, index.package.view(), index.version.view());
  if (!target) {
    return std::unexpected(CacheError::invalid_name(fmt::format("package {} version {}",
                                                                json_shape::quote(index.package),
                                                                json_shape::quote(index.version))));
  }
  if (auto created = create_cache_directory(index_dir(cache_root)); !created) {
    return created;
  }
  CacheResult<std::string> bytes = serialize_package_index(index);
  if (!bytes) {
    return std::unexpected(std::move(bytes.error()));
  }
  return write_file_atomic(*target, *bytes);
}

std::optional<PackageIndex> parse_package_index(std::string_view text) {
  return read_package_index_text(text);
}

// Needs less than the full reader: a file without `lib_path` or `harvested_at` can pass here and
// still be refused by `parse_package_index`.
std::optional<PackageExports> parse_package_exports(std::string_view text) {
  return read_package_exports_text(text);
}

std::optional<PackageIndex> read_package_index(const Path &cache_root, std::string_view package,
                                               std::string_view version) {
  const std::optional<std::string> text =
      read_index_file(package_index_path(cache_root, package, version));
  return text ? parse_package_index(*text) : std::nullopt;
}

// The whole file is still loaded and parsed; what the summary saves is the copying of formals,
// help and the other members it does not keep.
std::optional<PackageExports> read_package_exports(const Path &cache_root, std::string_view package,
                                                   std::string_view version) {
  const std::optional<std::string> text =
      read_index_file(package_index_path(cache_root, package, version));
  return text ? parse_package_exports(*text) : std::nullopt;
}

} // namespace orvex::rindex
