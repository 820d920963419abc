// The package file: its JSON writer, and the full and summary readers over
// the shape-guided parse.
#include "src/rindex/package_index.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "orvex-base/ascii.hpp"
#include "orvex-base/file_io.hpp"
#include "src/rindex/json_shape.hpp"
#include "src/rindex/record_reader.hpp"
#include "src/semantic/package_names.hpp"

namespace orvex::rindex {

namespace {

using json_shape::Shape;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

const Shape &scalar_shape() {
  static const Shape scalar = Shape::scalar();
  return scalar;
}

const Shape &name_list_shape() {
  static const Shape names = Shape::list(scalar_shape());
  return names;
}

// The members the full reader knows, at every level.
const Shape &full_file_shape() {
  const Shape &scalar = scalar_shape();
  static const Shape formal = Shape::record({{"name", &scalar}, {"default", &scalar}});
  static const Shape formals = Shape::list(formal);
  static const Shape help_arg = Shape::record({{"name", &scalar}, {"description", &scalar}});
  static const Shape help_args = Shape::list(help_arg);
  static const Shape help = Shape::record({{"title", &scalar},
                                           {"description", &scalar},
                                           {"usage", &scalar},
                                           {"arguments", &help_args}});
  static const Shape symbol = Shape::record({{"name", &scalar},
                                             {"kind", &scalar},
                                             {"exported", &scalar},
                                             {"registered", &scalar},
                                             {"formals", &formals},
                                             {"help", &help}});
  static const Shape symbols = Shape::list(symbol);
  static const Shape file = Shape::record({{"schema_version", &scalar},
                                           {"package", &scalar},
                                           {"version", &scalar},
                                           {"lib_path", &scalar},
                                           {"title", &scalar},
                                           {"r_version", &scalar},
                                           {"harvested_at", &scalar},
                                           {"help_harvested", &scalar},
                                           {"attaches", &name_list_shape()},
                                           {"symbols", &symbols}});
  return file;
}

// The members the summary view keeps; `kind`, `formals`, `help` and the
// rest are dropped by the parse without being built.
const Shape &summary_file_shape() {
  const Shape &scalar = scalar_shape();
  static const Shape symbol = Shape::record({{"name", &scalar}, {"exported", &scalar}});
  static const Shape symbols = Shape::list(symbol);
  static const Shape file = Shape::record({{"schema_version", &scalar},
                                           {"package", &scalar},
                                           {"version", &scalar},
                                           {"attaches", &name_list_shape()},
                                           {"symbols", &symbols}});
  return file;
}

std::optional<SymbolKind> parse_symbol_kind(std::string_view text) {
  if (text == "function") {
    return SymbolKind::Function;
  }
  if (text == "data") {
    return SymbolKind::Data;
  }
  if (text == "other") {
    return SymbolKind::Other;
  }
  return std::nullopt;
}

std::optional<std::string> optional_text(RecordReader &reader, const json &object,
                                         std::string_view name) {
  const json *value = RecordReader::optional_member(object, name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return reader.text(value, name);
}

// `attaches`: missing means none; null, like any other non-array, fails.
std::vector<SharedText> read_attaches(RecordReader &reader, const json &file) {
  std::vector<SharedText> attaches;
  const json *value = json_shape::member(file, "attaches");
  if (value == nullptr) {
    return attaches;
  }
  if (const json *names = reader.array(value, "attaches")) {
    attaches.reserve(names->size());
    for (const json &name : *names) {
      attaches.push_back(reader.shared_text(&name, "attaches"));
    }
  }
  return attaches;
}

std::optional<std::vector<Formal>> read_formals(RecordReader &reader, const json &symbol) {
  const json *value = RecordReader::optional_member(symbol, "formals");
  const json *list = reader.array(value, "formals");
  if (list == nullptr) {
    return std::nullopt;
  }
  std::vector<Formal> formals;
  formals.reserve(list->size());
  for (const json &element : *list) {
    if (reader.object(element, "formal") == nullptr) {
      break;
    }
    Formal formal;
    formal.name = reader.shared_text(reader.required_member(element, "name"), "name");
    formal.default_value = optional_text(reader, element, "default");
    formals.push_back(std::move(formal));
  }
  return formals;
}

std::optional<HelpDoc> read_help(RecordReader &reader, const json &symbol) {
  const json *value = RecordReader::optional_member(symbol, "help");
  if (value == nullptr || reader.object(*value, "help") == nullptr) {
    return std::nullopt;
  }
  HelpDoc help;
  help.title = optional_text(reader, *value, "title");
  help.description = optional_text(reader, *value, "description");
  help.usage = optional_text(reader, *value, "usage");
  // Missing means no arguments; null fails.
  if (const json *arguments = json_shape::member(*value, "arguments")) {
    if (const json *list = reader.array(arguments, "arguments")) {
      help.arguments.reserve(list->size());
      for (const json &element : *list) {
        if (reader.object(element, "help argument") == nullptr) {
          break;
        }
        HelpArg argument;
        argument.name = reader.text(reader.required_member(element, "name"), "name");
        argument.description =
            reader.text(reader.required_member(element, "description"), "description");
        help.arguments.push_back(std::move(argument));
      }
    }
  }
  return help;
}

SymbolEntry read_symbol(RecordReader &reader, const json &element) {
  SymbolEntry symbol;
  if (reader.object(element, "symbol") == nullptr) {
    return symbol;
  }
  symbol.name = reader.shared_text(reader.required_member(element, "name"), "name");
  const std::string kind = reader.text(reader.required_member(element, "kind"), "kind");
  if (reader.ok()) {
    if (const std::optional<SymbolKind> parsed = parse_symbol_kind(kind)) {
      symbol.kind = *parsed;
    } else {
      reader.fail(fmt::format("unknown symbol kind \"{}\"", kind));
    }
  }
  symbol.exported = reader.flag(reader.required_member(element, "exported"), "exported");
  if (const json *registered = RecordReader::optional_member(element, "registered")) {
    symbol.registered_method = reader.flag(registered, "registered");
  }
  symbol.formals = read_formals(reader, element);
  symbol.help = read_help(reader, element);
  return symbol;
}

std::optional<PackageIndex> convert_package_index(const json &file) {
  RecordReader reader;
  if (reader.object(file, "file") == nullptr) {
    return std::nullopt;
  }
  PackageIndex index;
  index.schema_version = static_cast<std::uint32_t>(
      reader.number(reader.required_member(file, "schema_version"), "schema_version", kMaxU32));
  index.package = reader.shared_text(reader.required_member(file, "package"), "package");
  index.version = reader.shared_text(reader.required_member(file, "version"), "version");
  index.lib_path = reader.text(reader.required_member(file, "lib_path"), "lib_path");
  if (auto title = optional_text(reader, file, "title")) {
    index.title = SharedText(*title);
  }
  if (auto r_version = optional_text(reader, file, "r_version")) {
    index.r_version = SharedText(*r_version);
  }
  index.harvested_at =
      reader.number(reader.required_member(file, "harvested_at"), "harvested_at", kMaxU64);
  if (const json *help_harvested = RecordReader::optional_member(file, "help_harvested")) {
    index.help_harvested = reader.flag(help_harvested, "help_harvested");
  }
  index.attaches = read_attaches(reader, file);
  if (const json *symbols = reader.array(reader.required_member(file, "symbols"), "symbols")) {
    index.symbols.reserve(symbols->size());
    for (const json &element : *symbols) {
      index.symbols.push_back(read_symbol(reader, element));
      if (!reader.ok()) {
        break;
      }
    }
  }
  if (!reader.ok() || index.schema_version != kIndexSchemaVersion) {
    return std::nullopt;
  }
  return index;
}

std::optional<PackageExports> convert_package_exports(const json &file) {
  RecordReader reader;
  if (reader.object(file, "file") == nullptr) {
    return std::nullopt;
  }
  PackageExports exports;
  exports.schema_version = static_cast<std::uint32_t>(
      reader.number(reader.required_member(file, "schema_version"), "schema_version", kMaxU32));
  exports.package = reader.shared_text(reader.required_member(file, "package"), "package");
  exports.version = reader.shared_text(reader.required_member(file, "version"), "version");
  exports.attaches = read_attaches(reader, file);
  if (const json *symbols = reader.array(reader.required_member(file, "symbols"), "symbols")) {
    exports.symbols.reserve(symbols->size());
    for (const json &element : *symbols) {
      if (reader.object(element, "symbol") == nullptr) {
        break;
      }
      ExportEntry entry;
      entry.name = reader.shared_text(reader.required_member(element, "name"), "name");
      entry.exported = reader.flag(reader.required_member(element, "exported"), "exported");
      exports.symbols.push_back(std::move(entry));
    }
  }
  if (!reader.ok() || exports.schema_version != kIndexSchemaVersion) {
    return std::nullopt;
  }
  return exports;
}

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
      entry["name"] = argument.name;
      entry["description"] = argument.description;
      arguments.push_back(std::move(entry));
    }
    object["arguments"] = std::move(arguments);
  }
  return object;
}

ordered_json symbol_json(const SymbolEntry &symbol) {
  ordered_json object = ordered_json::object();
  object["name"] = symbol.name.str();
  object["kind"] = std::string(symbol_kind_name(symbol.kind));
  object["exported"] = symbol.exported;
  if (symbol.registered_method) {
    object["registered"] = true;
  }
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

std::string_view symbol_kind_name(SymbolKind kind) {
  switch (kind) {
  case SymbolKind::Function:
    return "function";
  case SymbolKind::Data:
    return "data";
  case SymbolKind::Other:
    return "other";
  }
  return "other";
}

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
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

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
  ordered_json symbols = ordered_json::array();
  for (const SymbolEntry &symbol : index.symbols) {
    symbols.push_back(symbol_json(symbol));
  }
  file["symbols"] = std::move(symbols);
  try {
    return file.dump();
  } catch (const ordered_json::exception &failure) {
    return std::unexpected(CacheError::serialization(failure.what()));
  }
}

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
  const json_shape::Parsed parsed = json_shape::parse(text, full_file_shape());
  if (!parsed.ok()) {
    return std::nullopt;
  }
  return convert_package_index(parsed.document);
}

std::optional<PackageExports> parse_package_exports(std::string_view text) {
  const json_shape::Parsed parsed = json_shape::parse(text, summary_file_shape());
  if (!parsed.ok()) {
    return std::nullopt;
  }
  return convert_package_exports(parsed.document);
}

std::optional<PackageIndex> read_package_index(const Path &cache_root, std::string_view package,
                                               std::string_view version) {
  const std::optional<std::string> text =
      read_index_file(package_index_path(cache_root, package, version));
  return text ? parse_package_index(*text) : std::nullopt;
}

std::optional<PackageExports> read_package_exports(const Path &cache_root, std::string_view package,
                                                   std::string_view version) {
  const std::optional<std::string> text =
      read_index_file(package_index_path(cache_root, package, version));
  return text ? parse_package_exports(*text) : std::nullopt;
}

} // namespace orvex::rindex
