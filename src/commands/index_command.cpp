#include "src/commands/index_command.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "orvex-base/file_system.hpp"
#include "orvex-base/terminal_text.hpp"
#include "src/commands/command_inputs.hpp"
#include "src/commands/messages.hpp"
#include "src/config/cache_root.hpp"
#include "src/config/resolution.hpp"
#include "src/file_discovery/discovery.hpp"
#include "src/rindex/attach_probe.hpp"
#include "src/rindex/cache.hpp"
#include "src/rindex/default_packages.hpp"
#include "src/rindex/harvest.hpp"
#include "src/rindex/index_scan.hpp"
#include "src/rindex/library_discovery.hpp"

namespace orvex::commands {

using namespace orvex::cli;

namespace {

// One line for standard error; names and messages may come from files, so
// control characters are escaped.
std::string line(std::string_view text) { return escape_for_terminal(text) + "\n"; }

// A counter on one line of a terminal, rewritten in place as packages are
// done and cleared at the end, so that the per-package lines that follow
// start on a clean line.
class Progress {
public:
  Progress(Console &console, bool enabled, std::size_t total)
      : console_(console), enabled_(enabled), total_(total) {}
  void step() {
    if (!enabled_) {
      return;
    }
    const std::size_t done = done_.fetch_add(1) + 1;
    const std::lock_guard lock(mutex_);
    console_.err(fmt::format("\rindexing {}/{} packages", done, total_));
  }
  void finish() {
    if (enabled_ && done_.load() > 0) {
      console_.err("\r\x1b[2K");
    }
  }

private:
  Console &console_;
  bool enabled_;
  std::size_t total_;
  std::atomic<std::size_t> done_{0};
  std::mutex mutex_;
};

// What stopped the scan of the input paths, as one message.
std::string display_scan_error(const file_discovery::DiscoveryError &error) {
  using file_discovery::DiscoveryError;
  if (const auto *unsupported = std::get_if<DiscoveryError::UnsupportedFile>(&error.detail)) {
    return fmt::format("input file {} is not an R file", unsupported->path.str());
  }
  if (const auto *refused = std::get_if<DiscoveryError::NotFileOrDirectory>(&error.detail)) {
    return file_discovery::display_not_file_or_directory(*refused);
  }
  const auto &failed = std::get<DiscoveryError::PathFailed>(error.detail);
  return fmt::format("failed while scanning {}: {}", failed.path.str(), failed.message);
}

// The note for a package the attach probe left alone; nothing when it did not.
void print_probe_refusal(Console &console, const SharedText &package, const std::string &library) {
  if (!library.empty()) {
    console.err(line(fmt::format("note: {}: the attach probe was not run, because its library "
                                 "{} belongs to the project",
                                 package.view(), library)));
  }
}

// The libraries that belong to the project being indexed, which the
// attach probe must never load from: those its own configuration (a file
// found by the search or named with `--config`) lists, and everything
// inside the project's directory (the configuration file's directory, else
// the working directory). A project that is the home directory or above it
// holds the user's own libraries, so then only the configured ones count.
std::vector<Path> project_owned_libraries(const config::ResolvedConfig &resolved,
                                          const Path &working_directory) {
  std::vector<Path> owned;
  Path project = working_directory;
  const bool from_project_file =
      std::holds_alternative<config::ConfigSource::Explicit>(resolved.source.kind) ||
      std::holds_alternative<config::ConfigSource::Discovered>(resolved.source.kind);
  if (from_project_file) {
    project = resolved.source.path()
                  ->absolute_from(working_directory)
                  .parent()
                  .value_or(working_directory);
    for (const Path &library : resolved.config.index.library_paths) {
      if (!library.empty()) {
        owned.push_back(library.absolute_from(working_directory));
      }
    }
  }
  const Path canonical_project = canonical_path(project).value_or(project);
  const std::optional<std::string> home = environment_value("HOME");
  const bool holds_home =
      home && canonical_path(Path(*home)).value_or(Path(*home)).starts_with(canonical_project);
  if (!holds_home) {
    owned.push_back(canonical_project);
  }
  return owned;
}

} // namespace

int run_index(const CliCommand::Index &options, CommandContext &context) {
  Console &console = context.console;
  const std::optional<WorkingConfig> working = resolve_working_config(context);
  if (!working) {
    return 2;
  }
  const Path &working_directory = working->working_directory;
  const config::ResolvedConfig &resolved = working->resolved;
  std::vector<Path> paths = options.paths;
  if (paths.empty()) {
    paths.emplace_back(".");
  }
  const std::optional<file_discovery::DiscoverySettings> settings =
      discovery_settings(*working, {}, false, console);
  if (!settings) {
    return 2;
  }
  auto scanned = rindex::scan_index_inputs(paths, *settings);
  if (!scanned) {
    return print_error(console, display_scan_error(scanned.error()));
  }

  std::vector<SharedText> referenced;
  referenced.reserve(scanned->size());
  for (const std::string &name : *scanned) {
    referenced.emplace_back(name);
  }
  const std::vector<SharedText> packages = rindex::default_attached_packages(std::move(referenced));

  const config::IndexConfig &index_config = resolved.config.index;
  // The configured directory counts only when the command line names none.
  std::optional<Path> configured_cache;
  if (!options.cache_dir || options.cache_dir->empty()) {
    Result<std::optional<Path>> allowed = config::configured_cache_dir(resolved, working_directory);
    if (!allowed) {
      return print_error(console, allowed.error().to_string());
    }
    configured_cache = std::move(*allowed);
  }
  auto cache_root = rindex::cache_root(options.cache_dir, configured_cache);
  if (!cache_root) {
    return print_error(console, cache_root.error().to_string());
  }
  const std::vector<Path> libraries =
      rindex::r_library_paths(working_directory, index_config.library_paths);

  rindex::HarvestOptions harvest;
  harvest.help = index_config.help && !options.no_help;
  harvest.force = options.force;
  harvest.attach_probe = options.attach_probe || rindex::attach_probe_enabled();
  harvest.probe.project_owned = project_owned_libraries(resolved, working_directory);
  const bool quiet = options.quiet || context.flags.quiet;
  Progress progress(console,
                    !quiet && packages.size() > 1 && console.is_terminal(StreamKind::Stderr),
                    packages.size());
  harvest.on_package_done = [&progress] { progress.step(); };

  auto outcomes = rindex::harvest_packages(packages, *cache_root, libraries, harvest,
                                           rindex::current_harvest_time());
  progress.finish();
  if (!outcomes) {
    return print_error(console, outcomes.error().to_string());
  }
  for (const rindex::HarvestOutcome &outcome : *outcomes) {
    std::visit(
        [&](const auto &result) {
          using T = std::decay_t<decltype(result)>;
          if constexpr (std::is_same_v<T, rindex::Indexed>) {
            if (!quiet) {
              console.err(line(fmt::format("indexed {}@{} ({} symbols)", result.name.view(),
                                           result.version.view(), result.symbols)));
            }
            // Warnings come even under --quiet: the package is indexed, but
            // these objects are in it without their formals.
            for (const std::string &problem : result.unreadable) {
              console.err(line(fmt::format("warning: {}: {}", result.name.view(), problem)));
            }
            print_probe_refusal(console, result.name, result.probe_refused_library);
          } else if constexpr (std::is_same_v<T, rindex::UpToDate>) {
            if (!quiet) {
              console.err(
                  line(fmt::format("up to date {}@{}", result.name.view(), result.version.view())));
            }
            print_probe_refusal(console, result.name, result.probe_refused_library);
          } else if constexpr (std::is_same_v<T, rindex::NotInstalled>) {
            console.err(line(fmt::format("warning: {} is not installed in any known library",
                                         result.name.view())));
          } else {
            console.err(line(
                fmt::format("warning: failed to index {}: {}", result.name.view(), result.error)));
          }
        },
        outcome);
  }
  return 0;
}

} // namespace orvex::commands
