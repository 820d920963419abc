// The scalar readers of the codec and the failure texts.
#include "src/lsp/protocol/codec.hpp"

#include <string>

namespace orvex::lsp::protocol {

std::string_view failure_name(DecodeFailure kind) {
  switch (kind) {
  case DecodeFailure::WrongType:
    return "wrong type";
  case DecodeFailure::MissingField:
    return "missing field";
  case DecodeFailure::BadValue:
    return "bad value";
  case DecodeFailure::UnknownValue:
    return "unknown value";
  case DecodeFailure::WrongLength:
    return "wrong array length";
  case DecodeFailure::NoMatch:
    return "no matching alternative";
  case DecodeFailure::InvalidUri:
    return "invalid URI";
  }
  return "decode failure";
}

std::string DecodeError::to_string() const {
  std::string text(failure_name(kind));
  if (!path.empty()) {
    text += " at ";
    text += path;
  }
  return text;
}

Status within_key(Status status, std::string_view key) {
  if (!status) {
    std::string &path = status.error().path;
    if (path.empty() || path.front() == '[') {
      path.insert(0, key);
    } else {
      path.insert(0, std::string(key) + ".");
    }
  }
  return status;
}

Status within_index(Status status, std::size_t index) {
  if (!status) {
    std::string &path = status.error().path;
    const std::string segment = "[" + std::to_string(index) + "]";
    if (path.empty() || path.front() == '[') {
      path.insert(0, segment);
    } else {
      path.insert(0, segment + ".");
    }
  }
  return status;
}

Status Codec<bool>::read(Json &value, bool &out) {
  if (!value.is_boolean()) {
    return decode_failure(DecodeFailure::WrongType);
  }
  out = value.get<bool>();
  return {};
}

Status Codec<std::string>::read(Json &value, std::string &out) {
  if (!value.is_string()) {
    return decode_failure(DecodeFailure::WrongType);
  }
  out = std::move(value.get_ref<std::string &>());
  return {};
}

namespace {

// The parser keeps three kinds of number apart: a non-negative integer
// (`number_unsigned`), a negative one (`number_integer`) and everything
// written with a fraction or an exponent (`number_float`), so 1.0 and 1e2 are
// never integers. Values built in code may be `number_integer` and positive.
// Gives the integer widened to 128 bits' worth of sign and magnitude, or
// WrongType for any other value.
struct Integer {
  bool negative;
  std::uint64_t magnitude;
};

std::expected<Integer, DecodeError> integer_of(const Json &value) {
  switch (value.type()) {
  case Json::value_t::number_unsigned:
    return Integer{false, value.get<std::uint64_t>()};
  case Json::value_t::number_integer: {
    const std::int64_t signed_value = value.get<std::int64_t>();
    if (signed_value < 0) {
      return Integer{true, static_cast<std::uint64_t>(-(signed_value + 1)) + 1};
    }
    return Integer{false, static_cast<std::uint64_t>(signed_value)};
  }
  default:
    return std::unexpected(DecodeError{DecodeFailure::WrongType, {}});
  }
}

} // namespace

Status Codec<std::int32_t>::read(Json &value, std::int32_t &out) {
  const auto integer = integer_of(value);
  if (!integer) {
    return std::unexpected(integer.error());
  }
  if (integer->negative) {
    if (integer->magnitude > std::uint64_t{1} << 31) {
      return decode_failure(DecodeFailure::BadValue);
    }
    out = static_cast<std::int32_t>(-static_cast<std::int64_t>(integer->magnitude));
    return {};
  }
  if (integer->magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return decode_failure(DecodeFailure::BadValue);
  }
  out = static_cast<std::int32_t>(integer->magnitude);
  return {};
}

Status Codec<std::uint32_t>::read(Json &value, std::uint32_t &out) {
  const auto integer = integer_of(value);
  if (!integer) {
    return std::unexpected(integer.error());
  }
  if (integer->negative || integer->magnitude > std::numeric_limits<std::uint32_t>::max()) {
    return decode_failure(DecodeFailure::BadValue);
  }
  out = static_cast<std::uint32_t>(integer->magnitude);
  return {};
}

Status Codec<float>::read(Json &value, float &out) {
  double number = 0;
  switch (value.type()) {
  case Json::value_t::number_unsigned:
    number = static_cast<double>(value.get<std::uint64_t>());
    break;
  case Json::value_t::number_integer:
    number = static_cast<double>(value.get<std::int64_t>());
    break;
  case Json::value_t::number_float:
    number = value.get<double>();
    break;
  default:
    return decode_failure(DecodeFailure::WrongType);
  }
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (number > kLargest) {
    number = kLargest;
  } else if (number < -kLargest) {
    number = -kLargest;
  }
  // A parsed number is never NaN; one built in code may be, and the cast
  // keeps it.
  out = static_cast<float>(number);
  return {};
}

} // namespace orvex::lsp::protocol
