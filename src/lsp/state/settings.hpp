// The editor's own settings: a preferred line width and indent width for
// documents that no configuration file governs, and the size limit of
// document links. They come with `initialize` and with every
// `workspace/didChangeConfiguration`; only the main thread reads them.
#pragma once

#include <cstdint>
#include <optional>

#include "src/lsp/transport/message.hpp"

namespace orvex::lsp::state {

/// The largest document, in bytes, whose links are computed when the editor
/// sets no limit: 4 MiB.
inline constexpr std::uint64_t kDefaultLinkFileSizeLimit = 4'194'304;

/// Each field is unset unless the editor gave it. All unset is the default.
struct EditorSettings {
  /// `lineWidth`: 80 applies where it is unset.
  std::optional<std::uint32_t> line_width;
  /// `indentWidth`: 2 applies where it is unset.
  std::optional<std::uint32_t> indent_width;
  /// `linkFileSizeLimit`, in bytes of text.
  std::optional<std::uint64_t> link_file_size_limit;

  friend bool operator==(const EditorSettings &, const EditorSettings &) = default;
};

/// Reads the settings from `value`: an object with `lineWidth`,
/// `indentWidth` and `linkFileSizeLimit` (null or missing leaves a field
/// unset, other members are ignored), the same wrapped in an object under
/// "orvex" (then only the inner object is read), or an array of the three in
/// that order (at most three). Never fails: a value of any other shape, or
/// one bad member (a fraction, a negative or too large number, a string...),
/// gives the default, discarding the good members too. Widths of 0 are
/// accepted here; they are range-checked where they are used.
EditorSettings editor_settings_from_value(const transport::Json &value);

} // namespace orvex::lsp::state
