// What the client declared in its `initialize` parameters: the position
// encoding it agrees on and the flags that decide which of the server's own
// messages are sent later. The server's reply is built from the request
// table (server.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/lsp/protocol/codec.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::protocol {

/// The unit in which the `character` of every position is counted: UTF-8
/// when `capabilities.general.positionEncodings` is an array holding the
/// string "utf-8" anywhere (the client's order is not consulted), else
/// UTF-16: also when any of the three is missing or of another type, and
/// for "UTF-8", "utf-8 " or "utf-32".
text::PositionEncoding choose_position_encoding(const Json &initialize_params);

/// What the client declared in its `initialize` parameters, each flag true
/// only when its value is the JSON value true (or, for pull diagnostics, an
/// object): a missing key or a value of another type gives false.
struct ClientFlags {
  /// `capabilities.window.workDoneProgress`.
  bool work_done_progress = false;
  /// `capabilities.workspace.inlayHint.refreshSupport`.
  bool inlay_hint_refresh = false;
  /// `capabilities.textDocument.diagnostic` is an object, whatever it holds.
  bool pull_diagnostics = false;
  /// `capabilities.workspace.diagnostics.refreshSupport`.
  bool diagnostic_refresh = false;
  /// `capabilities.workspace.didChangeWatchedFiles.dynamicRegistration`.
  bool watched_files_registration = false;
  /// `capabilities.textDocument.rename.prepareSupport`.
  bool prepare_rename = false;
};

ClientFlags read_client_flags(const Json &initialize_params);

} // namespace orvex::lsp::protocol
