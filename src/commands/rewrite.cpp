/*
 * Puts new text into a file read earlier, reporting the outcome as message lines for the caller to
 * print, and finds the paths in a list that repeat an earlier file. The two functions share no
 * state, but their order matters: repeats must be looked up before the first rewrite, because a
 * rewritten name gets a new inode and no longer matches its other hard links.
 */
#include "src/commands/rewrite.hpp"

#include <set>
#include <sys/stat.h>
#include <utility>

#include <fmt/format.h>

#include "src/commands/messages.hpp"
#include "src/formatter/check/check.hpp"

namespace orvex::commands {

RewriteResult rewrite_read_file(const Path &path, std::string_view text, const FileIdentity &read,
                                std::string_view doing, bool quiet) {
  RewriteResult result;
  // The count was taken at the read. The warning is stored before the write, so the failure cases
  // below append to it.
  if (read.link_count > 1 && !quiet) {
    result.messages = message_line(
        fmt::format("warning: {} has {} hard links; the rewrite replaces this name only",
                    path.str(), read.link_count));
  }
  auto written = write_file_atomically(path, text, read);
  if (written) {
    result.written = true;
    return result;
  }
  switch (written.error().kind) {
  case WriteFailureKind::Changed:
    result.messages +=
        message_line(fmt::format("error: {}: changed while {}; left unchanged", path.str(), doing));
    break;
  case WriteFailureKind::PermissionDenied:
    result.messages += message_line(fmt::format("error: {}: permission denied", path.str()));
    break;
  case WriteFailureKind::NotRegularFile:
    result.messages +=
        message_line(fmt::format("error: {}: not a regular file; left unchanged", path.str()));
    break;
  case WriteFailureKind::Io:
    result.messages += message_line(
        fmt::format("error: failed to write {}: {}", path.str(),
                    formatter::check::read_failure_reason(written.error().error, path)));
    break;
  }
  return result;
}

std::vector<bool> repeated_files(std::span<const Path> paths) {
  std::vector<bool> repeated(paths.size(), false);
  // Inode numbers are unique only within one device, hence the pair.
  std::set<std::pair<dev_t, ino_t>> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat info {};
    if (::stat(paths[i].str().c_str(), &info) == 0) {
      // `emplace` reports false for a pair already present: for a.R, its hard link b.R and an
      // unrelated c.R the result is false, true, false.
      repeated[i] = !seen.emplace(info.st_dev, info.st_ino).second;
    }
  }
  return repeated;
}

} // namespace orvex::commands
