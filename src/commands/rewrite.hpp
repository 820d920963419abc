// The one way the rewriting commands (`format`, `lint --fix`) put new text
// into a file they read: only while the file is still the one read, keeping
// its mode, owner and group, atomically, with the same messages for the
// same failures.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/file_io.hpp"
#include "orvex-base/path.hpp"

namespace orvex::commands {

/// What a rewrite did, with the lines it has for standard error (each ends
/// in a line feed, control characters escaped; empty when there are none).
struct RewriteResult {
  bool written = false;
  std::string messages;
};

/// Replaces `path` with `text` if it is still the file that `read`
/// describes (see `write_file_atomically`). `doing` names the work in the
/// messages: "formatting" gives "error: a.R: changed while formatting; left
/// unchanged". A file with several hard links gets a warning first (unless
/// `quiet`): the rewrite gives this name a new file and the other names keep
/// the old one. Failures: "changed while {doing}; left unchanged",
/// "permission denied", "not a regular file; left unchanged", and "failed to
/// write PATH: REASON".
RewriteResult rewrite_read_file(const Path &path, std::string_view text, const FileIdentity &read,
                                std::string_view doing, bool quiet);

/// For each of `paths`, whether an earlier one names the same file (the
/// same device and inode, symbolic links followed): hard links, or one file
/// reached by two ways. A run rewrites each file once, under the first of
/// its names, since the rewrite of one name changes the file the others
/// name. A name that cannot be looked at is no repeat.
std::vector<bool> repeated_files(std::span<const Path> paths);

} // namespace orvex::commands
