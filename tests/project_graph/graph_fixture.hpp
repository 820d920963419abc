// Small workspaces for the project-graph tests: R files registered in a
// database, either written to a temporary directory (packages need their
// DESCRIPTION and R/ on disk, which the loader reads) or under paths that do
// not exist, where the disk plays no part and no file belongs to a package.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <cstdlib>

#include "orvex-base/file_system.hpp"
#include "src/ide/loader.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/engine/query.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_queries.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::project_graph::testing {

using incremental::IncrementalDatabase;
using incremental::QueryRun;
using incremental::SourceFile;
/// The file-level query kinds, beside this layer's `QueryKind`.
using FileQuery = incremental::QueryKind;

using TempDir = orvex::testing::PathTempDir;

/// A database over the files of one workspace, each known by its path
/// relative to the workspace directory.
class Workspace {
public:
  /// On disk in a temporary directory.
  Workspace() : dir_(std::make_unique<TempDir>()), root_(dir_->path()) {}
  /// Under `root`, which does not exist: nothing is written.
  explicit Workspace(Path root) : root_(std::move(root)) {}
  /// A second database on the directory of `other`, which keeps writing
  /// it: the same paths and packages, nothing written from here.
  struct SameDirectory {};
  Workspace(SameDirectory, const Workspace &other) : root_(other.root_), rooted_(true) {}

  [[nodiscard]] Path path(const std::string &relative) const { return root_.join(Path(relative)); }
  /// Writes a file that is not an R member (DESCRIPTION, NAMESPACE, ...).
  void write(const std::string &relative, const std::string &text) const {
    if (dir_) {
      dir_->write(relative, text);
    }
  }
  /// Writes (on disk) and registers an R file; a member from the next
  /// `commit` on unless `member` is false.
  SourceFile file(const std::string &relative, const std::string &text, bool member = true) {
    write(relative, text);
    const SourceFile file = loader.load_text(path(relative), text);
    files_[relative] = file;
    if (member) {
      members_.insert(relative);
    }
    return file;
  }
  /// Leaves the file out of the members from the next `commit` on; it
  /// stays registered.
  void remove(const std::string &relative) { members_.erase(relative); }
  /// A package at `relative` with a DESCRIPTION of `description`.
  void package(const std::string &relative,
               const std::string &description = "Package: pkg\nVersion: 1.0\n") const {
    const std::string prefix = relative.empty() ? "" : relative + "/";
    write(prefix + "DESCRIPTION", description);
    if (dir_) {
      std::filesystem::create_directories(path(prefix + "R").fs());
    }
  }
  /// Sets the workspace's members (and root) in the database.
  void commit() {
    std::vector<SourceFile> members;
    for (const std::string &relative : members_) {
      members.push_back(files_.at(relative));
    }
    loader.set_workspace(std::move(members),
                         dir_ || rooted_ ? std::vector<Path>{root_} : std::vector<Path>{});
  }
  [[nodiscard]] SourceFile operator[](const std::string &relative) const {
    return files_.at(relative);
  }

  IncrementalDatabase db{&ide::normalize_path};
  ide::Loader loader{db};

private:
  std::unique_ptr<TempDir> dir_;
  Path root_;
  bool rooted_ = false;
  std::map<std::string, SourceFile> files_;
  std::set<std::string> members_;
};

/// The root that every disk-free workspace lives under.
inline const Path kNowhere("/nonexistent-orvex/w");

/// The runs of the query log of kind `kind` (a `QueryKind` or a
/// `FileQuery`).
template <class Kind> std::vector<QueryRun> runs_of(const std::vector<QueryRun> &log, Kind kind) {
  const incremental::IngredientId query = query_id(kind);
  std::vector<QueryRun> runs;
  for (const QueryRun &run : log) {
    if (run.query == query) {
      runs.push_back(run);
    }
  }
  return runs;
}

/// The files that the runs of kind `kind`, a query keyed by file, ran on,
/// in log order.
template <class Kind>
std::vector<SourceFile> files_run(const std::vector<QueryRun> &log, Kind kind) {
  std::vector<SourceFile> files;
  for (const QueryRun &run : runs_of(log, kind)) {
    files.push_back(SourceFile::from_index(run.key));
  }
  return files;
}

} // namespace orvex::project_graph::testing
