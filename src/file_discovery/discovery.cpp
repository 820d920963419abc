// File discovery: settings, the per-entry filter of the walk, explicit
// files, and the package-root test for DESCRIPTION files.
#include "src/file_discovery/discovery.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "orvex-base/file_system.hpp"
#include "orvex-base/temporary_files.hpp"
#include "src/file_discovery/walker.hpp"

namespace orvex::file_discovery {

namespace {

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_r_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  std::string_view extension = name.substr(dot + 1);
  return extension == "R" || extension == "r";
}

// The part of `path` below the first root form that holds it, or none when
// the path lies outside all of them.
std::optional<std::string_view> relative_to_roots(const DiscoverySettings &settings,
                                                  const Path &path) {
  for (const Path &root : settings.roots) {
    if (!path.starts_with(root)) {
      continue;
    }
    std::string_view rest = std::string_view(path.str()).substr(root.str().size());
    if (!rest.empty() && rest.front() == '/') {
      rest.remove_prefix(1);
    }
    return rest;
  }
  return std::nullopt;
}

// The per-entry filter of the walk of one directory argument: matches each
// entry against the exclude patterns, by its path relative to the root.
// The directory is placed once: its absolute form when that lies below the
// root, else its canonical form (so that "." walked in a subdirectory of the
// configuration's directory still matches anchored patterns).
class WalkEntryFilter {
public:
  WalkEntryFilter(const DiscoverySettings &settings, const Path &directory)
      : matcher_(settings.matcher ? &*settings.matcher : nullptr) {
    if (matcher_ == nullptr || matcher_->empty()) {
      matcher_ = nullptr;
      return;
    }
    Path base = absolute_path(directory);
    if (!relative_to_roots(settings, base)) {
      base = canonical_path(directory).value_or(base);
    }
    if (auto inside = relative_to_roots(settings, base)) {
      prefix_ = std::string(*inside);
    } else {
      prefix_ = base.str();
    }
  }

  /// `keep_walk_entry`: whether the patterns let the entry through.
  [[nodiscard]] bool keep_walk_entry(std::string_view relative, bool is_directory) const {
    if (matcher_ == nullptr) {
      return true;
    }
    if (prefix_.empty()) {
      return matcher_->matched_relative(relative, is_directory) != MatchKind::Ignore;
    }
    std::string path;
    path.reserve(prefix_.size() + 1 + relative.size());
    path += prefix_;
    if (path.back() != '/') {
      path += '/';
    }
    path += relative;
    return matcher_->matched_relative(path, is_directory) != MatchKind::Ignore;
  }

private:
  const Gitignore *matcher_;
  std::string prefix_; // the directory relative to the root, or absolute outside it
};

// The files found so far, each once. Two spellings of one file ("a.R",
// "./a.R", its absolute form, a path through a linked directory) are one
// entry, kept under the spelling met first: two jobs must never rewrite the
// same file, and messages name the file as the user gave it.
class FileSet {
public:
  /// Adds `path`, whose canonical form is `key`, unless that key is in.
  void add(Path path, const Path &key, std::vector<Path> &list) {
    if (keys_.insert(key).second) {
      list.push_back(std::move(path));
    }
  }

private:
  std::unordered_set<Path> keys_;
};

// The canonical form of an explicitly named file, or its absolute form when
// it has none.
Path file_key(const Path &path) { return canonical_path(path).value_or(absolute_path(path)); }

void append_unique(std::vector<std::string> &warnings, std::vector<std::string> &&more) {
  for (std::string &warning : more) {
    if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) {
      warnings.push_back(std::move(warning));
    }
  }
}

} // namespace

std::string display_not_file_or_directory(const DiscoveryError::NotFileOrDirectory &error) {
  return fmt::format("input path {} {}, not a file or directory", error.path.str(), error.what);
}

std::string ExcludePatternError::display() const {
  return fmt::format("invalid exclude pattern `{}`: {}", pattern, message);
}

std::expected<DiscoverySettings, ExcludePatternError>
compile_exclude_patterns(const Path &root, std::span<const std::string> patterns) {
  DiscoverySettings settings;
  if (patterns.empty()) {
    return settings;
  }
  const Path absolute_root = absolute_path(root);
  GitignoreBuilder builder(absolute_root);
  for (const std::string &pattern : patterns) {
    if (auto added = builder.add_line(pattern); !added) {
      return std::unexpected(ExcludePatternError{pattern, std::move(added.error().message)});
    }
  }
  settings.matcher = std::move(builder).build();
  settings.roots.push_back(absolute_root);
  if (auto canonical = canonical_path(absolute_root); canonical && *canonical != absolute_root) {
    settings.roots.push_back(std::move(*canonical));
  }
  return settings;
}

std::expected<DiscoverySettings, ExcludePatternError>
build_discovery_settings(const config::Config &config, const config::ConfigSource &source,
                         const Path &fallback_directory,
                         std::span<const std::string> extra_patterns) {
  Path root = fallback_directory;
  const bool from_file = std::holds_alternative<config::ConfigSource::Explicit>(source.kind) ||
                         std::holds_alternative<config::ConfigSource::Discovered>(source.kind);
  if (from_file) {
    const Path file = *source.path();
    if (auto parent = file.parent()) {
      root = *parent;
    } else if (!file.is_absolute() && !file.empty()) {
      // A bare file name lies in the working directory.
      root = current_directory();
    }
  }
  std::vector<std::string> patterns;
  patterns.reserve(config.exclude.size() + config.extend_exclude.size() + extra_patterns.size());
  patterns.insert(patterns.end(), config.exclude.begin(), config.exclude.end());
  patterns.insert(patterns.end(), config.extend_exclude.begin(), config.extend_exclude.end());
  patterns.insert(patterns.end(), extra_patterns.begin(), extra_patterns.end());
  return compile_exclude_patterns(root, patterns);
}

bool is_excluded(const DiscoverySettings &settings, const Path &path) {
  if (!settings.force_exclude || !settings.matcher || settings.matcher->empty()) {
    return false;
  }
  const Path absolute = absolute_path(path);
  auto relative = relative_to_roots(settings, absolute);
  if (!relative || relative->empty()) {
    return false; // a file outside the root is never excluded
  }
  return settings.matcher->matched_path_or_parents(*relative, false) == MatchKind::Ignore;
}

bool is_r_file(const Path &path) { return is_r_name(path.file_name()); }

bool is_description_file(const Path &path) { return path.file_name() == "DESCRIPTION"; }

bool is_package_root(const Path &directory) {
  const Path base = directory.empty() ? Path(".") : directory;
  if (file_kind(base.join(Path("R")), true) != FileKind::Directory) {
    return false;
  }
  return file_kind(base.join(Path("DESCRIPTION")), true) == FileKind::File ||
         file_kind(base.join(Path("NAMESPACE")), true) == FileKind::File;
}

bool outer_package_root(const Path &directory) {
  const Path absolute = canonical_path(directory).value_or(absolute_path(directory));
  if (!is_package_root(absolute)) {
    return false;
  }
  for (std::optional<Path> ancestor = absolute.parent(); ancestor; ancestor = ancestor->parent()) {
    if (is_package_root(*ancestor)) {
      return false;
    }
  }
  return true;
}

std::expected<DiscoveredFiles, DiscoveryError> discover_files(std::span<const Path> inputs,
                                                              const DiscoverySettings &settings,
                                                              bool include_description) {
  DiscoveredFiles found;
  // Temporary files that a killed rewrite left behind: never taken as
  // input, and named in one warning.
  std::vector<std::string> leftovers;
  FileSet seen;
  for (const Path &input : inputs) {
    // Only the kind is asked, which opens nothing: a FIFO, device or
    // socket named here is refused below, as a walk skips them.
    const FileKind kind = file_kind(input, true);
    switch (kind) {
    case FileKind::File:
      if (is_excluded(settings, input)) {
        continue;
      }
      if (is_temporary_file_name(input.file_name())) {
        leftovers.push_back(input.str());
        continue;
      }
      if (is_r_file(input)) {
        seen.add(input, file_key(input), found.r_files);
      } else if (include_description && is_description_file(input)) {
        seen.add(input, file_key(input), found.description_files);
      } else {
        return std::unexpected(DiscoveryError{DiscoveryError::UnsupportedFile{input}});
      }
      continue;
    case FileKind::Directory: {
      const WalkEntryFilter filter(settings, input);
      const EntryFilter keep = [&filter](std::string_view relative, bool is_directory) {
        return filter.keep_walk_entry(relative, is_directory);
      };
      auto walked = walk_directory(input, keep);
      if (!walked) {
        return std::unexpected(
            DiscoveryError{DiscoveryError::PathFailed{input, walked.error().to_string()}});
      }
      // The walk follows no links, so an entry's canonical form is the
      // root's joined with the entry's path below it.
      const Path canonical_root = file_key(input);
      for (const WalkEntry &entry : walked->entries) {
        if (entry.kind != EntryKind::File) {
          continue;
        }
        const std::string_view name = file_name_of(entry.path);
        if (is_temporary_file_name(name)) {
          leftovers.push_back(entry.path);
        } else if (is_r_name(name)) {
          seen.add(Path(entry.path), canonical_root.join(Path(entry.relative())), found.r_files);
        } else if (include_description && name == "DESCRIPTION") {
          Path file(entry.path);
          // A walk of "." yields "DESCRIPTION" itself: its directory is ".".
          if (outer_package_root(file.parent().value_or(Path(".")))) {
            seen.add(std::move(file), canonical_root.join(Path(entry.relative())),
                     found.description_files);
          }
        }
      }
      if (settings.refuse_unreadable_ignore_files && !walked->unreadable_ignore_files.empty()) {
        return std::unexpected(DiscoveryError{DiscoveryError::PathFailed{
            input, fmt::format("{}; the files it excludes are not rewritten",
                               walked->unreadable_ignore_files.front())}});
      }
      append_unique(found.warnings, std::move(walked->unreadable_ignore_files));
      append_unique(found.warnings, std::move(walked->warnings));
      append_unique(found.unreadable_directories, std::move(walked->unreadable_directories));
      continue;
    }
    case FileKind::Missing:
    case FileKind::Link:
    case FileKind::Other:
      break;
    }
    std::string what = describe_path_kind(input);
    if (what == "does not exist") {
      return std::unexpected(
          DiscoveryError{DiscoveryError::PathFailed{input, "path does not exist"}});
    }
    if (!what.starts_with("is ")) {
      // It could not be looked at ("cannot be accessed: Permission denied").
      return std::unexpected(DiscoveryError{DiscoveryError::PathFailed{input, std::move(what)}});
    }
    return std::unexpected(
        DiscoveryError{DiscoveryError::NotFileOrDirectory{input, std::move(what)}});
  }
  if (!leftovers.empty()) {
    std::sort(leftovers.begin(), leftovers.end());
    leftovers.erase(std::unique(leftovers.begin(), leftovers.end()), leftovers.end());
    found.leftover_warning = fmt::format(
        "skipped {} temporary file(s) left by an interrupted rewrite (remove them once no "
        "orvex run is active): {}",
        leftovers.size(), fmt::join(leftovers, ", "));
  }
  std::sort(found.r_files.begin(), found.r_files.end());
  std::sort(found.description_files.begin(), found.description_files.end());
  return found;
}

std::expected<DiscoveredFiles, DiscoveryError> discover_r_files(std::span<const Path> inputs,
                                                                const DiscoverySettings &settings) {
  return discover_files(inputs, settings, false);
}

} // namespace orvex::file_discovery
