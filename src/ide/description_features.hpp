// What a DESCRIPTION document's dependency fields show from the installed
// package index: hover on a declared package, package-name completion and
// the installed version after each entry as an inlay hint. Each works on
// the document's current text and parses it afresh; every place is a byte
// offset of that text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/text_span.hpp"
#include "src/ide/completion.hpp"
#include "src/ide/help.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/rindex/remote_exports.hpp"

namespace orvex::ide {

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

/// The hover of the installed package whose entry name holds `offset`: its
/// `package_info_markdown` and the name's span. None elsewhere, on "R" and
/// for a package that is not installed.
std::optional<HoverHelp> description_hover(std::string_view text, std::uint32_t offset,
                                           const rindex::InstalledIndex &index);

/// One package name offered. Its filter text and the text its edit puts in
/// place of the answer's `replace` span are the label.
struct DescriptionCompletionItem {
  std::string label;
  CompletionKind kind = CompletionKind::Module;
  /// " version" for an installed package that has a version.
  std::optional<std::string> detail;
  /// The package's title when its index is loaded, else where it comes
  /// from (`package_source_text`).
  std::string description;
  /// The source's rank, then the label.
  std::string sort_text;
  /// What resolving the item looks up: the package of the label.
  CompletionData data;
  friend bool operator==(const DescriptionCompletionItem &,
                         const DescriptionCompletionItem &) = default;
};

struct DescriptionCompletion {
  /// Always false: the list holds every name that fits what was typed.
  bool is_incomplete = false;
  /// Sorted by label, each label once.
  std::vector<DescriptionCompletionItem> items;
  /// The entry name being typed, or from its start up to the offset: every
  /// item replaces it whole.
  cst::TextSpan replace;
};

/// None where no package name belongs, else a complete list of the
/// installed, base, embedded and remote package names that start with what
/// has been typed and are declared nowhere else in the file. Never loads a
/// package's full index.
std::optional<DescriptionCompletion> description_completion(std::string_view text,
                                                            std::uint32_t offset,
                                                            const rindex::InstalledIndex &index,
                                                            const rindex::RemoteExports *remote);

/// The installed version shown right after a dependency entry.
struct DescriptionInlayHint {
  /// The end of the entry, its version constraint included.
  std::uint32_t offset = 0;
  /// The installed version.
  std::string label;
  /// The package's `package_info_markdown`.
  std::string tooltip_markdown;
  friend bool operator==(const DescriptionInlayHint &, const DescriptionInlayHint &) = default;
};

/// One hint after each installed dependency entry that ends within
/// `start`..`end` (byte offsets, both inclusive), in text order; "R" gets
/// none.
std::vector<DescriptionInlayHint> description_inlay_hints(std::string_view text,
                                                          std::uint32_t start, std::uint32_t end,
                                                          const rindex::InstalledIndex &index);

} // namespace orvex::ide
