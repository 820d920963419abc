/*
 * Writes the data of a call hierarchy item as JSON and gets a name path back out of whatever JSON
 * a client returns. Writing has one form, an object; reading takes that object or an array of one
 * or two elements. Each type is checked before a value is taken, so malformed data ends in nullopt
 * and not in a JSON exception.
 */
#include "src/lsp/handlers/hierarchy_items.hpp"

namespace orvex::lsp::handlers {

namespace {

using transport::Json;

// All or nothing: one element that is not a string discards the whole path. An empty array decodes
// to an empty path, which is not the same as nullopt.
std::optional<std::vector<std::string>> read_path(const Json &value) {
  if (!value.is_array()) {
    return std::nullopt;
  }
  std::vector<std::string> path;
  path.reserve(value.size());
  for (const Json &name : value) {
    if (!name.is_string()) {
      return std::nullopt;
    }
    path.push_back(name.get<std::string>());
  }
  return path;
}

// `script` set to true, whatever the path beside it holds: a client's own
// JSON round trip may turn the top-level item's empty path into `{}`.
bool marks_script(const Json &data) {
  if (data.is_object()) {
    const auto script = data.find("script");
    return script != data.end() && script->is_boolean() && script->get<bool>();
  }
  return data.is_array() && data.size() == 2 && data[1].is_boolean() && data[1].get<bool>();
}

} // namespace

Json item_data_json(const ItemData &data) {
  Json out = Json::object();
  out["path"] = data.path;
  if (data.script) {
    out["script"] = true;
  }
  return out;
}

std::optional<ItemData> read_item_data(const Json &value) {
  const Json *path = nullptr;
  const Json *script = nullptr;
  if (value.is_object()) {
    const auto found_path = value.find("path");
    if (found_path == value.end()) {
      return std::nullopt;
    }
    path = &*found_path;
    if (const auto found_script = value.find("script"); found_script != value.end()) {
      script = &*found_script;
    }
  } else if (value.is_array()) {
    if (value.empty() || value.size() > 2) {
      return std::nullopt;
    }
    path = &value[0];
    if (value.size() == 2) {
      script = &value[1];
    }
  } else {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> names = read_path(*path);
  // A flag that is present but not a boolean rejects the path with it; a missing flag reads as
  // false.
  if (!names || (script != nullptr && !script->is_boolean())) {
    return std::nullopt;
  }
  return ItemData{std::move(*names), script != nullptr && script->get<bool>()};
}

std::optional<std::vector<std::string>> parse_item_data(const std::string &name,
                                                        const std::optional<Json> &data) {
  std::optional<ItemData> decoded;
  if (data && !data->is_null()) {
    // Has to come before the decoding: `{"path": {}, "script": true}` does not decode, as its path
    // is no array, and would otherwise end as the one name `name`.
    if (marks_script(*data)) {
      return std::nullopt;
    }
    decoded = read_item_data(*data);
  }
  if (decoded && !decoded->path.empty()) {
    return std::move(decoded->path);
  }
  return std::vector<std::string>{name};
}

} // namespace orvex::lsp::handlers
