// What a DESCRIPTION document's dependency fields show from the installed
// package index: hover on a declared package, package-name completion and
// the installed version after each entry as an inlay hint. Each works on
// the document's current text and parses it afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/markup.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/transport/message.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/rindex/remote_exports.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::description {

/// Where a completion candidate comes from; its value is its rank, the
/// lowest winning when one name comes from several.
enum class PackageSource : std::uint8_t { Installed = 0, BaseR = 1, Cran = 2, Remote = 3 };

/// "installed", "base R", "CRAN" or "remote".
std::string_view package_source_text(PackageSource source) noexcept;

/// The packages that come with R, in the order they are offered.
inline constexpr std::string_view kBasePackages[] = {
    "base",    "tools", "utils",   "grDevices", "graphics", "stats",    "datasets",
    "methods", "grid",  "splines", "stats4",    "tcltk",    "compiler", "parallel"};

/// "**`name`** version", and the title as a second paragraph when the index
/// has one.
std::string package_info_markdown(const rindex::PackageIndex &index);

/// The text and the units positions are counted in.
struct DescriptionText {
  std::string_view text;
  const text::LineIndex &lines;
  text::PositionEncoding encoding = text::PositionEncoding::Utf16;
};

/// The hover of the installed package whose entry name holds `offset`; none
/// elsewhere, on "R" and for a package that is not installed.
std::optional<protocol::Hover> hover(const DescriptionText &document, std::uint32_t offset,
                                     const rindex::InstalledIndex &index);

/// Null where no package name belongs, else a complete list of the
/// installed, base, embedded and remote package names that start with what
/// has been typed and are declared nowhere else in the file. Never loads a
/// package's full index.
transport::Json completion(const DescriptionText &document, std::uint32_t offset,
                           const rindex::InstalledIndex &index,
                           const rindex::RemoteExports *remote);

/// One hint after each installed dependency entry that ends within
/// `start`..`end` (byte offsets, both inclusive), in text order; "R" gets
/// none.
std::vector<protocol::InlayHint> inlay_hints(const DescriptionText &document, std::uint32_t start,
                                             std::uint32_t end,
                                             const rindex::InstalledIndex &index);

} // namespace orvex::lsp::description
