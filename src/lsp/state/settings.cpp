// Decoding of the editor settings. Every problem gives the default value and
// stays silent: the settings are advice, and a typo in them must neither
// stop the server nor nag the user on every change.
#include "src/lsp/state/settings.hpp"

#include <limits>

namespace orvex::lsp::state {

namespace {

using transport::Json;

// Reads an unsigned integer no larger than `max` into `out`; null leaves it
// unset. False for anything else: a number written with a fraction or an
// exponent reads as a float and is refused, even when it is whole.
template <typename T> bool read_field(const Json &value, std::optional<T> &out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_number_unsigned() && !value.is_number_integer()) {
    return false;
  }
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
    return false;
  }
  const auto number = value.get<std::uint64_t>();
  if (number > std::numeric_limits<T>::max()) {
    return false;
  }
  out = static_cast<T>(number);
  return true;
}

bool read_object(const Json &object, EditorSettings &settings) {
  const auto member = [&](const char *key, auto &out) {
    const auto found = object.find(key);
    return found == object.end() || read_field(*found, out);
  };
  return member("lineWidth", settings.line_width) && member("indentWidth", settings.indent_width) &&
         member("linkFileSizeLimit", settings.link_file_size_limit);
}

bool read_array(const Json &array, EditorSettings &settings) {
  if (array.size() > 3) {
    return false;
  }
  return (array.size() < 1 || read_field(array[0], settings.line_width)) &&
         (array.size() < 2 || read_field(array[1], settings.indent_width)) &&
         (array.size() < 3 || read_field(array[2], settings.link_file_size_limit));
}

} // namespace

EditorSettings editor_settings_from_value(const Json &value) {
  const Json *chosen = &value;
  if (value.is_object()) {
    if (const auto inner = value.find("orvex"); inner != value.end() && inner->is_object()) {
      chosen = &*inner;
    }
  }
  EditorSettings settings;
  bool read = false;
  if (chosen->is_object()) {
    read = read_object(*chosen, settings);
  } else if (chosen->is_array()) {
    read = read_array(*chosen, settings);
  }
  return read ? settings : EditorSettings{};
}

} // namespace orvex::lsp::state
