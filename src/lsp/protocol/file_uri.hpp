// The only conversions between a document URI and a local POSIX path.
//
//   file:///home/a%20b/x.R       <->  /home/a b/x.R
//   file://localhost/tmp/x.R      ->  /tmp/x.R
//   file://server/x.R             ->  none (another machine's file)
//   file:x.R, file:///a/%00, file:///a%2Fb, file:///%FF
//                                 ->  none (relative, NUL, an encoded "/",
//                                     not UTF-8: each could name another file)
//   file:///a/./b/../c.R          ->  /a/c.R (dot segments folded; ".."
//                                     above the root stays at the root)
//   file:///x.R?v=1, file:///x.R#L3
//                                 ->  none (a query or fragment means
//                                     nothing for a file; no guess at it)
#pragma once

#include <optional>

#include "orvex-base/path.hpp"
#include "src/lsp/protocol/uri.hpp"

namespace orvex::lsp::protocol {

/// The local path a `file` URI names (the scheme compared without regard to
/// case), or none: another scheme, an authority other than empty or
/// "localhost" (compared without regard to case), a query or a fragment, a
/// path that is not absolute (the empty one included), a percent-encoded NUL
/// or "/", or decoded bytes that are not UTF-8. Dot segments are folded after
/// decoding, so "%2E%2E" is ".." too.
[[nodiscard]] std::optional<Path> file_uri_to_path(const Uri &uri);

/// The `file` URI of an absolute local path, or none when the path is not
/// absolute or not valid UTF-8. Every byte but ASCII letters, digits and
/// "-./:_~" is percent-encoded with upper-case digits. The path is taken as
/// it is (a ".." in it stays in the URI; no file is looked at).
[[nodiscard]] std::optional<Uri> path_to_file_uri(const Path &path);

} // namespace orvex::lsp::protocol
