#include "src/lsp/owner/workspace_changes.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <map>

#include "orvex-base/file_system.hpp"
#include "orvex-base/log.hpp"
#include "src/ide/loader.hpp"
#include "src/lsp/owner/owner.hpp"
#include "src/project/package_graph.hpp"

namespace orvex::lsp::owner {

namespace {

std::vector<incremental::SourceFile> current_members(incremental::IncrementalDb &db) {
  if (const std::vector<incremental::SourceFile> *members = db.workspace_members()) {
    return *members;
  }
  return {};
}

std::vector<Path> current_roots(incremental::IncrementalDb &db) {
  if (const std::vector<Path> *roots = db.workspace_roots()) {
    return *roots;
  }
  return {};
}

bool contains_file(const std::vector<incremental::SourceFile> &members,
                   incremental::SourceFile file) {
  return std::ranges::find(members, file) != members.end();
}

// The file of `path` with the text on disk, unless the editor has the path
// open: then its text stays the editor's. None when the file is neither
// open nor readable.
std::optional<incremental::SourceFile> load_from_disk(OwnerState &state, const Path &path,
                                                      std::optional<FileContents> contents,
                                                      const std::vector<Path> *roots = nullptr) {
  if (state.documents.open_paths.contains(state.db.normalize_path(path))) {
    return state.db.source_file_for_path(path);
  }
  // Bytes read off this thread may be older than a check made since: they
  // count only while the file's metadata is still that of their read (a
  // change its times cannot show is for the checks of closed files, which
  // compare the bytes of a recent file).
  if (contents && !file_has_identity(path, contents->identity, false)) {
    contents.reset();
  }
  if (!contents) {
    contents = roots != nullptr ? read_workspace_file(state, path, *roots)
                                : read_workspace_file(state, path);
  }
  if (!contents) {
    return std::nullopt;
  }
  const incremental::SourceFile file = state.loader.load_text(path, std::move(contents->bytes));
  remember_disk_state(state, file, contents->identity);
  return file;
}

// Whether `root` is one of `roots`, component by component.
bool holds_root(const std::vector<Path> &roots, const Path &root) {
  return std::ranges::find(roots, root) != roots.end();
}

// The deepest pair whose old path holds `normal` (on equal depth the later
// one), and the new path `normal` moves to with it.
std::optional<std::pair<std::size_t, Path>>
moved_path(const std::vector<std::pair<Path, Path>> &pairs, const Path &normal) {
  std::optional<std::size_t> chosen;
  std::size_t depth = 0;
  for (std::size_t index = 0; index < pairs.size(); ++index) {
    const Path &old_path = pairs[index].first;
    if (!normal.starts_with(old_path)) {
      continue;
    }
    const std::size_t components = old_path.components().size();
    if (!chosen || components >= depth) {
      chosen = index;
      depth = components;
    }
  }
  if (!chosen) {
    return std::nullopt;
  }
  const auto &[old_path, new_path] = pairs[*chosen];
  Path moved = new_path;
  const auto all = normal.components();
  for (std::size_t index = old_path.components().size(); index < all.size(); ++index) {
    moved = moved.join(Path(all[index]));
  }
  return std::pair(*chosen, std::move(moved));
}

// The package files of `root` whose changes the client's watchers report,
// with the kind of each.
std::array<state::SpecialFileChange, 3> package_files_of(const Path &root) {
  return {{{root.join(Path("DESCRIPTION")), state::SpecialFileKind::PackageDescription},
           {root.join(Path("NAMESPACE")), state::SpecialFileKind::PackageNamespace},
           {root.join(Path("man")).join(Path("roxygen")).join(Path("meta.R")),
            state::SpecialFileKind::RoxygenMeta}}};
}

} // namespace

WorkspaceFileFilter::WorkspaceFileFilter(incremental::IncrementalDb &db,
                                         std::span<const Path> roots)
    : db_(db) {
  for (const Path &root : roots) {
    roots_.push_back(db_.normalize_path(root));
  }
}

const Path *WorkspaceFileFilter::deepest_root(const Path &normal) const {
  const Path *best = nullptr;
  for (const Path &root : roots_) {
    if (normal.starts_with(root) &&
        (best == nullptr || root.components().size() >= best->components().size())) {
      best = &root;
    }
  }
  return best;
}

bool WorkspaceFileFilter::under_a_root(const Path &path) const {
  return deepest_root(db_.normalize_path(path)) != nullptr;
}

bool WorkspaceFileFilter::contains(const Path &path) {
  const Path normal = db_.normalize_path(path);
  const Path *root = deepest_root(normal);
  if (root == nullptr) {
    return false;
  }
  auto found = discovered_.find(*root);
  if (found == discovered_.end()) {
    bool truncated = false;
    std::unordered_set<Path> files;
    for (const Path &file : discover_root_files(*root, truncated)) {
      files.insert(db_.normalize_path(file));
    }
    found = discovered_.emplace(*root, std::move(files)).first;
  }
  return found->second.contains(normal);
}

std::vector<Path> discover_root_files(const Path &root, bool &truncated) {
  const std::span<const Path> paths(&root, 1);
  std::vector<Path> found =
      ide::discover_workspace_files(paths, ide::discover_config_for_path(root));
  // Package siblings and `Collate` entries may name files elsewhere: only
  // what lies under the root is the root's.
  const Path normal_root = ide::normalize_path(root);
  std::erase_if(
      found, [&](const Path &path) { return !ide::normalize_path(path).starts_with(normal_root); });
  truncated = found.size() > kMaxRootFiles;
  if (truncated) {
    found.resize(kMaxRootFiles);
  }
  return found;
}

void set_workspace_roots(OwnerState &state, std::vector<Path> roots) {
  const std::vector<Path> before = current_roots(state.db);
  // The same root given twice counts once.
  std::vector<Path> unique;
  for (Path &root : roots) {
    if (!holds_root(unique, root)) {
      unique.push_back(std::move(root));
    }
  }
  roots = std::move(unique);

  // Members only removed roots held leave, unless the editor has them open
  // or they lie in a package that an open document or a remaining root
  // holds.
  std::vector<incremental::SourceFile> members = current_members(state.db);
  std::vector<Path> removed;
  for (const Path &root : before) {
    if (!holds_root(roots, root)) {
      removed.push_back(state.db.normalize_path(root));
      state.roots.root_loads.erase(root);
      state.roots.root_files_loaded.erase(root);
      state.roots.root_loads_written.erase(root);
    }
  }
  bool members_changed = false;
  if (!removed.empty()) {
    std::vector<Path> kept;
    for (const Path &root : roots) {
      kept.push_back(state.db.normalize_path(root));
    }
    const auto held_by = [](const std::vector<Path> &list, const Path &normal) {
      return std::ranges::any_of(list, [&](const Path &root) { return normal.starts_with(root); });
    };
    const std::size_t count = members.size();
    std::erase_if(members, [&](incremental::SourceFile file) {
      const std::optional<Path> &path = state.db.source_path(file);
      if (!path) {
        return false;
      }
      const Path normal = state.db.normalize_path(*path);
      return held_by(removed, normal) && !held_by(kept, normal) &&
             !state.documents.open_paths.contains(normal);
    });
    members_changed = members.size() != count;
  }
  if (members_changed || roots != before) {
    state.loader.set_workspace(std::move(members), roots);
  }
  if (members_changed) {
    post_refresh(state);
  }

  // New roots are read off this thread, in chunks.
  for (const Path &root : roots) {
    if (holds_root(before, root) || state.roots.root_loads.contains(root)) {
      continue;
    }
    const std::uint64_t load = ++state.roots.next_root_load;
    state.roots.root_loads.emplace(root, load);
    (void)state.roots.roots_pool.sender().send(
        task_pool::PoolJob([root, load, chunks = state.roots.root_chunks_tx]() {
          bool truncated = false;
          const std::vector<Path> files = discover_root_files(root, truncated);
          RootChunk chunk{root, load, {}, false, truncated};
          for (std::size_t index = 0; index < files.size(); ++index) {
            // Discovery yields no links and only what lies under the root;
            // the reader still refuses what is no regular file.
            if (Result<FileContents> contents = ide::read_source_file(files[index])) {
              chunk.files.emplace_back(files[index], std::move(*contents));
            }
            if (chunk.files.size() == kRootChunkFiles && index + 1 < files.size()) {
              if (chunks.send(std::move(chunk))) {
                return; // the database owner has ended
              }
              chunk = RootChunk{root, load, {}, false, truncated};
            }
          }
          chunk.last = true;
          (void)chunks.send(std::move(chunk));
        }));
  }
}

void take_root_chunk(OwnerState &state, RootChunk chunk) {
  if (state.documents.current_analysis) {
    // Writes would cancel the running analysis: the chunk waits for it.
    state.roots.held_root_chunks.push_back(std::move(chunk));
    return;
  }
  const auto load = state.roots.root_loads.find(chunk.root);
  if (load == state.roots.root_loads.end() || load->second != chunk.load) {
    return; // the root was removed (and maybe added again) since
  }
  // Each chunk registers its files; they join the members once, with the
  // last chunk, so that the analyses meanwhile see a workspace that does
  // not grow under them (every change of the members is work for each).
  std::vector<incremental::SourceFile> &loaded = state.roots.root_files_loaded[chunk.root];
  const incremental::Revision revision = state.db.revision();
  for (auto &[path, contents] : chunk.files) {
    if (const auto file = load_from_disk(state, path, std::move(contents))) {
      loaded.push_back(*file);
    }
  }
  if (state.db.revision() != revision) {
    state.roots.root_loads_written.insert(chunk.root);
  }
  if (!chunk.last) {
    return;
  }
  std::vector<incremental::SourceFile> members = current_members(state.db);
  const std::size_t before = members.size();
  const std::unordered_set<incremental::SourceFile> present(members.begin(), members.end());
  for (const incremental::SourceFile file : loaded) {
    if (!present.contains(file)) {
      members.push_back(file);
    }
  }
  state.roots.root_files_loaded.erase(chunk.root);
  state.roots.root_loads.erase(load);
  // A root whose files were all in the database already, with these texts
  // (the package of a document opened before its root was read, as in an
  // editor started on one of its files), changes no finding: the documents
  // are not linted again, so the first edit does not wait behind that lint.
  bool changed = state.roots.root_loads_written.erase(chunk.root) > 0;
  if (members.size() != before) {
    state.loader.set_workspace(std::move(members), current_roots(state.db));
    changed = true;
  }
  if (chunk.truncated) {
    (void)state.events.send(state::UserWarning{"the workspace folder " + chunk.root.str() +
                                               " holds more than " + std::to_string(kMaxRootFiles) +
                                               " R files; the others are not analysed"});
  }
  if (changed) {
    post_refresh(state);
  }
}

void apply_held_root_chunks(OwnerState &state) {
  std::vector<RootChunk> held = std::move(state.roots.held_root_chunks);
  state.roots.held_root_chunks.clear();
  for (RootChunk &chunk : held) {
    take_root_chunk(state, std::move(chunk));
  }
}

void apply_file_changes(OwnerState &state, const state::WatchedFilesChanged &changes) {
  bool changed = false;
  bool rescan = false;
  const std::vector<Path> roots = current_roots(state.db);
  WorkspaceFileFilter filter(state.db, roots);
  std::vector<incremental::SourceFile> members = current_members(state.db);

  // Changed files count for members and for paths under a root; nothing
  // else is read.
  for (const Path &path : changes.changed) {
    const std::optional<incremental::SourceFile> known = state.db.source_file_for_path(path);
    const bool member = known && contains_file(members, *known);
    if (!member && !filter.under_a_root(path)) {
      continue;
    }
    if (load_from_disk(state, path, std::nullopt)) {
      changed = true;
    }
  }

  if ((!changes.created.empty() || !changes.deleted.empty()) &&
      state.db.workspace_members() != nullptr) {
    bool members_changed = false;
    for (const Path &path : changes.deleted) {
      if (const auto file = state.db.source_file_for_path(path)) {
        if (state.documents.open_paths.contains(state.db.normalize_path(path))) {
          continue; // the editor still has it
        }
        members_changed |= std::erase(members, *file) > 0;
      }
    }
    for (const Path &path : changes.created) {
      if (!filter.contains(path)) {
        continue;
      }
      if (const auto file = load_from_disk(state, path, std::nullopt)) {
        if (!contains_file(members, *file)) {
          members.push_back(*file);
          members_changed = true;
        }
      }
    }
    if (members_changed) {
      state.loader.set_workspace(members, roots);
      changed = true;
    }
  }

  bool roxygen = false;
  for (const state::SpecialFileChange &special : changes.special) {
    // What is read now is what the checks of closed files compare with.
    state.disk.package_files.insert_or_assign(state.db.normalize_path(special.path),
                                              config::stamp_of(special.path));
    const std::optional<Path> directory =
        special.kind == state::SpecialFileKind::RoxygenMeta
            ? special.path.parent()
                  .and_then([](const Path &p) { return p.parent(); })
                  .and_then([](const Path &p) { return p.parent(); })
            : special.path.parent();
    if (!directory) {
      continue;
    }
    switch (special.kind) {
    case state::SpecialFileKind::PackageDescription: {
      roxygen = true;
      if (state.documents.open_paths.contains(state.db.normalize_path(special.path))) {
        break; // the editor's text is the input
      }
      std::optional<FileContents> text = read_workspace_file(state, special.path);
      if (text && state.db.description_file_for_root(*directory)) {
        changed |=
            state.db
                .register_description_file(*directory, SharedText::adopt(std::move(text->bytes)))
                .second;
      } else {
        rescan = true;
      }
      break;
    }
    case state::SpecialFileKind::PackageNamespace: {
      std::optional<FileContents> text = read_workspace_file(state, special.path);
      if (text && text->bytes.size() > project::kMaxNamespaceBytes) {
        text.reset(); // as the loader reads a NAMESPACE
      }
      changed |= state.db.set_namespace_text(
          *directory, text ? std::optional<SharedText>(SharedText::adopt(std::move(text->bytes)))
                           : std::nullopt);
      break;
    }
    case state::SpecialFileKind::RoxygenMeta:
      roxygen = true;
      break;
    }
  }
  if (rescan) {
    // A package appeared or went: its texts and roots are loaded again.
    state.loader.set_workspace(current_members(state.db), current_roots(state.db));
    changed = true;
  }
  if (roxygen) {
    // The roxygen-markdown flag of every member is read again.
    state.loader.forget_markdown();
    for (const incremental::SourceFile file : current_members(state.db)) {
      const std::optional<Path> &path = state.db.source_path(file);
      if (path) {
        const SharedText text = state.db.source_text(file);
        const bool before = state.db.source_roxygen_markdown(file);
        (void)state.loader.load_text(*path, text);
        changed |= state.db.source_roxygen_markdown(file) != before;
      }
    }
  }
  if (changed) {
    post_refresh(state);
  }
}

void apply_renames(OwnerState &state, const state::FilesRenamed &renamed) {
  if (state.db.workspace_members() == nullptr) {
    return;
  }
  std::vector<incremental::SourceFile> members = current_members(state.db);
  const std::vector<Path> roots = current_roots(state.db);
  std::vector<std::pair<Path, Path>> pairs;
  for (const auto &[old_path, new_path] : renamed.pairs) {
    Path from = state.db.normalize_path(old_path);
    Path to = state.db.normalize_path(new_path);
    if (from != to) {
      pairs.emplace_back(std::move(from), std::move(to));
    }
  }
  std::vector<Path> new_roots;
  for (const Path &root : roots) {
    const auto moved = moved_path(pairs, state.db.normalize_path(root));
    new_roots.push_back(moved ? moved->second : root);
  }

  // Old path to new path, in path order; a pair no member used moves on
  // its own (a file not loaded, or a directory).
  std::map<Path, Path> moves;
  std::vector<bool> used(pairs.size(), false);
  for (const incremental::SourceFile file : members) {
    if (const std::optional<Path> &path = state.db.source_path(file)) {
      const Path normal = state.db.normalize_path(*path);
      if (const auto moved = moved_path(pairs, normal)) {
        moves.insert_or_assign(normal, moved->second);
        used[moved->first] = true;
      }
    }
  }
  for (std::size_t index = 0; index < pairs.size(); ++index) {
    if (!used[index]) {
      moves.emplace(pairs[index].first, pairs[index].second);
    }
  }

  WorkspaceFileFilter filter(state.db, new_roots);
  bool members_changed = false;
  for (const auto &[from, to] : moves) {
    if (const auto file = state.db.source_file_for_path(from)) {
      members_changed |= std::erase(members, *file) > 0;
    }
    // Read only under a root, and only what discovery reports there.
    if (!filter.contains(to)) {
      continue;
    }
    if (const auto file = load_from_disk(state, to, std::nullopt, &new_roots)) {
      if (!contains_file(members, *file)) {
        members.push_back(*file);
        members_changed = true;
      }
    }
  }
  if (members_changed || new_roots != roots) {
    state.loader.set_workspace(std::move(members), std::move(new_roots));
  }
  if (members_changed) {
    post_refresh(state);
  }
}

std::optional<FileContents> read_workspace_file(OwnerState &state, const Path &path) {
  const std::vector<Path> roots = current_roots(state.db);
  return read_workspace_file(state, path, roots);
}

std::optional<FileContents> read_workspace_file(OwnerState &state, const Path &path,
                                                std::span<const Path> roots) {
  // Links resolved, as the root's discovery sees the file: a link that
  // leads out of the workspace is not read, whatever it names.
  const Path normal = state.db.normalize_path(path);
  const auto holds = [&](const Path &directory) {
    return normal.starts_with(state.db.normalize_path(directory));
  };
  const std::optional<Path> package = ide::enclosing_package_root(path);
  if (std::ranges::none_of(roots, holds) && !(package && holds(*package))) {
    if (file_kind(path, false) == FileKind::Link) {
      ORVEX_WARN(kLogTarget, "not reading {}: it leads to {}, outside the workspace", path.str(),
                 normal.str());
    } else {
      ORVEX_DEBUG(kLogTarget, "not reading {}: it lies outside the workspace", path.str());
    }
    return std::nullopt;
  }
  Result<FileContents> contents = ide::read_source_file(normal);
  if (!contents) {
    if (file_kind(normal, false) == FileKind::Missing) {
      ORVEX_DEBUG(kLogTarget, "not reading {}", contents.error().to_string());
    } else {
      ORVEX_WARN(kLogTarget, "not reading {}", contents.error().to_string());
    }
    return std::nullopt;
  }
  return std::move(*contents);
}

void remember_disk_state(OwnerState &state, incremental::SourceFile file,
                         const FileIdentity &identity) {
  state.disk.identities.insert_or_assign(file, identity);
}

void check_closed_files(OwnerState &state) {
  const std::vector<incremental::SourceFile> *current = state.db.workspace_members();
  if (current == nullptr) {
    return;
  }
  std::vector<incremental::SourceFile> members = *current;
  bool members_changed = false;
  bool texts_changed = false;
  std::erase_if(members, [&](incremental::SourceFile file) {
    const std::optional<Path> &stored = state.db.source_path(file);
    if (!stored) {
      return false;
    }
    const Path path = *stored;
    const auto known = state.disk.identities.find(file);
    if (known != state.disk.identities.end() && file_has_identity(path, known->second)) {
      // The bytes of a recent file were compared: once its time is 2 s in
      // the past, a later write shows in the times, and its bytes need not
      // be read at every check.
      if (known->second.modified_recently &&
          known->second.modified_seconds + 2 <= static_cast<std::int64_t>(std::time(nullptr))) {
        known->second.modified_recently = false;
      }
      return false;
    }
    // A text the editor owns, or one read before identities were kept.
    if (state.documents.open_paths.contains(state.db.normalize_path(path))) {
      state.disk.identities.erase(file);
      return false;
    }
    std::optional<FileContents> contents = read_workspace_file(state, path);
    if (!contents) {
      // Gone, or no longer a file the workspace may read.
      state.disk.identities.erase(file);
      members_changed = true;
      return true;
    }
    const SharedText before = state.db.source_text(file);
    if (before.view() != contents->bytes) {
      (void)state.loader.load_text(path, std::move(contents->bytes));
      texts_changed = true;
    }
    remember_disk_state(state, file, contents->identity);
    return false;
  });
  if (members_changed) {
    state.loader.set_workspace(std::move(members), current_roots(state.db));
  }
  if (members_changed || texts_changed) {
    post_refresh(state);
  }
  check_package_files(state);
}

void check_package_files(OwnerState &state) {
  state::WatchedFilesChanged missed;
  for (const Path &root : state.db.package_roots()) {
    for (state::SpecialFileChange &file : package_files_of(root)) {
      config::ConfigFileStamp now = config::stamp_of(file.path);
      // The first look only records: the loader has just read the file.
      const auto [known, first] =
          state.disk.package_files.try_emplace(state.db.normalize_path(file.path), now);
      if (!first && known->second != now) {
        missed.special.push_back(std::move(file));
      }
    }
  }
  if (!missed.special.empty()) {
    apply_file_changes(state, missed);
  }
}

} // namespace orvex::lsp::owner
