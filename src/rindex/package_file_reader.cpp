// The readers of a package file, over simdjson's On-Demand parser: the
// document is walked once, member by member, and only what the record
// keeps is copied out. Every value is read, the members a record does not
// know included, so that a file the reader accepts is well-formed JSON
// throughout; a known member twice in one object, a member of the wrong
// type and text after the object refuse the file.
#include "src/rindex/package_file_reader.hpp"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include <simdjson.h>

namespace orvex::rindex {

namespace {

namespace od = simdjson::ondemand;

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Reads `value` whole, whatever its type: a member that no record keeps
// must still be valid JSON.
bool read_any(od::value value) {
  od::json_type type{};
  if (value.type().get(type)) {
    return false;
  }
  switch (type) {
  case od::json_type::object: {
    od::object object;
    if (value.get_object().get(object)) {
      return false;
    }
    for (auto field : object) {
      od::field member;
      std::string_view key;
      if (std::move(field).get(member) || member.unescaped_key().get(key) ||
          !read_any(member.value())) {
        return false;
      }
    }
    return true;
  }
  case od::json_type::array: {
    od::array array;
    if (value.get_array().get(array)) {
      return false;
    }
    for (auto element : array) {
      od::value item;
      if (std::move(element).get(item) || !read_any(item)) {
        return false;
      }
    }
    return true;
  }
  case od::json_type::string: {
    std::string_view text;
    return !value.get_string().get(text);
  }
  case od::json_type::number: {
    // As a double, which takes an integer of any length too.
    double number = 0;
    return !value.get_double().get(number);
  }
  case od::json_type::boolean: {
    bool flag = false;
    return !value.get_bool().get(flag);
  }
  case od::json_type::null: {
    bool null = false;
    return !value.is_null().get(null) && null;
  }
  }
  return false;
}

// Whether `value` is JSON null (consumed then); false for anything else.
bool take_null(od::value &value, bool &ok) {
  bool null = false;
  if (value.is_null().get(null)) {
    ok = false;
    return false;
  }
  return null;
}

bool read_text(od::value value, std::string &out) {
  std::string_view text;
  if (value.get_string().get(text)) {
    return false;
  }
  out.assign(text);
  return true;
}

bool read_shared(od::value value, SharedText &out) {
  std::string_view text;
  if (value.get_string().get(text)) {
    return false;
  }
  out = SharedText(text);
  return true;
}

bool read_flag(od::value value, bool &out) { return !value.get_bool().get(out); }

// An integer from 0 to `max`; "-0" reads as 0, a fraction or an exponent
// as no integer.
bool read_number(od::value value, std::uint64_t max, std::uint64_t &out) {
  std::uint64_t number = 0;
  if (!value.get_uint64().get(number)) {
    if (number > max) {
      return false;
    }
    out = number;
    return true;
  }
  std::int64_t signed_number = 1;
  if (!value.get_int64().get(signed_number) && signed_number == 0) {
    out = 0;
    return true;
  }
  return false;
}

// Walks the members of the object `value`: `on_member(index, value)` for
// each one named in `names` (a second occurrence refuses the object),
// `read_any` for the others. Fails when `value` is not an object or any
// handler fails.
template <typename OnMember>
bool read_record(od::value value, std::span<const std::string_view> names, OnMember &&on_member) {
  od::object object;
  if (value.get_object().get(object)) {
    return false;
  }
  std::uint64_t seen = 0;
  for (auto field : object) {
    od::field member;
    std::string_view key;
    if (std::move(field).get(member) || member.unescaped_key().get(key)) {
      return false;
    }
    std::size_t index = 0;
    while (index < names.size() && names[index] != key) {
      ++index;
    }
    if (index == names.size()) {
      if (!read_any(member.value())) {
        return false;
      }
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    if ((seen & bit) != 0) {
      return false;
    }
    seen |= bit;
    if (!on_member(index, member.value())) {
      return false;
    }
  }
  return true;
}

// The elements of the array `value`, each read by `read_one` into a new
// element of `out` (emptied first).
template <typename T, typename ReadOne>
bool read_elements(od::value value, std::vector<T> &out, ReadOne &&read_one) {
  out.clear();
  od::array array;
  if (value.get_array().get(array)) {
    return false;
  }
  for (auto element : array) {
    od::value item;
    if (std::move(element).get(item) || !read_one(item, out.emplace_back())) {
      return false;
    }
  }
  return true;
}

// A text member that may be null (then absent).
bool read_optional_text(od::value value, std::optional<std::string> &out) {
  bool ok = true;
  if (take_null(value, ok)) {
    out.reset();
    return true;
  }
  if (!ok) {
    return false;
  }
  std::string text;
  if (!read_text(value, text)) {
    return false;
  }
  out = std::move(text);
  return true;
}

std::optional<SymbolKind> symbol_kind(std::string_view text) {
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

constexpr std::string_view kFormalMembers[] = {"name", "default"};
constexpr std::string_view kHelpArgumentMembers[] = {"name", "description"};
constexpr std::string_view kHelpMembers[] = {"title", "description", "usage", "arguments"};
constexpr std::string_view kSymbolMembers[] = {"name",       "kind",    "exported",
                                               "registered", "formals", "help"};
constexpr std::string_view kFileMembers[] = {
    "schema_version", "package",      "version",        "lib_path", "title",
    "r_version",      "harvested_at", "help_harvested", "attaches", "symbols"};
constexpr std::string_view kSummarySymbolMembers[] = {"name", "exported"};
constexpr std::string_view kSummaryFileMembers[] = {"schema_version", "package", "version",
                                                    "attaches",       "symbols", "lib_path"};

// Whether the members of `mask`, one bit per name, were all seen.
constexpr bool has_all(std::uint64_t seen, std::uint64_t mask) { return (seen & mask) == mask; }

bool read_formal(od::value value, Formal &formal) {
  std::uint64_t seen = 0;
  const bool read = read_record(value, kFormalMembers, [&](std::size_t index, od::value member) {
    seen |= std::uint64_t{1} << index;
    return index == 0 ? read_shared(member, formal.name)
                      : read_optional_text(member, formal.default_value);
  });
  return read && has_all(seen, 0b1);
}

bool read_help_argument(od::value value, HelpArg &argument) {
  std::uint64_t seen = 0;
  const bool read =
      read_record(value, kHelpArgumentMembers, [&](std::size_t index, od::value member) {
        seen |= std::uint64_t{1} << index;
        return read_text(member, index == 0 ? argument.name : argument.description);
      });
  return read && has_all(seen, 0b11);
}

bool read_help(od::value value, HelpDoc &help) {
  return read_record(value, kHelpMembers, [&](std::size_t index, od::value member) {
    switch (index) {
    case 0:
      return read_optional_text(member, help.title);
    case 1:
      return read_optional_text(member, help.description);
    case 2:
      return read_optional_text(member, help.usage);
    default:
      // Missing means no arguments; null, like any other non-array, fails.
      return read_elements(member, help.arguments, read_help_argument);
    }
  });
}

bool read_symbol(od::value value, SymbolEntry &symbol) {
  std::uint64_t seen = 0;
  const bool read = read_record(value, kSymbolMembers, [&](std::size_t index, od::value member) {
    seen |= std::uint64_t{1} << index;
    bool ok = true;
    switch (index) {
    case 0:
      return read_shared(member, symbol.name);
    case 1: {
      std::string_view text;
      if (member.get_string().get(text)) {
        return false;
      }
      const std::optional<SymbolKind> kind = symbol_kind(text);
      if (!kind) {
        return false;
      }
      symbol.kind = *kind;
      return true;
    }
    case 2:
      return read_flag(member, symbol.exported);
    case 3:
      if (take_null(member, ok)) {
        symbol.registered_method = false;
        return true;
      }
      return ok && read_flag(member, symbol.registered_method);
    case 4: {
      // Null means no formals, as for an object that is not a function.
      if (take_null(member, ok)) {
        symbol.formals.reset();
        return true;
      }
      return ok && read_elements(member, symbol.formals.emplace(), read_formal);
    }
    default: {
      if (take_null(member, ok)) {
        symbol.help.reset();
        return true;
      }
      HelpDoc help;
      const bool helped = ok && read_help(member, help);
      symbol.help = std::move(help);
      return helped;
    }
    }
  });
  return read && has_all(seen, 0b111);
}

bool read_summary_symbol(od::value value, ExportEntry &entry) {
  std::uint64_t seen = 0;
  const bool read =
      read_record(value, kSummarySymbolMembers, [&](std::size_t index, od::value member) {
        seen |= std::uint64_t{1} << index;
        return index == 0 ? read_shared(member, entry.name) : read_flag(member, entry.exported);
      });
  return read && has_all(seen, 0b11);
}

// Iterates the document of `text` with `read_root` on its top-level value;
// none when the text is no JSON, the reader fails or text follows the value.
template <typename Record, typename ReadRoot>
std::optional<Record> read_document(std::string_view text, ReadRoot &&read_root) {
  thread_local od::parser parser;
  const simdjson::padded_string padded(text);
  od::document document;
  if (parser.iterate(padded).get(document)) {
    return std::nullopt;
  }
  od::value root;
  if (document.get_value().get(root)) {
    return std::nullopt;
  }
  Record record;
  // Only the end of the input may follow the value.
  if (!read_root(root, record) || document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    return std::nullopt;
  }
  return record;
}

} // namespace

std::optional<PackageIndex> read_package_index_text(std::string_view text) {
  return read_document<PackageIndex>(text, [](od::value root, PackageIndex &index) {
    std::uint64_t seen = 0;
    std::uint64_t schema = 0;
    const bool read = read_record(root, kFileMembers, [&](std::size_t position, od::value member) {
      seen |= std::uint64_t{1} << position;
      bool ok = true;
      std::optional<std::string> optional;
      switch (position) {
      case 0:
        return read_number(member, kMaxU32, schema);
      case 1:
        return read_shared(member, index.package);
      case 2:
        return read_shared(member, index.version);
      case 3:
        return read_text(member, index.lib_path);
      case 4:
      case 5:
        if (!read_optional_text(member, optional)) {
          return false;
        }
        (position == 4 ? index.title : index.r_version) =
            optional ? std::optional(SharedText(*optional)) : std::nullopt;
        return true;
      case 6:
        return read_number(member, kMaxU64, index.harvested_at);
      case 7:
        if (take_null(member, ok)) {
          index.help_harvested = true;
          return true;
        }
        return ok && read_flag(member, index.help_harvested);
      case 8:
        return read_elements(member, index.attaches, read_shared);
      default:
        return read_elements(member, index.symbols, read_symbol);
      }
    });
    index.schema_version = static_cast<std::uint32_t>(schema);
    // schema_version, package, version, lib_path, harvested_at, symbols.
    return read && has_all(seen, 0b1001001111) && schema == kIndexSchemaVersion;
  });
}

std::optional<PackageExports> read_package_exports_text(std::string_view text) {
  return read_document<PackageExports>(text, [](od::value root, PackageExports &exports) {
    std::uint64_t seen = 0;
    std::uint64_t schema = 0;
    const bool read =
        read_record(root, kSummaryFileMembers, [&](std::size_t position, od::value member) {
          seen |= std::uint64_t{1} << position;
          switch (position) {
          case 0:
            return read_number(member, kMaxU32, schema);
          case 1:
            return read_shared(member, exports.package);
          case 2:
            return read_shared(member, exports.version);
          case 3:
            return read_elements(member, exports.attaches, read_shared);
          case 4:
            return read_elements(member, exports.symbols, read_summary_symbol);
          default:
            return read_text(member, exports.lib_path);
          }
        });
    exports.schema_version = static_cast<std::uint32_t>(schema);
    // schema_version, package, version, symbols.
    return read && has_all(seen, 0b10111) && schema == kIndexSchemaVersion;
  });
}

} // namespace orvex::rindex
