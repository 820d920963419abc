// The value view, the shared messages and the generic field readers of the
// typed configuration reader. The message texts are fixed: users and editor
// integrations match on them.
#include "src/config/toml_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"

namespace orvex::config {

namespace {

// The key under which the located input shows a date-time as a table.
constexpr std::string_view kDatetimeKey = "$__toml_private_datetime";

std::string two_digits(unsigned value) { return fmt::format("{:02}", value); }

// The fraction is written only when it is non-zero, so a time with whole seconds ends after the
// seconds.
std::string time_text(const toml::time &time) {
  std::string text = fmt::format("{:02}:{:02}:{:02}", time.hour, time.minute, time.second);
  if (time.nanosecond != 0) {
    // Padding to nine digits comes before the trimming because leading zeros carry value: 5000000
    // ns gives "005000000", then "005", so the text ends in ".005". Without the padding it would
    // read ".5".
    std::string fraction = fmt::format("{:09}", time.nanosecond);
    while (!fraction.empty() && fraction.back() == '0') {
      fraction.pop_back();
    }
    text += '.';
    text += fraction;
  }
  return text;
}

std::string date_text(const toml::date &date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// A date-time's text in RFC 3339 form: "1979-05-27", "07:32:00.5",
// "1979-05-27T07:32:00Z", "1979-05-27T07:32:00-07:00".
std::string datetime_text(const toml::node &node) {
  if (const auto *date = node.as_date()) {
    return date_text(date->get());
  }
  if (const auto *time = node.as_time()) {
    return time_text(time->get());
  }
  // The node must be a date, a time or a date-time, since this last access is not checked.
  // `Value::text` tests `is_datetime` before it calls here.
  const toml::date_time &value = node.as_date_time()->get();
  std::string text = date_text(value.date) + "T" + time_text(value.time);
  // A local date-time has no offset and gets no suffix, which keeps it distinct from one in UTC.
  if (value.offset) {
    const int minutes = value.offset->minutes;
    if (minutes == 0) {
      text += 'Z';
    } else {
      // The sign is taken off before the division, as both quotient and remainder of a negative
      // number would carry it. An offset of -450 minutes gives 7 and 30, written "-07:30".
      const int magnitude = minutes < 0 ? -minutes : minutes;
      text += minutes < 0 ? '-' : '+';
      text += two_digits(static_cast<unsigned>(magnitude / 60));
      text += ':';
      text += two_digits(static_cast<unsigned>(magnitude % 60));
    }
  }
  return text;
}

// A float written out in full decimal, with the shortest digits that read
// back to the same value and no exponent: 80 -> "80", 1e-7 -> "0.0000001".
std::string plain_float_text(double number) {
  // NaN and the infinities go first because their text has no exponent for the code below to split
  // at.
  if (std::isnan(number)) {
    return "NaN";
  }
  if (std::isinf(number)) {
    return number < 0 ? "-inf" : "inf";
  }
  // The shortest scientific form of a double takes at most 24 characters, so the conversion cannot
  // run out of room.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  std::string text;
  if (scientific.front() == '-') {
    text += '-';
    scientific.remove_prefix(1);
  }
  // The digits before and after the point are joined and the exponent is read separately: 12.5
  // arrives as "1.25e+01", which gives the digits "125" and the exponent 1, so the point goes
  // after the second digit.
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') {
      digits += c;
    }
  }
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  // `std::from_chars` accepts a minus sign but no plus sign; with the plus left in, the exponent
  // would stay 0.
  if (!exponent_text.empty() && exponent_text.front() == '+') {
    exponent_text.remove_prefix(1);
  }
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // The decimal point sits after digit number `exponent + 1`.
  const int point = exponent + 1;
  // For 1e-7 the exponent is -7 and `point` is -6, so six zeros stand between "0." and the digit
  // 1.
  if (point <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-point), '0');
    text += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // A whole number gets no decimal point: 80 is "8e+01", so `point` is 2 and one zero is
    // appended to "8". `describe_value` relies on the missing point to know when to add ".0".
    text += digits;
    text.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point));
    text += '.';
    text += digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

// The text between double quotes with the escapes of a quoted string:
// quote, backslash and the common control characters by name, any other
// control character as \u{hex}.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    auto decoded = utf8::decode(text.substr(i));
    if (!decoded) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    const char32_t c = decoded->scalar;
    switch (c) {
    case U'"':
      out += "\\\"";
      break;
    case U'\\':
      out += "\\\\";
      break;
    case U'\n':
      out += "\\n";
      break;
    case U'\r':
      out += "\\r";
      break;
    case U'\t':
      out += "\\t";
      break;
    case U'\0':
      out += "\\0";
      break;
    default:
      // The second range covers DELETE and the control characters U+0080 to U+009F. Everything
      // else is copied as its original bytes, so accented letters stay readable.
      if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
      } else {
        out.append(text.substr(i, decoded->length));
      }
    }
    i += decoded->length;
  }
  out += '"';
  return out;
}

} // namespace

bool Value::is_datetime() const {
  return node_->is_date() || node_->is_time() || node_->is_date_time();
}

ValueKind Value::kind() const {
  // Date-times are settled before the switch because their kind depends on the input and on
  // `datetime_as_text_`, not on the node type alone. The date cases below are therefore not
  // reached by one.
  if (is_datetime()) {
    return input_ == InputKind::Plain || datetime_as_text_ ? ValueKind::String : ValueKind::Table;
  }
  switch (node_->type()) {
  case toml::node_type::table:
    return ValueKind::Table;
  case toml::node_type::array:
    return ValueKind::Array;
  case toml::node_type::string:
    return ValueKind::String;
  case toml::node_type::integer:
    return ValueKind::Integer;
  case toml::node_type::floating_point:
    return ValueKind::Float;
  case toml::node_type::boolean:
    return ValueKind::Boolean;
  case toml::node_type::none:
  case toml::node_type::date:
  case toml::node_type::time:
  case toml::node_type::date_time:
    break;
  }
  throw InvariantError("toml reader: a parsed value has no kind");
}

std::optional<toml::source_position> Value::position() const {
  if (input_ == InputKind::Plain || !node_->source().begin) {
    return std::nullopt;
  }
  return node_->source().begin;
}

std::string Value::text() const {
  if (is_datetime()) {
    return datetime_text(*node_);
  }
  // The kind must be String here. `as_string` returns null for any other node type, so callers
  // check `kind()` first; the same holds for the number, boolean, table and array accessors below.
  return node_->as_string()->get();
}

std::int64_t Value::integer() const { return node_->as_integer()->get(); }
double Value::floating() const { return node_->as_floating_point()->get(); }
bool Value::boolean() const { return node_->as_boolean()->get(); }

std::vector<ValueEntry> Value::entries() const {
  std::vector<ValueEntry> entries;
  if (is_datetime()) {
    // The inner view is the same node with `datetime_as_text_` set, so its kind is String. Without
    // the flag it would again be a Table holding itself, and a recursive reader would never end.
    entries.push_back(ValueEntry{kDatetimeKey, position(), Value(*node_, input_, true)});
    return entries;
  }
  const toml::table &table = *node_->as_table();
  entries.reserve(table.size());
  for (const auto &[key, node] : table) {
    std::optional<toml::source_position> key_position;
    if (input_ == InputKind::Located && key.source().begin) {
      key_position = key.source().begin;
    }
    // The key is a view into the table's own storage, so the entries must not outlive the parsed
    // table. The child takes over the input kind, which carries the date-time and position rules
    // down to nested values.
    entries.push_back(ValueEntry{key.str(), key_position, Value(node, input_)});
  }
  return entries;
}

std::vector<Value> Value::elements() const {
  std::vector<Value> elements;
  const toml::array &array = *node_->as_array();
  elements.reserve(array.size());
  for (const toml::node &node : array) {
    elements.emplace_back(node, input_);
  }
  return elements;
}

std::string_view Value::toml_kind_name() const {
  // Neither the input kind nor `datetime_as_text_` matters here, which lets `describe_value` tell
  // a date-time from a real table when both have the kind Table.
  if (is_datetime()) {
    return "datetime";
  }
  switch (node_->type()) {
  case toml::node_type::table:
    return "table";
  case toml::node_type::array:
    return "array";
  case toml::node_type::string:
    return "string";
  case toml::node_type::integer:
    return "integer";
  case toml::node_type::floating_point:
    return "float";
  case toml::node_type::boolean:
    return "boolean";
  case toml::node_type::none:
  case toml::node_type::date:
  case toml::node_type::time:
  case toml::node_type::date_time:
    break;
  }
  throw InvariantError("toml reader: a parsed value has no kind");
}

std::string expected_keys_text(KeyList keys) {
  if (keys.empty()) {
    return "no fields";
  }
  if (keys.size() == 1) {
    return fmt::format("`{}`", keys[0]);
  }
  if (keys.size() == 2) {
    return fmt::format("`{}` or `{}`", keys[0], keys[1]);
  }
  std::string text = "one of ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) {
      text += ", ";
    }
    text += fmt::format("`{}`", keys[i]);
  }
  return text;
}

std::string unknown_field_message(std::string_view key, KeyList keys) {
  return fmt::format("unknown field `{}`, expected {}", key, expected_keys_text(keys));
}

std::string describe_value(const Value &value) {
  switch (value.kind()) {
  case ValueKind::Boolean:
    return fmt::format("`{}`", value.boolean() ? "true" : "false");
  case ValueKind::Integer:
    return fmt::format("the integer `{}`", value.integer());
  case ValueKind::Float: {
    const double number = value.floating();
    std::string text = plain_float_text(number);
    // The suffix keeps a whole float distinct from an integer in messages: 80.0 becomes "80" and
    // then "80.0". Infinity and NaN have no point either but must not get one.
    if (std::isfinite(number) && text.find('.') == std::string::npos) {
      text += ".0";
    }
    return fmt::format("the number `{}`", text);
  }
  case ValueKind::String:
    return "the string " + quote_text(value.text());
  case ValueKind::Array:
    return "an array";
  case ValueKind::Table:
    // The located input shows a date-time as a table of its own.
    return value.toml_kind_name() == "datetime" ? "a date or time" : "a table";
  }
  throw InvariantError("toml reader: describe_value on a value without kind");
}

std::string invalid_type_message(const Value &found, std::string_view expected) {
  return fmt::format("expected {}, found {}", expected, describe_value(found));
}

// Reading stops at the first error, and fields already passed to `read_field` keep what it stored.
// Keys that are absent are not reported, so the caller's defaults stand for them, and an empty
// table or array succeeds.
ReadResult<void>
read_record(const Value &value, std::string_view record_name, KeyList keys,
            const std::function<ReadResult<void>(std::size_t, const Value &)> &read_field) {
  switch (value.kind()) {
  case ValueKind::Table:
    for (const ValueEntry &entry : value.entries()) {
      std::size_t index = 0;
      while (index < keys.size() && keys[index] != entry.key) {
        ++index;
      }
      if (index == keys.size()) {
        // The error takes the key's position, not the value's. An enclosing `read_located` fills
        // in a position only where none is set, so this one survives on the way out.
        return std::unexpected(
            ReadError{unknown_field_message(entry.key, keys), entry.key_position});
      }
      // Wrapping each field separately makes an error point at the innermost value that failed,
      // not at the whole record.
      auto result =
          read_located(entry.value, [&](const Value &field) { return read_field(index, field); });
      if (!result) {
        return result;
      }
    }
    return {};
  case ValueKind::Array: {
    const std::vector<Value> elements = value.elements();
    for (std::size_t index = 0; index < elements.size(); ++index) {
      // With two keys and three elements, the first two are read before this test is met, so an
      // error in one of them is reported ahead of the surplus. A shorter array leaves the
      // remaining fields untouched.
      if (index == keys.size()) {
        // The located input ignores surplus elements; the plain one refuses them.
        if (value.input() == InputKind::Located) {
          break;
        }
        return std::unexpected(ReadError{
            fmt::format("invalid length {}, expected fewer elements in array", elements.size()),
            std::nullopt});
      }
      auto result = read_located(elements[index],
                                 [&](const Value &field) { return read_field(index, field); });
      if (!result) {
        return result;
      }
    }
    return {};
  }
  case ValueKind::String:
  case ValueKind::Integer:
  case ValueKind::Float:
  case ValueKind::Boolean:
    break;
  }
  // A date-time from the plain input ends here as a String, while one from the located input is a
  // Table and is checked by its single key above. The position is left empty for the caller's
  // `read_located` to fill.
  return std::unexpected(ReadError{invalid_type_message(value, record_name), std::nullopt});
}

ReadResult<std::string> read_string(const Value &value, std::string_view expected) {
  // The test is on `kind()`, so a date-time passes as its text in the plain input and is refused
  // as a table in the located one.
  if (value.kind() != ValueKind::String) {
    return std::unexpected(ReadError{invalid_type_message(value, expected), std::nullopt});
  }
  return value.text();
}

ReadResult<std::vector<std::string>> read_string_list(const Value &value) {
  if (value.kind() != ValueKind::Array) {
    return std::unexpected(
        ReadError{invalid_type_message(value, "an array of strings"), std::nullopt});
  }
  std::vector<std::string> strings;
  for (const Value &element : value.elements()) {
    // Each element is read under its own position, so the error points at the wrong element and
    // not at the array. The first failure discards the strings collected so far; an empty array
    // gives an empty list.
    auto text = read_located(element, [](const Value &item) { return read_string(item); });
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    strings.push_back(std::move(*text));
  }
  return strings;
}

ReadResult<bool> read_bool(const Value &value) {
  // Nothing is converted: the integer 1 and the string "true" are both refused.
  if (value.kind() != ValueKind::Boolean) {
    return std::unexpected(ReadError{invalid_type_message(value, "true or false"), std::nullopt});
  }
  return value.boolean();
}

ReadResult<std::uint32_t> read_u32(const Value &value) {
  // A float is refused even when it is whole, so 80.0 does not pass for 80.
  if (value.kind() != ValueKind::Integer) {
    return std::unexpected(
        ReadError{invalid_type_message(value, "a non-negative integer"), std::nullopt});
  }
  const std::int64_t number = value.integer();
  // Negative numbers must be caught before the cast: -1 would pass the upper limit test and turn
  // into 4294967295.
  if (number < 0) {
    return std::unexpected(
        ReadError{invalid_type_message(value, "a non-negative integer"), std::nullopt});
  }
  // The comparison is made in 64 bits, so nothing wraps: 4294967295 is accepted, and 4294967296
  // fails with a message that names the limit.
  if (number > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(ReadError{
        invalid_type_message(value, fmt::format("a non-negative integer up to {}",
                                                std::numeric_limits<std::uint32_t>::max())),
        std::nullopt});
  }
  return static_cast<std::uint32_t>(number);
}

} // namespace orvex::config
