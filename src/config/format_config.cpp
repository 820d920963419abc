// Readers and checks of the `[format]`, `[index]` and `[compat]` tables.
#include "src/config/format_config.hpp"

#include <array>

#include <fmt/format.h>

#include "src/config/toml_reader.hpp"

namespace orvex::config {

namespace {

// Turns the three parsed tables into FormatConfig, IndexConfig and CompatConfig. Each table reader
// starts from a default-constructed struct and gives read_record a key list and a lambda; the
// lambda receives a key's position in that list, reads the value with a reader for its type and
// stores it through assign_field. List order and switch cases must therefore stay in step. An
// error from read_record is passed up and the half-filled struct is dropped. Width ranges are left
// to check_format_widths, which parse_compat_versions calls once reading is done.
constexpr std::array<std::string_view, 5> kFormatKeys = {"line-width", "indent-width",
                                                         "line-ending", "roxygen", "description"};
constexpr std::array<std::string_view, 4> kIndexKeys = {"library-paths", "cache-dir", "auto-build",
                                                        "help"};
constexpr std::array<std::string_view, 2> kCompatKeys = {"r", "roxygen2"};
// The order matters: read_line_ending casts a name's position to LineEnding, so the names must
// follow the enumerators' values from 0. Swapping "lf" and "crlf" here would still compile and
// silently exchange the two.
constexpr std::array<std::string_view, 4> kLineEndingNames = {"auto", "lf", "crlf", "native"};

// A TOML kind name ("integer", "datetime") as a message says it.
std::string_view kind_in_words(std::string_view kind) {
  if (kind == "integer") {
    return "an integer";
  }
  if (kind == "float") {
    return "a number";
  }
  if (kind == "boolean") {
    return "true or false";
  }
  if (kind == "datetime") {
    return "a date or time";
  }
  if (kind == "string") {
    return "a string";
  }
  return kind;
}

constexpr std::uint32_t kMinWidth = 1;
constexpr std::uint32_t kMaxWidth = 1000;

// The position stays unset here. If it is still unset when load_config_file gets the error for a
// file without `extend`, parse_error_at places it at 1:1.
ReadError error(std::string message) { return ReadError{std::move(message), std::nullopt}; }

ReadResult<Path> read_path(const Value &value) {
  auto text = read_string(value, "a path (a string)");
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  return Path(*text);
}

// All or nothing: the first element that fails ends the read and the paths gathered so far are
// dropped. A lone string is refused, not taken as a list of one, while an empty array gives an
// empty list.
ReadResult<std::vector<Path>> read_path_list(const Value &value) {
  if (value.kind() != ValueKind::Array) {
    return std::unexpected(error(invalid_type_message(value, "an array of paths")));
  }
  std::vector<Path> paths;
  for (const Value &element : value.elements()) {
    auto path = read_located(element, read_path);
    if (!path) {
      return std::unexpected(std::move(path.error()));
    }
    paths.push_back(std::move(*path));
  }
  return paths;
}

} // namespace

ConfigResult<void> check_format_widths(const FormatConfig &format,
                                       const std::optional<Path> &path) {
  auto check = [&](std::string_view key, std::uint32_t value) -> ConfigResult<void> {
    if (value < kMinWidth || value > kMaxWidth) {
      return std::unexpected(ConfigError(ConfigError::Invalid{
          std::string(key), path,
          fmt::format("must be between {} and {}, got {}", kMinWidth, kMaxWidth, value)}));
    }
    return {};
  };
  // One error per call: with both widths out of range, only line-width is reported.
  if (auto line = check("line-width", format.line_width); !line) {
    return line;
  }
  return check("indent-width", format.indent_width);
}

ReadResult<LineEnding> read_line_ending(const Value &value) {
  auto by_name = [](std::string_view name) -> ReadResult<LineEnding> {
    for (std::size_t i = 0; i < kLineEndingNames.size(); ++i) {
      if (kLineEndingNames[i] == name) {
        return static_cast<LineEnding>(i);
      }
    }
    return std::unexpected(error(fmt::format("unknown variant `{}`, expected {}", name,
                                             expected_keys_text(kLineEndingNames))));
  };
  switch (value.kind()) {
  case ValueKind::String:
    return by_name(value.text());
  case ValueKind::Table: {
    // The variant written as a table with one key and an empty value:
    // `line-ending = { crlf = {} }`.
    const std::vector<ValueEntry> entries = value.entries();
    if (entries.empty()) {
      return std::unexpected(error("wanted exactly 1 element, found 0 elements"));
    }
    if (entries.size() > 1) {
      return std::unexpected(error("wanted exactly 1 element, more than 1 element"));
    }
    // The name is checked before the payload, so `{ foo = 1 }` is reported as an unknown variant
    // and not as a wrong payload.
    auto line_ending = by_name(entries[0].key);
    if (!line_ending) {
      return line_ending;
    }
    const Value &payload = entries[0].value;
    const std::string_view kind = payload.toml_kind_name();
    // An empty array is accepted as well as an empty table, so `{ crlf = [] }` means the same as
    // `{ crlf = {} }`. A scalar fails: `{ crlf = 1 }` gives "expected a table, found an integer".
    if (kind == "table") {
      if (!payload.entries().empty()) {
        return std::unexpected(error("expected empty table"));
      }
    } else if (kind == "array") {
      if (!payload.elements().empty()) {
        return std::unexpected(error("expected empty array"));
      }
    } else {
      return std::unexpected(error(fmt::format("expected a table, found {}", kind_in_words(kind))));
    }
    return line_ending;
  }
  case ValueKind::Array:
  case ValueKind::Integer:
  case ValueKind::Float:
  case ValueKind::Boolean:
    break;
  }
  // load_config_file reads the merged table of an `extend` chain as Plain and a lone file as
  // Located. Only the wording depends on it; the value is refused either way.
  if (value.input() == InputKind::Plain) {
    return std::unexpected(
        error(fmt::format("expected a string, {}", expected_keys_text(kLineEndingNames))));
  }
  return std::unexpected(error("expected a string or a table"));
}

ReadResult<FormatConfig> read_format_config(const Value &value) {
  FormatConfig format;
  auto read = read_record(value, "a table", kFormatKeys,
                          [&](std::size_t index, const Value &field) -> ReadResult<void> {
                            switch (index) {
                            case 0:
                              return assign_field(read_u32(field), format.line_width);
                            case 1:
                              return assign_field(read_u32(field), format.indent_width);
                            case 2:
                              return assign_field(read_line_ending(field), format.line_ending);
                            case 3:
                              return assign_field(read_bool(field), format.roxygen);
                            // Index 4, "description". A key added to kFormatKeys needs its own
                            // case, or its value would land in this field.
                            default:
                              return assign_field(read_bool(field), format.description);
                            }
                          });
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return format;
}

ReadResult<IndexConfig> read_index_config(const Value &value) {
  IndexConfig index;
  auto read = read_record(value, "a table", kIndexKeys,
                          [&](std::size_t key, const Value &field) -> ReadResult<void> {
                            switch (key) {
                            case 0:
                              // No key and an empty list end the same way, as an empty vector; for
                              // cache-dir the optional keeps a missing key apart from an empty
                              // path.
                              return assign_field(read_path_list(field), index.library_paths);
                            case 1:
                              return assign_field(read_path(field), index.cache_dir);
                            case 2:
                              return assign_field(read_bool(field), index.auto_build);
                            default:
                              return assign_field(read_bool(field), index.help);
                            }
                          });
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return index;
}

ReadResult<CompatConfig> read_compat_config(const Value &value) {
  CompatConfig compat;
  auto read = read_record(
      value, "a table", kCompatKeys, [&](std::size_t key, const Value &field) -> ReadResult<void> {
        // The version syntax is not checked here; parse_compat_versions does that later. Index 0
        // is "r" and any other index goes to roxygen2, so a third key would need a real branch.
        return assign_field(read_string(field), key == 0 ? compat.r : compat.roxygen2);
      });
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return compat;
}

} // namespace orvex::config
