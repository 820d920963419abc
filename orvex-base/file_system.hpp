// The few file-system and environment questions that configuration, file
// discovery and the package roots ask: what a path is, its canonical form, the working directory,
// and environment variables where an empty value counts as unset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orvex-base/path.hpp"

namespace orvex {

enum class FileKind : std::uint8_t { Missing, File, Directory, Link, Other };

/// What `path` is. With `follow_links` a link is looked through (a dangling
/// link is Missing); without, a link is reported as Link. Any failure to look
/// the path up (missing, no permission) is Missing. The empty path is Missing.
FileKind file_kind(const Path &path, bool follow_links);

/// Whether `path`, links followed, is a FIFO (a named pipe, or the
/// `/dev/fd/N` of a shell's `<(…)`). Any failure to look counts as false.
bool is_fifo(const Path &path);

/// The canonical form: absolute, links resolved, as the system gives it. None
/// when the path does not exist or cannot be resolved, and for the empty path.
std::optional<Path> canonical_path(const Path &path);

/// The longest leading part of `path` (made absolute first) that exists,
/// links followed, spelled as in `path`; the empty path when not even the
/// root does. Whether a leading part exists only ever turns from yes to no
/// along the path (a part below a missing one or a file, or longer than the
/// system allows, is missing too), so it is found by bisection: a path of
/// thousands of components that do not exist costs a dozen `stat` calls,
/// never one lookup per component.
Path existing_leading_part(const Path &path);

/// `existing_leading_part` in canonical form, and how many components of
/// `path` made absolute (the root "/" counting as one) it stands for.
struct ExistingPart {
  Path canonical;
  std::size_t n_components = 0;
};

/// The canonical form of `existing_leading_part(path)`: one `realpath`
/// after the bisection. None when nothing exists or it cannot be resolved.
std::optional<ExistingPart> canonical_existing_part(const Path &path);

/// The working directory, as the system reports it; "." if it cannot.
Path current_directory();

/// `path` made absolute against the working directory, lexically (no links
/// are resolved and ".." stays).
Path absolute_path(const Path &path);

/// Why `path` is neither a file nor a directory, in words for a message
/// that follows the path: "is a FIFO", "is a character device", "is a block
/// device", "is a socket", "is a symbolic link loop", "is a symbolic link to
/// a missing path", "cannot be accessed: Permission denied", or "does not
/// exist" (also for the empty path). A file or directory gives "is a file"
/// or "is a directory"; callers ask only about the others.
std::string describe_path_kind(const Path &path);

/// The value of an environment variable that is set and not empty.
std::optional<std::string> environment_value(const char *name);

} // namespace orvex
