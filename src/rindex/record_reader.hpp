// Typed reads of the members of a parsed cache document. A reader collects
// failures instead of returning at each one: a record is read member by
// member, and the caller asks once at the end whether all of them had the
// type the record requires.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "orvex-base/shared_text.hpp"
#include "src/rindex/json_shape.hpp"

namespace orvex::rindex {

class RecordReader {
public:
  /// False once any read failed.
  [[nodiscard]] bool ok() const { return failure_.empty(); }
  /// The first failure, e.g. "missing member `version`"; empty when none.
  [[nodiscard]] const std::string &failure() const { return failure_; }

  /// Records a failure of the caller's own.
  void fail(std::string text) {
    if (failure_.empty()) {
      failure_ = std::move(text);
    }
  }

  /// The object `value`, or null (with a failure) for anything else.
  const nlohmann::json *object(const nlohmann::json &value, std::string_view what);

  /// A member that must be there; null with a failure when it is missing.
  const nlohmann::json *required_member(const nlohmann::json &object, std::string_view name);

  /// A member that may be missing or null; null in both cases.
  static const nlohmann::json *optional_member(const nlohmann::json &object, std::string_view name);

  /// The text of `value`, which must be a string.
  std::string text(const nlohmann::json *value, std::string_view name);
  SharedText shared_text(const nlohmann::json *value, std::string_view name) {
    return value == nullptr ? SharedText() : SharedText(text(value, name));
  }
  /// `value` as `true` or `false`.
  bool flag(const nlohmann::json *value, std::string_view name);
  /// `value` as an integer from 0 to `max`.
  std::uint64_t number(const nlohmann::json *value, std::string_view name, std::uint64_t max);
  /// `value`, which must be an array; null with a failure otherwise.
  const nlohmann::json *array(const nlohmann::json *value, std::string_view name);

private:
  std::string failure_;
};

} // namespace orvex::rindex
