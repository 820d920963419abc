// The typed reading of orvex.toml over parsed TOML values. Two inputs are
// read by the same rules: the located input (a file as parsed, where every
// key and value keeps its position, used when the file has no `extend`) and
// the plain input (the merged table of an `extend` chain, whose positions
// mean nothing). They differ in four points only: errors from the plain input
// carry no position; surplus elements of a record written as an array are an
// error only there; a `line-ending` of the wrong kind has its own message in
// each; and a date-time reads as its text in the plain input but as a table
// with the single key "$__toml_private_datetime" in the located input.
//
// Only the configuration's own sources include this header: it pulls in the
// TOML reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/config/config.hpp"
#include "src/config/toml.hpp"

namespace orvex::config {

enum class InputKind : std::uint8_t { Located, Plain };

/// A reader failure: the message and, from the located input, the position
/// of the offending key or value (1-based line, column in characters).
struct ReadError {
  std::string message;
  std::optional<toml::source_position> position;
};

template <typename T> using ReadResult = std::expected<T, ReadError>;

/// The kinds a reader distinguishes, after the date-time rule of the input.
enum class ValueKind : std::uint8_t { Table, Array, String, Integer, Float, Boolean };

struct ValueEntry;

/// One TOML value as the typed reader sees it. Cheap to copy: a node pointer
/// and two flags. The node must outlive the view.
class Value {
public:
  Value(const toml::node &node, InputKind input) : node_(&node), input_(input) {}

  [[nodiscard]] ValueKind kind() const;
  [[nodiscard]] InputKind input() const { return input_; }
  /// None in the plain input.
  [[nodiscard]] std::optional<toml::source_position> position() const;

  /// The text of a String (a date-time's text where it reads as a string).
  [[nodiscard]] std::string text() const;
  [[nodiscard]] std::int64_t integer() const;
  [[nodiscard]] double floating() const;
  [[nodiscard]] bool boolean() const;
  /// A Table's entries in ascending byte order of their keys.
  [[nodiscard]] std::vector<ValueEntry> entries() const;
  /// An Array's elements in order.
  [[nodiscard]] std::vector<Value> elements() const;
  /// The kind of the underlying TOML value: "string", "integer", "float",
  /// "boolean", "datetime", "table" or "array", whatever the input.
  [[nodiscard]] std::string_view toml_kind_name() const;

private:
  Value(const toml::node &node, InputKind input, bool datetime_as_text)
      : node_(&node), input_(input), datetime_as_text_(datetime_as_text) {}
  [[nodiscard]] bool is_datetime() const;

  const toml::node *node_;
  InputKind input_;
  bool datetime_as_text_ = false;
};

/// One entry of a table: the key as written, its position (located input
/// only) and the value.
struct ValueEntry {
  std::string_view key;
  std::optional<toml::source_position> key_position;
  Value value;
};

/// The keys of a table in declaration order, for messages and for the
/// positional form of a record.
using KeyList = std::span<const std::string_view>;

/// "`a`", "`a` or `b`", or "one of `a`, `b`, `c`".
std::string expected_keys_text(KeyList keys);
/// "unknown field `{key}`, expected {keys}".
std::string unknown_field_message(std::string_view key, KeyList keys);
/// "expected {expected}, found {description of found}", in the words of a
/// TOML user: "expected true or false, found the string \"yes\"".
std::string invalid_type_message(const Value &found, std::string_view expected);
/// "`true`", "the integer `5`", "the number `80.0`", "the string \"x\"",
/// "an array" or "a table".
std::string describe_value(const Value &value);

/// Runs `reader` on `value`; an error that has no position yet gets the
/// value's position.
template <typename Reader>
auto read_located(const Value &value, Reader &&reader) -> decltype(reader(value)) {
  auto result = reader(value);
  if (!result && !result.error().position) {
    result.error().position = value.position();
  }
  return result;
}

/// Reads a record from a table (entries in key order, each key one of
/// `keys`) or from an array (elements standing for `keys` in order). Any
/// other kind fails with the wrong-type message expecting `record_name`.
/// `read_field` gets the index of the key in `keys` and the value.
ReadResult<void>
read_record(const Value &value, std::string_view record_name, KeyList keys,
            const std::function<ReadResult<void>(std::size_t, const Value &)> &read_field);

/// Stores a field reader's value in `target`, or passes its error on.
template <typename T, typename Target>
ReadResult<void> assign_field(ReadResult<T> result, Target &target) {
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  target = std::move(*result);
  return {};
}

ReadResult<std::string> read_string(const Value &value, std::string_view expected = "a string");
ReadResult<std::vector<std::string>> read_string_list(const Value &value);
ReadResult<bool> read_bool(const Value &value);
ReadResult<std::uint32_t> read_u32(const Value &value);

ReadResult<Config> read_config(const Value &value);
ReadResult<LintConfig> read_lint_config(const Value &value);
ReadResult<RulesConfig> read_rules_config(const Value &value);
ReadResult<UndesirableFunctionConfig> read_undesirable_function_config(const Value &value);
ReadResult<FormatConfig> read_format_config(const Value &value);
ReadResult<LineEnding> read_line_ending(const Value &value);
ReadResult<IndexConfig> read_index_config(const Value &value);
ReadResult<CompatConfig> read_compat_config(const Value &value);

/// Follows the `extend` chain from `path`: appends the file's canonical path
/// (the path as given when it cannot be canonicalised) to `chain`, fails
/// with a cycle error when it is there already, reads and parses the file
/// and, when it has `extend`, merges it over the resolved base. The chain
/// keeps what was appended when the call fails.
ConfigResult<toml::table> resolve_extends(const Path &path, std::vector<Path> &chain);

/// Merges `overlay` into `base`: tables merge recursively, arrays under the
/// key `extend-exclude` are concatenated (base first), anything else in the
/// overlay replaces the base's value. Keys only in the base stay.
void merge_config_tables(toml::table &base, toml::table &&overlay);

} // namespace orvex::config
