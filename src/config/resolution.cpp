// Configuration resolution and the stamps that tell a cached configuration
// is stale.
#include "src/config/resolution.hpp"

#include <sys/stat.h>

#include "orvex-base/file_system.hpp"
#include "src/config/loading.hpp"

namespace orvex::config {

namespace {

constexpr std::string_view kConfigFileName = "orvex.toml";
constexpr std::string_view kGitEntry = ".git";

// The directory the upward search starts from: the start directory's
// canonical form, else that of its nearest ancestor that has one. The start
// is made absolute first so that a missing relative directory still has the
// working directory among its ancestors. The nearest existing ancestor is
// the longest leading part that exists, found in a few lookups however deep
// the missing part is.
std::optional<Path> search_start(const Path &start_directory) {
  std::optional<ExistingPart> existing = canonical_existing_part(start_directory);
  if (!existing) {
    return std::nullopt;
  }
  return std::move(existing->canonical);
}

bool has_git_entry(const Path &directory) {
  return file_kind(directory.join(Path(kGitEntry)), false) != FileKind::Missing;
}

// Whether the search takes `candidate` as the configuration: anything of
// that name. A directory, a FIFO, a device, a link loop or a dangling link
// is the project's configuration that cannot be read; passing over it would
// run with the defaults in its place, or with a configuration further up,
// so it is loaded and its load fails ("failed to read …: Is a directory",
// "…: not a regular file"). Only the file kind is asked, which never opens
// the path, so a FIFO cannot block the search.
bool is_config_candidate(const Path &candidate) {
  return file_kind(candidate, false) != FileKind::Missing;
}

} // namespace

ConfigFileStamp stamp_of(const Path &path) {
  ConfigFileStamp stamp{path, std::nullopt};
  struct stat info {};
  if (::stat(path.str().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    stamp.state = ConfigFileStamp::Present{
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
  }
  return stamp;
}

std::optional<Path> ConfigSource::path() const {
  if (const auto *source = std::get_if<Explicit>(&kind)) {
    return source->path;
  }
  if (const auto *source = std::get_if<Discovered>(&kind)) {
    return source->path;
  }
  if (const auto *source = std::get_if<Environment>(&kind)) {
    return source->path;
  }
  return std::nullopt;
}

ConfigResult<std::optional<FoundConfig>> find_config_upward(const Path &start_directory) {
  std::optional<Path> directory = search_start(start_directory);
  while (directory) {
    Path candidate = directory->join(Path(kConfigFileName));
    if (is_config_candidate(candidate)) {
      auto config = load_config_file(candidate);
      if (!config) {
        return std::unexpected(std::move(config.error()));
      }
      return FoundConfig{std::move(*config), std::move(candidate)};
    }
    if (has_git_entry(*directory)) {
      return std::nullopt;
    }
    directory = directory->parent();
  }
  return std::nullopt;
}

ConfigResult<ResolvedConfig> resolve_config(bool no_config,
                                            const std::optional<Path> &explicit_path,
                                            const Path &start_directory) {
  if (no_config) {
    return ResolvedConfig{Config{}, ConfigSource{ConfigSource::Default{}}};
  }
  if (explicit_path) {
    auto config = load_config_file(*explicit_path);
    if (!config) {
      return std::unexpected(std::move(config.error()));
    }
    return ResolvedConfig{std::move(*config), ConfigSource{ConfigSource::Explicit{*explicit_path}}};
  }
  auto found = find_config_upward(start_directory);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  if (*found) {
    return ResolvedConfig{std::move((*found)->config),
                          ConfigSource{ConfigSource::Discovered{std::move((*found)->path)}}};
  }
  if (auto environment = environment_value("ORVEX_CONFIG")) {
    Path path(*environment);
    auto config = load_config_file(path);
    if (!config) {
      return std::unexpected(std::move(config.error()));
    }
    return ResolvedConfig{std::move(*config), ConfigSource{ConfigSource::Environment{path}}};
  }
  return ResolvedConfig{Config{}, ConfigSource{ConfigSource::Default{}}};
}

std::optional<std::vector<ConfigFileStamp>>
config_file_stamps(const Path &directory, std::span<const Path> further_paths) {
  std::optional<Path> current = canonical_path(directory);
  if (!current) {
    return std::nullopt;
  }
  std::vector<ConfigFileStamp> stamps;
  bool found = false;
  while (current) {
    const Path candidate = current->join(Path(kConfigFileName));
    stamps.push_back(stamp_of(candidate));
    // The search stops at an orvex.toml that cannot be read, too.
    if (stamps.back().state || is_config_candidate(candidate)) {
      found = true;
      break;
    }
    if (has_git_entry(*current)) {
      break;
    }
    current = current->parent();
  }
  if (!found) {
    if (auto environment = environment_value("ORVEX_CONFIG")) {
      stamps.push_back(stamp_of(Path(*environment)));
    }
  }
  for (const Path &path : further_paths) {
    stamps.push_back(stamp_of(path));
  }
  return stamps;
}

} // namespace orvex::config
