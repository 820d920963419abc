/*
 * Inspects the raw JSON of the `initialize` parameters for the position encoding and the optional
 * client features, without decoding it into records. Both public functions walk down by key
 * through `lookup`, which gives null at the first gap, so an incomplete or oddly typed declaration
 * ends in a default and not in a failure. The parameters are only read, so the two may be called
 * in either order.
 */
#include "src/lsp/protocol/capabilities.hpp"

namespace orvex::lsp::protocol {

namespace {

// The value at `keys` below `value`, or null when one of them is missing or
// its parent is no object.
const Json *lookup(const Json &value, std::initializer_list<std::string_view> keys) {
  const Json *at = &value;
  for (const std::string_view key : keys) {
    if (!at->is_object()) {
      return nullptr;
    }
    const auto found = at->find(key);
    if (found == at->end()) {
      return nullptr;
    }
    // Points into the caller's JSON without copying it, so the result is valid only while that
    // value lives unchanged.
    at = &*found;
  }
  return at;
}

bool is_true(const Json &params, std::initializer_list<std::string_view> keys) {
  const Json *value = lookup(params, keys);
  // The type test has to come first, since `get<bool>` throws on another type; 1 and "true"
  // therefore give false.
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

} // namespace

text::PositionEncoding choose_position_encoding(const Json &initialize_params) {
  const Json *offered = lookup(initialize_params, {"capabilities", "general", "positionEncodings"});
  if (offered == nullptr || !offered->is_array()) {
    return text::PositionEncoding::Utf16;
  }
  for (const Json &element : *offered) {
    // Elements that are not strings are passed over, so `[7, "utf-8"]` still selects UTF-8.
    if (element.is_string() && element.get_ref<const std::string &>() == "utf-8") {
      return text::PositionEncoding::Utf8;
    }
  }
  return text::PositionEncoding::Utf16;
}

ClientFlags read_client_flags(const Json &initialize_params) {
  ClientFlags flags;
  flags.work_done_progress =
      is_true(initialize_params, {"capabilities", "window", "workDoneProgress"});
  flags.inlay_hint_refresh =
      is_true(initialize_params, {"capabilities", "workspace", "inlayHint", "refreshSupport"});
  const Json *diagnostic =
      lookup(initialize_params, {"capabilities", "textDocument", "diagnostic"});
  flags.pull_diagnostics = diagnostic != nullptr && diagnostic->is_object();
  // This key is the plural `diagnostics` under `workspace`, apart from the singular `diagnostic`
  // above, so either flag can be set without the other.
  flags.diagnostic_refresh =
      is_true(initialize_params, {"capabilities", "workspace", "diagnostics", "refreshSupport"});
  flags.watched_files_registration =
      is_true(initialize_params,
              {"capabilities", "workspace", "didChangeWatchedFiles", "dynamicRegistration"});
  flags.prepare_rename =
      is_true(initialize_params, {"capabilities", "textDocument", "rename", "prepareSupport"});
  return flags;
}

} // namespace orvex::lsp::protocol
