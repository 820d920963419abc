// The workspace as the database owner keeps it in step with the client: roots
// added and removed, files created, changed, deleted and renamed on disk,
// package files that changed. Disk reads stay under the workspace roots,
// and a path the editor has open keeps the editor's text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvex-base/file_io.hpp"
#include "orvex-base/path.hpp"
#include "src/incremental/database.hpp"
#include "src/lsp/state/documents.hpp"

namespace orvex::lsp::owner {

struct OwnerState;

/// The most R files one root brings into the workspace; the rest of a
/// larger root is left out, and the user is told once.
inline constexpr std::size_t kMaxRootFiles = 20'000;
/// How many files of a root being added are read and applied at once.
inline constexpr std::size_t kRootChunkFiles = 200;

/// Files of a root being added, read off the database owner.
struct RootChunk {
  Path root;
  /// The load this chunk belongs to: a root removed and added again starts
  /// a new one, and chunks of the old load are dropped.
  std::uint64_t load = 0;
  std::vector<std::pair<Path, FileContents>> files;
  /// The last chunk of the root.
  bool last = false;
  /// The root had more R files than `kMaxRootFiles`.
  bool truncated = false;
};

/// Whether a path is a workspace file: discovery under the deepest root
/// that holds it reports it (a file the root's configuration excludes is
/// not one). Each root is discovered at most once, when first asked.
class WorkspaceFileFilter {
public:
  WorkspaceFileFilter(incremental::IncrementalDb &db, std::span<const Path> roots);

  bool contains(const Path &path);
  /// Whether some root holds `path` (in whole components), discovered or not.
  [[nodiscard]] bool under_a_root(const Path &path) const;

private:
  const Path *deepest_root(const Path &normal) const;

  incremental::IncrementalDb &db_;
  std::vector<Path> roots_;
  std::unordered_map<Path, std::unordered_set<Path>> discovered_;
};

/// The R files discovery reports under `root`, each under it, at most
/// `kMaxRootFiles`; `truncated` tells whether some were left out.
std::vector<Path> discover_root_files(const Path &root, bool &truncated);

/// Makes the workspace roots exactly `roots`: a new root's files are read
/// off the database owner and arrive as `RootChunk`s; the members that only a
/// removed root held (and no editor has open) leave the workspace.
void set_workspace_roots(OwnerState &state, std::vector<Path> roots);

/// Applies one chunk of a root being added (or keeps it until the running
/// analysis is done).
void take_root_chunk(OwnerState &state, RootChunk chunk);

/// Applies the chunks kept while an analysis ran.
void apply_held_root_chunks(OwnerState &state);

/// Files created, deleted, changed on disk and package files changed.
void apply_file_changes(OwnerState &state, const state::WatchedFilesChanged &changes);

/// Files and directories renamed or moved; roots move with them.
void apply_renames(OwnerState &state, const state::FilesRenamed &renamed);

/// The one way the database owner reads a file of the workspace from disk:
/// only when the file, links resolved, lies under a workspace root or in
/// the package that encloses `path`, and then with the guards of
/// `ide::read_source_file` (a regular file, never a FIFO, device or socket,
/// within the parser's size limit, UTF-8). A refusal is logged. The
/// identity of the file read is in the result, for `remember_disk_state`.
std::optional<FileContents> read_workspace_file(OwnerState &state, const Path &path);
/// `read_workspace_file` under `roots` in place of the workspace's own (the
/// roots a rename is about to set).
std::optional<FileContents> read_workspace_file(OwnerState &state, const Path &path,
                                                std::span<const Path> roots);

/// Keeps `identity` as what the text of `file` in the database was read
/// from, so that `check_closed_files` can tell whether the disk moved on.
void remember_disk_state(OwnerState &state, incremental::SourceFile file,
                         const FileIdentity &identity);

/// Brings every workspace member the editor does not have open in line
/// with the disk: a file whose identity (device, inode, size, times; its
/// bytes when the times cannot tell) differs from the one its text was read
/// from is read again, and one that is gone or can no longer be read leaves
/// the members. Runs before every answer or edit that reads closed files,
/// so none is computed on text the disk no longer holds; costs one `stat`
/// per member when nothing changed.
void check_closed_files(OwnerState &state);

/// The package files of every package root (DESCRIPTION, NAMESPACE,
/// `man/roxygen/meta.R`) that changed since they were last seen, applied
/// as the client's events of them would be: a client that reports no
/// change, or a change it missed, leaves no package judged by its old
/// files. Part of `check_closed_files`; one `stat` per file.
void check_package_files(OwnerState &state);

} // namespace orvex::lsp::owner
