// Typed member reads that collect the first failure.
#include "src/rindex/record_reader.hpp"

#include <fmt/format.h>

namespace orvex::rindex {

using nlohmann::json;

// Turns JSON values into C++ values. The lookups return pointers and the typed reads take them; a
// null pointer gives an empty result without a message, so a missing required member is reported
// once, by its lookup, and not again by the read that follows.
const json *RecordReader::object(const json &value, std::string_view what) {
  if (!value.is_object()) {
    fail(fmt::format("{} is not an object", what));
    return nullptr;
  }
  return &value;
}

const json *RecordReader::required_member(const json &object, std::string_view name) {
  const json *value = json_shape::member(object, name);
  if (value == nullptr) {
    fail(fmt::format("missing member `{}`", name));
  }
  return value;
}

const json *RecordReader::optional_member(const json &object, std::string_view name) {
  const json *value = json_shape::member(object, name);
  // Absence is no failure here, so nothing is recorded; a member of the wrong type is passed on
  // for the typed read to judge.
  return value == nullptr || value->is_null() ? nullptr : value;
}

std::string RecordReader::text(const json *value, std::string_view name) {
  if (value == nullptr) {
    return {};
  }
  if (!value->is_string()) {
    fail(fmt::format("member `{}` is not a string", name));
    return {};
  }
  return value->get<std::string>();
}

bool RecordReader::flag(const json *value, std::string_view name) {
  if (value == nullptr) {
    return false;
  }
  if (!value->is_boolean()) {
    fail(fmt::format("member `{}` is not true or false", name));
    return false;
  }
  return value->get<bool>();
}

std::uint64_t RecordReader::number(const json *value, std::string_view name, std::uint64_t max) {
  if (value == nullptr) {
    return 0;
  }
  const std::optional<std::uint64_t> number = json_shape::unsigned_value(*value, max);
  // A failed read and a real 0 give the same result, so only ok() tells them apart.
  if (!number) {
    fail(fmt::format("member `{}` is not an integer from 0 to {}", name, max));
    return 0;
  }
  return *number;
}

const json *RecordReader::array(const json *value, std::string_view name) {
  if (value == nullptr) {
    return nullptr;
  }
  if (!value->is_array()) {
    fail(fmt::format("member `{}` is not an array", name));
    return nullptr;
  }
  return value;
}

} // namespace orvex::rindex
