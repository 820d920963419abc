#include "src/commands/init_command.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "orvex-base/file_io.hpp"

namespace orvex::commands {

using namespace orvex::cli;

namespace {

constexpr std::string_view kFileName = "orvex.toml";

enum class CreateOutcome : std::uint8_t { Written, AlreadyExists, Failed };

// Creates `path` with `bytes`, failing when anything exists under that name.
// O_EXCL makes the test and the creation one step. A file that was created
// but could not be written in full is removed again.
CreateOutcome create_exclusively(const Path &path, std::string_view bytes, std::string &reason) {
  const int fd = ::open(path.str().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      return CreateOutcome::AlreadyExists;
    }
    reason = std::strerror(errno);
    return CreateOutcome::Failed;
  }
  std::size_t written = 0;
  int error_number = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      error_number = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (error_number == 0 && ::fsync(fd) != 0) {
    error_number = errno;
  }
  if (::close(fd) != 0 && error_number == 0) {
    error_number = errno;
  }
  if (error_number != 0) {
    ::unlink(path.str().c_str());
    reason = std::strerror(error_number);
    return CreateOutcome::Failed;
  }
  return CreateOutcome::Written;
}

// The reason of a file error without the path that `replace_name_atomically`
// puts in front of it.
std::string reason_of(const Error &error, const Path &path) {
  std::string text = error.to_string();
  const std::string prefix = path.str() + ": ";
  if (text.starts_with(prefix)) {
    text.erase(0, prefix.size());
  }
  return text;
}

} // namespace

int run_init(const CliCommand::Init &options, bool quiet, const Result<Path> &working_directory,
             Console &console) {
  if (!working_directory) {
    console.err(fmt::format("error: failed to determine current directory: {}\n",
                            working_directory.error().to_string()));
    return 2;
  }
  const Path target = working_directory->join(Path(kFileName));
  if (options.force) {
    // The name is replaced, never written through: a link there may lead to
    // a configuration shared with other projects, or to any file at all.
    if (Result<void> written = replace_name_atomically(target, kStarterConfig); !written) {
      console.err(fmt::format("error: failed to write {}: {}\n", target.str(),
                              reason_of(written.error(), target)));
      return 2;
    }
  } else {
    std::string reason;
    switch (create_exclusively(target, kStarterConfig, reason)) {
    case CreateOutcome::Written:
      break;
    case CreateOutcome::AlreadyExists:
      console.err(
          fmt::format("error: {} already exists; pass --force to overwrite\n", target.str()));
      return 2;
    case CreateOutcome::Failed:
      console.err(fmt::format("error: failed to write {}: {}\n", target.str(), reason));
      return 2;
    }
  }
  if (!quiet) {
    console.out(fmt::format("Wrote {}\n", target.str()));
  }
  return 0;
}

int run_init_command(const CliCommand::Init &options, CommandContext &context) {
  return run_init(options, context.flags.quiet, current_working_directory(), context.console);
}

} // namespace orvex::commands
