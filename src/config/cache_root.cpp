// The cache root: command line, configuration, environment, platform.
#include "src/config/cache_root.hpp"

#include "orvex-base/file_system.hpp"

namespace orvex::config {

Result<Path> cache_root(const std::optional<Path> &command_line_directory,
                        const std::optional<Path> &configured_directory) {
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
  if (auto xdg = environment_value("XDG_CACHE_HOME"); xdg && Path(*xdg).is_absolute()) {
    return Path(*xdg).join(Path("orvex"));
  }
  if (auto home = environment_value("HOME")) {
    return Path(*home).join(Path(".cache/orvex"));
  }
#endif
  return fail("could not determine a cache directory");
}

} // namespace orvex::config
