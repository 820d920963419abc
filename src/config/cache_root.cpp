// The cache root: command line, configuration, environment, platform.
#include "src/config/cache_root.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "orvex-base/file_system.hpp"

namespace orvex::config {

Result<Path> cache_root(const std::optional<Path> &command_line_directory,
                        const std::optional<Path> &configured_directory) {
  // The list order is the precedence. It holds pointers because an initializer list cannot hold
  // references, so `**given` goes through the pointer and then the optional.
  for (const std::optional<Path> *given : {&command_line_directory, &configured_directory}) {
    if (*given && !(*given)->empty()) {
      return **given;
    }
  }
  if (auto environment = environment_value("ORVEX_CACHE_DIR")) {
    return Path(*environment);
  }
#ifdef _WIN32
  if (auto local = environment_value("LOCALAPPDATA")) {
    return Path(*local).join(Path("orvex"));
  }
#else
  // A relative value is passed over and HOME is tried next; otherwise the cache would move with
  // the working directory.
  if (auto xdg = environment_value("XDG_CACHE_HOME"); xdg && Path(*xdg).is_absolute()) {
    return Path(*xdg).join(Path("orvex"));
  }
  if (auto home = environment_value("HOME")) {
    return Path(*home).join(Path(".cache/orvex"));
  }
#endif
  return fail("could not determine a cache directory");
}

namespace {

// `path` absolute, with `..` and the links of its existing part resolved;
// the part that does not exist yet is taken as written, `..` removed.
Path resolved_path(const Path &path, const Path &working_directory) {
  // Made absolute against the given directory first, since `weakly_canonical` would resolve a
  // relative path from the process's own current directory.
  const std::filesystem::path absolute = path.absolute_from(working_directory).fs();
  std::error_code error;
  // The overload with an error code reports a failure instead of throwing; the fallback below then
  // normalizes the text alone, without looking at the disk.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) {
    resolved = absolute.lexically_normal();
  }
  return Path(resolved);
}

} // namespace

// Returns the setting as written in every accepted case; the resolved forms serve only the
// comparison.
Result<std::optional<Path>> configured_cache_dir(const ResolvedConfig &resolved,
                                                 const Path &working_directory) {
  const std::optional<Path> &configured = resolved.config.index.cache_dir;
  if (!configured || configured->empty()) {
    return configured;
  }
  // Null for every other kind of source, which is then accepted without a location check.
  const auto *discovered = std::get_if<ConfigSource::Discovered>(&resolved.source.kind);
  if (discovered == nullptr) {
    return configured;
  }
  const Path directory = resolved_path(*configured, working_directory);
  const Path project =
      resolved_path(discovered->path.parent().value_or(working_directory), working_directory);
  // With the project in /p and a `cache-dir` of "../c", a run in /p/sub gives /p/c, which is
  // inside, while a run in /p gives /c, which must pass the next test or fail.
  if (directory.starts_with(project)) {
    return configured;
  }
  // Both arguments are empty so that the configured directory cannot vouch for itself: only the
  // environment and the platform decide the user's root. If there is no such root, this exception
  // does not apply and the error below is returned.
  if (Result<Path> user_root = cache_root(std::nullopt, std::nullopt);
      user_root && directory.starts_with(resolved_path(*user_root, working_directory))) {
    return configured;
  }
  return fail(fmt::format("{}: `[index] cache-dir` \"{}\" lies outside the project and the "
                          "user's cache directory; a project's configuration may not choose "
                          "where caches are written (name it with ORVEX_CACHE_DIR, or in a "
                          "configuration named by --config or ORVEX_CONFIG)",
                          discovered->path.str(), configured->str()));
}

} // namespace orvex::config
