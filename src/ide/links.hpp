// The files a document's strings name, as links the editor can follow.
//
// The text of a document is not trusted: a file cloned from anywhere must
// not make the server look at paths outside the user's workspace. Only a
// relative literal counts, joined to the document's directory; the result,
// links followed, must be a regular file inside a workspace root or that
// directory. Absolute paths, "~", "//" and "\\" paths, values with a scheme
// or a control character, and documents without a directory give no link,
// and such values never reach the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-base/file_system.hpp"
#include "orvex-base/path.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/ide/string_literals.hpp"

namespace orvex::ide {

/// The questions links ask of the file system; tests record them.
class FileProbe {
public:
  virtual ~FileProbe() = default;
  /// The path absolute with every link resolved; none when it cannot be.
  [[nodiscard]] virtual std::optional<Path> canonical(const Path &path) const {
    return canonical_path(path);
  }
  /// What the path is, links followed.
  [[nodiscard]] virtual FileKind kind(const Path &path) const { return file_kind(path, true); }
};

/// Where link targets may lie: the document's directory (none for a
/// document that is no local file) and the workspace roots.
struct LinkPlaces {
  std::optional<Path> directory;
  std::vector<Path> roots;
};

/// True when a literal's value may name a file at all: not empty, relative
/// (no leading "/" or "\", no drive), no leading "~", no scheme ("https:",
/// "file:"), no control character.
bool is_link_value(std::string_view value) noexcept;

/// A literal that names a file: the span of the whole literal, quotes
/// included, and the file, the document's directory joined with the value
/// (its links and ".." kept as written).
struct DocumentLink {
  cst::TextSpan span;
  Path target;
};

/// One link per candidate that names a file in the allowed places, in
/// candidate order.
std::vector<DocumentLink> document_links(std::span<const LinkCandidate> candidates,
                                         const LinkPlaces &places,
                                         const FileProbe &probe = FileProbe());

/// The default limit of a document's size for links: larger ones get none.
inline constexpr std::uint64_t kDefaultLinkFileSizeLimit = 4194304;

} // namespace orvex::ide
