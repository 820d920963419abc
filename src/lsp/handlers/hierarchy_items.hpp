// The data a call hierarchy item carries so that the follow-up requests
// find its function again: the names leading to it (its enclosing
// definitions, outermost first, then its own name), and `script` for the
// item of a file's top-level code. Items come back from the client and are
// not trusted: what cannot be read falls back to the item's own name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/lsp/transport/message.hpp"

namespace orvex::lsp::handlers {

/// The payload as the server writes it and reads it back.
struct ItemData {
  std::vector<std::string> path;
  bool script = false;
  friend bool operator==(const ItemData &, const ItemData &) = default;
};

/// `{"path": [...]}`, with `"script": true` only when set.
transport::Json item_data_json(const ItemData &data);

/// Decodes a payload: an object with `path` (an array of strings, required)
/// and `script` (a boolean, optional), other members ignored; or an array
/// of the path and, optionally, the flag. Anything else is none.
std::optional<ItemData> read_item_data(const transport::Json &value);

/// The path an item names: none for the top-level item (`script` true,
/// whatever `path` holds, even one that does not decode); the decoded path
/// when it is not empty; otherwise (no data, data that does not decode, an
/// empty path) the one name `name`.
std::optional<std::vector<std::string>> parse_item_data(const std::string &name,
                                                        const std::optional<transport::Json> &data);

} // namespace orvex::lsp::handlers
