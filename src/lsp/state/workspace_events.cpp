// The workspace notifications: files the client's watchers saw change,
// files the editor renamed, and workspace folders added and removed. They
// keep the configuration cache and the database owner's picture of the
// workspace in step with the disk; none is answered.
#include <algorithm>

#include "orvex-base/file_system.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/workspace.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

namespace {

// Each handler decodes its params and returns without effect when that fails, then folds the whole
// notification into at most one message for the database owner. Watched-file events are sorted by
// file name into R sources, special package files and configuration; the last does not go to the
// owner but clears the configuration cache and refreshes diagnostics. Renames become pairs of
// paths, and folder changes edit `state.roots`, which is then sent whole. URIs that give no file
// path are passed over.
enum class FileChangeType : std::int32_t { Created = 1, Changed = 2, Deleted = 3 };

// Whether the path ends with the components of `tail`.
bool ends_with_components(const Path &path, std::initializer_list<std::string_view> tail) {
  // Whole components are compared, so `xman/roxygen/meta.R` does not match `man/roxygen/meta.R`.
  // The size check must come first: without it the subtraction below could step before the first
  // component.
  const std::vector<std::string_view> components = path.components();
  if (components.size() < tail.size()) {
    return false;
  }
  return std::equal(tail.begin(), tail.end(), components.end() - static_cast<long>(tail.size()));
}

// The size test asks for a character before the dot: `a.R` passes, while a file named just `.R`
// does not.
bool is_r_file(const Path &path) {
  const std::string_view name = path.file_name();
  return name.size() > 2 && name[name.size() - 2] == '.' &&
         (name.back() == 'R' || name.back() == 'r');
}

// The path as the file system resolves it (one `realpath`); as given when
// that fails.
Path canonical_or_given(const Path &path) { return canonical_path(path).value_or(path); }

// Whether `path` is one of the files of a cached configuration's `extend`
// chain.
bool in_an_extend_chain(const ServerState &state, const Path &path) {
  // A deleted file no longer resolves, so it is compared as given and matches only if the chain
  // holds that same spelling.
  const Path canonical = canonical_or_given(path);
  return std::ranges::any_of(state.config_cache, [&](const auto &entry) {
    return std::ranges::find(entry.second->extend_chain, canonical) !=
           entry.second->extend_chain.end();
  });
}

// Sends the whole list of roots to the database owner.
void send_roots(ServerState &state) { send_to_owner(state, WorkspaceRoots{state.roots}); }

} // namespace

void did_change_watched_files(ServerState &state, Json params) {
  auto decoded = protocol::decode<protocol::DidChangeWatchedFilesParams>(std::move(params));
  if (!decoded) {
    return;
  }
  apply_file_events(state, decoded->changes);
}

void apply_file_events(ServerState &state, const std::vector<protocol::FileEvent> &events) {
  WatchedFilesChanged changes;
  bool configuration_changed = false;
  std::vector<Path> paths;
  for (const protocol::FileEvent &event : events) {
    std::optional<Path> path = protocol::file_uri_to_path(event.uri);
    if (!path) {
      continue;
    }
    // Copied here because the branches below move `path` away, and the `extend` check after the
    // loop needs the path of every event, whatever the file is called.
    paths.push_back(*path);
    const bool open = state.documents.contains(std::string_view(event.uri.text()));
    const auto type = static_cast<FileChangeType>(event.type);
    const std::string_view name = path->file_name();
    if (name == "DESCRIPTION") {
      // Only a change to an open DESCRIPTION is dropped; its creation or deletion is still
      // reported. NAMESPACE and `meta.R` are reported even when open.
      if (!(type == FileChangeType::Changed && open)) {
        changes.special.push_back({std::move(*path), SpecialFileKind::PackageDescription});
      }
    } else if (name == "orvex.toml") {
      configuration_changed = true;
    } else if (name == "NAMESPACE") {
      // Must be tested before `is_r_file`, which also accepts `meta.R` and would file it as an
      // ordinary source.
      changes.special.push_back({std::move(*path), SpecialFileKind::PackageNamespace});
    } else if (ends_with_components(*path, {"man", "roxygen", "meta.R"})) {
      changes.special.push_back({std::move(*path), SpecialFileKind::RoxygenMeta});
    } else if (is_r_file(*path)) {
      // A type outside 1 to 3 matches no case, so the event adds nothing to the lists.
      switch (type) {
      case FileChangeType::Created:
        changes.created.push_back(std::move(*path));
        break;
      case FileChangeType::Changed:
        if (!open) {
          changes.changed.push_back(std::move(*path));
        }
        break;
      case FileChangeType::Deleted:
        changes.deleted.push_back(std::move(*path));
        break;
      }
    }
  }
  // Runs before the cache is cleared, since the chains are read from it. When an `orvex.toml` has
  // already settled the answer, the path resolution is saved.
  if (!configuration_changed) {
    configuration_changed = std::ranges::any_of(
        paths, [&](const Path &path) { return in_an_extend_chain(state, path); });
  }
  if (configuration_changed) {
    clear_config_cache(state);
    refresh_diagnostics(state);
  }
  if (!changes.created.empty() || !changes.deleted.empty() || !changes.changed.empty() ||
      !changes.special.empty()) {
    send_to_owner(state, std::move(changes));
  }
}

std::vector<std::pair<Path, Path>>
collect_renamed_paths(const std::vector<protocol::FileRename> &files) {
  // A rename is kept only when both URIs give a path; the pairs stay in the order received.
  std::vector<std::pair<Path, Path>> pairs;
  for (const protocol::FileRename &rename : files) {
    const auto old_uri = protocol::Uri::parse(rename.old_uri);
    std::optional<Path> old_path = old_uri ? protocol::file_uri_to_path(*old_uri) : std::nullopt;
    if (!old_path) {
      continue;
    }
    const auto new_uri = protocol::Uri::parse(rename.new_uri);
    std::optional<Path> new_path = new_uri ? protocol::file_uri_to_path(*new_uri) : std::nullopt;
    if (new_path) {
      pairs.emplace_back(std::move(*old_path), std::move(*new_path));
    }
  }
  return pairs;
}

void did_rename_files(ServerState &state, Json params) {
  auto decoded = protocol::decode<protocol::DidRenameFilesParams>(std::move(params));
  if (!decoded) {
    return;
  }
  std::vector<std::pair<Path, Path>> pairs = collect_renamed_paths(decoded->files);
  if (!pairs.empty()) {
    send_to_owner(state, FilesRenamed{std::move(pairs)});
  }
}

void did_change_workspace_folders(ServerState &state, Json params) {
  auto decoded = protocol::decode<protocol::DidChangeWorkspaceFoldersParams>(std::move(params));
  if (!decoded) {
    return;
  }
  bool changed = false;
  // Removals go first, so a folder named in both lists ends up as a root, moved to the end.
  for (const protocol::WorkspaceFolder &folder : decoded->event.removed) {
    if (std::optional<Path> path = protocol::file_uri_to_path(folder.uri)) {
      changed |= std::erase(state.roots, *path) > 0;
    }
  }
  for (const protocol::WorkspaceFolder &folder : decoded->event.added) {
    std::optional<Path> path = protocol::file_uri_to_path(folder.uri);
    // The search sees roots added earlier in this loop, so a folder listed twice is added once.
    if (path && std::ranges::find(state.roots, *path) == state.roots.end()) {
      state.roots.push_back(std::move(*path));
      changed = true;
    }
  }
  if (changed) {
    send_roots(state);
  }
}

// Unlike added folders, which are matched exactly, a directory under an existing root is not
// added: with `/work` held, `/work/pkg` changes nothing. The reverse is not merged: adding `/work`
// after `/work/pkg` keeps both.
void add_package_root(ServerState &state, const Path &directory) {
  const bool held = std::ranges::any_of(
      state.roots, [&](const Path &root) { return directory.starts_with(root); });
  if (!held) {
    state.roots.push_back(directory);
    send_roots(state);
  }
}

} // namespace orvex::lsp::state
