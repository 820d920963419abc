// File-system and environment questions, answered with POSIX calls.
#include "orvex-base/file_system.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvex {

FileKind file_kind(const Path &path, bool follow_links) {
  if (path.empty()) {
    return FileKind::Missing;
  }
  struct stat info {};
  const int status =
      follow_links ? ::stat(path.str().c_str(), &info) : ::lstat(path.str().c_str(), &info);
  if (status != 0) {
    return FileKind::Missing;
  }
  if (S_ISREG(info.st_mode)) {
    return FileKind::File;
  }
  if (S_ISDIR(info.st_mode)) {
    return FileKind::Directory;
  }
  // Reached only after `lstat`: `stat` reports a link's target, and it fails on a dangling link,
  // which has already returned Missing.
  if (S_ISLNK(info.st_mode)) {
    return FileKind::Link;
  }
  return FileKind::Other;
}

bool is_fifo(const Path &path) {
  struct stat info {};
  // Asks `stat` and opens nothing, because opening a FIFO for reading can wait for a writer.
  return !path.empty() && ::stat(path.str().c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

std::optional<Path> canonical_path(const Path &path) {
  if (path.empty()) {
    return std::nullopt;
  }
  char resolved[PATH_MAX];
  if (::realpath(path.str().c_str(), resolved) == nullptr) {
    return std::nullopt;
  }
  return Path(std::string_view(resolved));
}

Path existing_leading_part(const Path &path) {
  const Path absolute = absolute_path(path);
  const std::string &text = absolute.str();
  // The path is still relative when `current_directory` had to fall back to "."; the offsets below
  // count on a leading slash.
  if (text.empty() || text.front() != '/') {
    return Path();
  }
  // ends[k - 1] is where the leading part of k components ends in `text`.
  std::vector<std::size_t> ends{1};
  // For "/a/b" this loop and the push after it make `ends` {1, 2, 4}, for "/", "/a" and "/a/b".
  // The root's entry keeps its slash; the others stop before the next one.
  for (std::size_t slash = text.find('/', 1); slash != std::string::npos;
       slash = text.find('/', slash + 1)) {
    ends.push_back(slash);
  }
  if (text.size() > 1) {
    ends.push_back(text.size());
  }
  const auto exists = [&](std::size_t n_components) {
    const std::string prefix = text.substr(0, ends[n_components - 1]);
    struct stat info {};
    return ::stat(prefix.c_str(), &info) == 0;
  };
  // Most paths exist whole: one lookup answers them.
  if (exists(ends.size())) {
    return absolute;
  }
  // The part of `low` components exists; the one of `high + 1` does not.
  std::size_t low = 0;
  std::size_t high = ends.size() - 1;
  while (low < high) {
    // Rounded up, so that `middle` is at least 1, as `exists` needs, and `low = middle` always
    // moves forward. With `low` 0 and `high` 1 it gives 1; rounded down it would give 0 and index
    // before the start of `ends`.
    const std::size_t middle = low + (high - low + 1) / 2;
    if (exists(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  if (low == 0) {
    return Path();
  }
  return Path(std::string_view(text).substr(0, ends[low - 1]));
}

std::optional<ExistingPart> canonical_existing_part(const Path &path) {
  // Most paths exist whole: one `realpath` answers them.
  const Path absolute = absolute_path(path);
  if (std::optional<Path> whole = canonical_path(absolute)) {
    return ExistingPart{std::move(*whole), absolute.components().size()};
  }
  const Path leading = existing_leading_part(absolute);
  if (leading.empty()) {
    return std::nullopt;
  }
  std::optional<Path> canonical = canonical_path(leading);
  if (!canonical) {
    return std::nullopt;
  }
  // Counted on the part as spelled, because resolving links can change the number of components.
  // If "/a" links to "/x/y", then "/a/gone" gives "/x/y" with a count of 2, for "/" and "a".
  return ExistingPart{std::move(*canonical), leading.components().size()};
}

Path current_directory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) {
    return Path(".");
  }
  return Path(std::string_view(buffer));
}

Path absolute_path(const Path &path) {
  if (path.is_absolute()) {
    return path;
  }
  Path base = current_directory();
  // The empty path and "." both stand for the working directory itself, so nothing is joined to
  // it.
  return path.empty() || path.str() == "." ? base : base.join(path);
}

std::string describe_path_kind(const Path &path) {
  if (path.empty()) {
    return "does not exist";
  }
  struct stat info {};
  if (::stat(path.str().c_str(), &info) != 0) {
    // Saved first, since the `lstat` below may overwrite `errno`.
    const int error = errno;
    if (error == ELOOP) {
      return "is a symbolic link loop";
    }
    struct stat link {};
    // `stat` gives ENOENT both for a dangling link and for a name that is not there; only for the
    // link does `lstat` then succeed.
    if (error == ENOENT && ::lstat(path.str().c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return "is a symbolic link to a missing path";
    }
    if (error == ENOENT || error == ENOTDIR) {
      return "does not exist";
    }
    return std::string("cannot be accessed: ") + std::strerror(error);
  }
  if (S_ISREG(info.st_mode)) {
    return "is a file";
  }
  if (S_ISDIR(info.st_mode)) {
    return "is a directory";
  }
  if (S_ISFIFO(info.st_mode)) {
    return "is a FIFO";
  }
  if (S_ISCHR(info.st_mode)) {
    return "is a character device";
  }
  if (S_ISBLK(info.st_mode)) {
    return "is a block device";
  }
  if (S_ISSOCK(info.st_mode)) {
    return "is a socket";
  }
  return "is neither a file nor a directory";
}

std::optional<std::string> environment_value(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  // Copied, since a later `setenv` or `putenv` may change the storage that `getenv` points to.
  return std::string(value);
}

} // namespace orvex
