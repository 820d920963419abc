// The shape-guided parse: a parser callback that tracks, for every open
// object and array, the shape it should have, drops unknown members and
// marks repeated known ones.
#include "src/rindex/json_shape.hpp"

#include <limits>

#include <fmt/format.h>

namespace orvex::rindex::json_shape {

namespace {

using nlohmann::json;

// One open object or array. `shape` is null inside a dropped member (the
// library discards the whole value, but still reports its events) and
// inside a value whose type differs from its shape.
struct Frame {
  const Shape *shape = nullptr;
  // The record members seen so far, one bit per member.
  std::uint64_t seen = 0;
  // The shape of the value that the last key introduced.
  const Shape *pending = nullptr;
};

class ShapeTracker {
public:
  explicit ShapeTracker(const Shape &root) : root_(&root) {}

  bool operator()(int /*depth*/, json::parse_event_t event, json &parsed) {
    switch (event) {
    case json::parse_event_t::object_start:
    case json::parse_event_t::array_start:
      frames_.push_back(Frame{child_shape(), 0, nullptr});
      return true;
    case json::parse_event_t::object_end:
    case json::parse_event_t::array_end:
      if (!frames_.empty()) {
        frames_.pop_back();
      }
      return true;
    case json::parse_event_t::key:
      return on_key(parsed);
    case json::parse_event_t::value:
      return true;
    }
    return true;
  }

  [[nodiscard]] const std::string &error() const { return error_; }

private:
  // The shape of a container that opens now.
  const Shape *child_shape() const {
    if (frames_.empty()) {
      return root_;
    }
    const Frame &parent = frames_.back();
    if (parent.shape == nullptr) {
      return nullptr;
    }
    switch (parent.shape->kind) {
    case ShapeKind::List:
      return parent.shape->element;
    case ShapeKind::Record:
    case ShapeKind::Map:
      return parent.pending;
    case ShapeKind::Scalar:
      return nullptr;
    }
    return nullptr;
  }

  bool on_key(const json &key_value) {
    if (frames_.empty()) {
      return true;
    }
    Frame &frame = frames_.back();
    frame.pending = nullptr;
    if (frame.shape == nullptr) {
      return true;
    }
    if (frame.shape->kind == ShapeKind::Map) {
      frame.pending = frame.shape->element;
      return true;
    }
    if (frame.shape->kind != ShapeKind::Record) {
      return true; // an object where another type belongs: refused later
    }
    const std::string &key = key_value.get_ref<const std::string &>();
    const auto &members = frame.shape->members;
    for (std::size_t index = 0; index < members.size(); ++index) {
      if (members[index].first != key) {
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << index;
      if ((frame.seen & bit) != 0 && error_.empty()) {
        error_ = fmt::format("duplicate member `{}`", key);
      }
      frame.seen |= bit;
      frame.pending = members[index].second;
      return true;
    }
    return false; // unknown: parsed, then dropped without being stored
  }

  const Shape *root_;
  std::vector<Frame> frames_;
  std::string error_;
};

} // namespace

Parsed parse(std::string_view text, const Shape &root) {
  ShapeTracker tracker(root);
  Parsed result;
  try {
    result.document = json::parse(text.begin(), text.end(), std::ref(tracker));
  } catch (const json::exception &failure) {
    result.document = json(json::value_t::discarded);
    result.error = failure.what();
    return result;
  }
  if (!tracker.error().empty()) {
    result.document = json(json::value_t::discarded);
    result.error = tracker.error();
  }
  return result;
}

const json *member(const json &object, std::string_view name) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> unsigned_value(const json &value, std::uint64_t max) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    return number <= max ? std::optional(number) : std::nullopt;
  }
  // "-0" reads as a signed zero.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
    return 0;
  }
  return std::nullopt;
}

std::string quote(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace orvex::rindex::json_shape
