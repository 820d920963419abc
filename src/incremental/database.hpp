// The incremental database: the inputs that describe the R files and
// packages of a run, on the query engine of `engine/`, and the shared
// registries beside it (source files by path, the parse cache and pending
// edits of incremental reparsing, DESCRIPTION files by package root).
//
// Every input is set with its text by the owner: the database never reads
// a file or asks the file system anything, so a text an editor holds stands
// in for the one on disk. The loader (`ide/loader`) reads the files of a
// run and sets them; package roots and the roxygen-markdown flags are its
// findings too. Paths are looked up in the form the owner's normaliser
// gives them (by default a lexical fold; the loader installs the one that
// asks the file system).
//
// The code is split by what it holds: `database.cpp` the handles, the
// engine's operations and the registries, `inputs.cpp` the input fields of
// files, the workspace and the library index, `package_inputs.cpp` the
// package inputs (NAMESPACE texts, `R/` listings, registered routines,
// package roots) and the package records derived from them.
//
// One thread owns an `IncrementalDatabase` and is its only writer. Other
// threads read through snapshots (`Snapshot`), which share everything with
// the database. A write first raises the pending-write signal, so that
// queries running on snapshots stop with `Cancelled`, and waits until every
// snapshot has been dropped. Every setter compares the new value with the
// stored one and writes only when they differ (the library index setters
// always write), so re-registering unchanged files cancels nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/parser/reparse.hpp"
#include "src/incremental/engine/database_handle.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/project/package_graph.hpp"
#include "src/rindex/installed_index.hpp"

namespace orvex::rindex {
// The downloaded remote export lists belong to the package index; the
// database only holds them.
class RemoteExports;
} // namespace orvex::rindex

namespace orvex::incremental {

using parser::reparse::TextChange;

/// An R file of the database: a dense serial in order of registration.
struct SourceFile {
  std::uint32_t id = 0;
  [[nodiscard]] std::uint32_t index() const noexcept { return id; }
  static SourceFile from_index(std::uint32_t index) noexcept { return SourceFile{index}; }
  friend auto operator<=>(const SourceFile &, const SourceFile &) = default;
};

/// A package's DESCRIPTION file of the database.
struct DescriptionFile {
  std::uint32_t id = 0;
  [[nodiscard]] std::uint32_t index() const noexcept { return id; }
  static DescriptionFile from_index(std::uint32_t index) noexcept { return DescriptionFile{index}; }
  friend auto operator<=>(const DescriptionFile &, const DescriptionFile &) = default;
};

/// The singleton inputs' handles: each exists at most once per database.
struct Workspace {
  friend bool operator==(Workspace, Workspace) = default;
};
struct LibraryIndex {
  friend bool operator==(LibraryIndex, LibraryIndex) = default;
};

/// What the parse cache keeps of a file's latest parse.
struct CachedParse {
  std::vector<cst::ParseError> diagnostics;
  SharedText text;
  std::shared_ptr<const cst::SyntaxTree> tree;
  bool roxygen_markdown = false;
  /// `ParsedDocument::serial` of the parse.
  std::uint64_t serial = 0;
  [[nodiscard]] cst::CstNode root() const noexcept { return tree->root(); }
};

using LibraryData = std::shared_ptr<const rindex::InstalledIndex>;
using RemoteData = std::shared_ptr<const rindex::RemoteExports>;

/// The fixed ids of the input fields, in declared order per input.
enum class InputField : IngredientId {
  SourceFilePath = 0,
  SourceFileText,
  SourceFileRoxygenMarkdown,
  DescriptionFileRoot,
  DescriptionFileText,
  DescriptionsFiles,
  WorkspaceMembers,
  WorkspaceRoots,
  PackageGraphPackages,
  LibraryIndexData,
  LibraryIndexRemote,
  PackageExternalReads,
  Count,
};
static_assert(static_cast<IngredientId>(InputField::Count) <= kFirstQueryIngredient);

struct DatabaseShared;

/// The normal form of a path for lookups by path; it must be safe to call
/// from any thread.
using PathNormalizer = Path (*)(const Path &);

/// Whether the files of a database are analysed again after they change:
/// those of an editor's session are, so what only an edit read again can
/// save is memoised; a command-line run analyses each file once, and keeps
/// no state for edits that never come. The same findings either way.
enum class Revisits : std::uint8_t { AfterEdits, None };

/// The lexical normal form: "." dropped, ".." taking off the name before it
/// (kept at the start of a relative path, dropped at the root). The empty
/// path stays empty. Asks nothing of the file system.
Path lexically_normal_path(const Path &path);

/// A handle on a database: the owner (`IncrementalDatabase`) or a snapshot.
/// Everything that reads the database takes one; query bodies read inputs
/// and other queries through it, and each read is recorded as a dependency
/// of the running query. A handle is used by one thread at a time.
class IncrementalDb : public DatabaseHandle {
public:
  ~IncrementalDb() override;

  // The shared registries of incremental reparsing.

  /// The file's latest parse, shared; none before its first parse.
  [[nodiscard]] std::shared_ptr<const CachedParse> cached_parse(SourceFile file) const;
  /// Replaces the file's cache entry, counting incremental parses.
  void store_parse(SourceFile file, CachedParse parse, bool produced_incrementally,
                   bool produced_by_edits);
  /// The same with an entry that may be shared with other files (that of
  /// an empty text).
  void store_parse(SourceFile file, std::shared_ptr<const CachedParse> entry,
                   bool produced_incrementally, bool produced_by_edits);
  /// Records the editor's edits since the file's previous parse; an empty
  /// list removes what was pending.
  void set_pending_edits(SourceFile file, std::vector<TextChange> edits);
  /// Removes and returns the file's pending edits.
  std::optional<std::vector<TextChange>> take_pending_edits(SourceFile file);

  [[nodiscard]] std::uint64_t reparse_count() const noexcept;
  [[nodiscard]] std::uint64_t edit_reparse_count() const noexcept;

  // Tracked reads of input fields.

  [[nodiscard]] const std::optional<Path> &source_path(SourceFile file);
  /// The file's path in the normal form of lookups by path (the owner's
  /// normaliser), found once when the file was registered: a read of the
  /// path, which asks nothing of the file system. None without a path.
  [[nodiscard]] const std::optional<Path> &source_normal_path(SourceFile file);
  [[nodiscard]] const SharedText &source_text(SourceFile file);
  [[nodiscard]] bool source_roxygen_markdown(SourceFile file);
  [[nodiscard]] const Path &description_root(DescriptionFile file);
  [[nodiscard]] const SharedText &description_text(DescriptionFile file);
  /// The `Descriptions` files; null before the singleton exists.
  [[nodiscard]] const std::vector<DescriptionFile> *descriptions_files();
  /// The `Workspace` members (sorted by id); null before it exists.
  [[nodiscard]] const std::vector<SourceFile> *workspace_members();
  /// The workspace roots in the caller's order; null before it exists.
  [[nodiscard]] const std::vector<Path> *workspace_roots();
  /// The `PackageGraph` records; null before it exists.
  [[nodiscard]] const std::vector<project::PackageRecord> *package_graph_packages();
  /// Per package root, the names its non-R files refer to (compiled code,
  /// RStudio addins), as the loader read them; null before it is set.
  [[nodiscard]] const std::vector<std::pair<Path, project::SortedNames>> *package_external_reads();
  /// The installed package index; none before the `LibraryIndex` exists.
  [[nodiscard]] std::optional<LibraryData> library_data();
  /// The remote export lists; none before the `LibraryIndex` exists.
  [[nodiscard]] std::optional<RemoteData> library_remote();

  // Lookups (any handle).

  /// The registered file of `path` (normalised first), or none.
  [[nodiscard]] std::optional<SourceFile> source_file_for_path(const Path &path) const;
  /// The file without a path whose text is `text`: the same shared text,
  /// else the same bytes; the first made when several are.
  [[nodiscard]] std::optional<SourceFile> pathless_source_file(const SharedText &text) const;
  /// The registered DESCRIPTION of the package root, or none.
  [[nodiscard]] std::optional<DescriptionFile> description_file_for_root(const Path &root) const;
  /// The normal form of a path for lookups by path: the owner's normaliser.
  [[nodiscard]] Path normalize_path(const Path &path) const;
  /// Whether the database's files are analysed again after edits.
  [[nodiscard]] Revisits revisits() const noexcept;

protected:
  IncrementalDb(std::shared_ptr<DatabaseShared> shared, bool snapshot);

  std::shared_ptr<DatabaseShared> shared_;

  friend class IncrementalDatabase;
  friend class Snapshot;
};

/// A second handle on a database, for reading on another thread. Cheap: it
/// copies reference-counted handles and makes fresh local state. Dropping
/// it lets a waiting write go on.
class Snapshot final : public IncrementalDb {
public:
  /// Another snapshot of the same database.
  [[nodiscard]] std::unique_ptr<Snapshot> snapshot() const;

private:
  explicit Snapshot(std::shared_ptr<DatabaseShared> shared);
  friend class IncrementalDatabase;
};

/// The database and its owner's handle: the only one that writes.
class IncrementalDatabase final : public IncrementalDb {
public:
  /// A database that looks paths up in the form `normalizer` gives them,
  /// and whose files are analysed again after edits as `revisits` says.
  explicit IncrementalDatabase(PathNormalizer normalizer = lexically_normal_path,
                               Revisits revisits = Revisits::AfterEdits);
  ~IncrementalDatabase() override;

  [[nodiscard]] std::unique_ptr<Snapshot> snapshot() const;

  // Source files.

  /// The file registered under `path` (normalised), created when missing
  /// (roxygen markdown off); its text is set when it differs from the
  /// stored one.
  SourceFile upsert_source_file(const Path &path, SharedText text);
  SourceFile upsert_source_file(const Path &path, std::string text) {
    return upsert_source_file(path, SharedText::adopt(std::move(text)));
  }
  /// `upsert_source_file` with the file's roxygen-markdown flag, which a new
  /// file gets without a write.
  SourceFile upsert_source_file(const Path &path, SharedText text, bool roxygen_markdown);
  /// `upsert_source_file` with the normal form of `path` found by the
  /// caller (`key` must be what the normaliser gives for `path`): a loader
  /// that registers many files normalises their paths in parallel first.
  SourceFile upsert_normalized_source_file(const Path &path, const Path &key, SharedText text,
                                           bool roxygen_markdown);
  /// A file without a path, for a text linted on its own: not entered in
  /// the registry, roxygen markdown off.
  SourceFile create_pathless_source_file(SharedText text);
  /// Sets the file's text (an editor's, say); whether it changed.
  bool set_source_text(SourceFile file, SharedText text);
  /// Sets the file's roxygen-markdown flag; whether it changed.
  bool set_roxygen_markdown(SourceFile file, bool flag);

  // The workspace.

  /// Sets the workspace's members (sorted by id, duplicates dropped) and
  /// roots. The packages are a separate input (`set_package_roots`).
  Workspace set_workspace(std::vector<SourceFile> members, std::vector<Path> roots);

  // Packages: the DESCRIPTION, NAMESPACE and `R/` listing of each package
  // root, and the package records derived from them.

  /// The DESCRIPTION of `root` with `text`, and whether it was created or
  /// its text changed. The records of the package roots follow a change.
  std::pair<DescriptionFile, bool> register_description_file(const Path &root, SharedText text);
  /// Sets the NAMESPACE text of the package at `root` (none: no readable
  /// NAMESPACE); whether it changed.
  bool set_namespace_text(const Path &root, std::optional<SharedText> text);
  /// Sets the R source names listed in `root`/R; whether they changed.
  bool set_r_directory_files(const Path &root, project::SortedNames names);
  /// Sets the routines the C sources of the package at `root` register in
  /// their method tables; whether they changed.
  bool set_registered_routines(const Path &root, project::SortedNames routines);
  /// Sets the names of the objects in `root`/R/sysdata.rda; whether they
  /// changed.
  bool set_internal_data(const Path &root, project::SortedNames names);
  /// Sets the package roots of the workspace (sorted, each once, by the
  /// callee): the `Descriptions` files become their DESCRIPTION files (a
  /// root without one gets the empty text) and the `PackageGraph` records
  /// are derived from each root's inputs. Whether anything changed.
  bool set_package_roots(std::vector<Path> roots);
  /// The package roots last set, sorted.
  [[nodiscard]] const std::vector<Path> &package_roots() const;

  /// Sets the names the packages' non-R files refer to, one entry per
  /// package root (the caller's order); a write only when they differ.
  void set_package_external_reads(std::vector<std::pair<Path, project::SortedNames>> reads);

  // The library index.

  LibraryIndex library_index_singleton();
  LibraryIndex set_library_data(LibraryData data);
  LibraryIndex set_library_remote(RemoteData remote);

  // The engine.

  /// A write of nothing: starts a new revision (after the snapshots have
  /// gone), so that queries with untracked reads run again.
  void synthetic_write();
  /// Cancels every snapshot's running query and waits until all are gone.
  void cancel_all_snapshots();
  /// Frees the memos that were replaced (after the snapshots have gone).
  void collect_garbage();

private:
  /// Derives the `Descriptions` files and the `PackageGraph` records from
  /// the package inputs; whether either changed.
  bool derive_package_records();
};

} // namespace orvex::incremental

template <> struct std::hash<orvex::incremental::SourceFile> {
  std::size_t operator()(orvex::incremental::SourceFile file) const noexcept {
    return std::hash<std::uint32_t>()(file.id);
  }
};
template <> struct std::hash<orvex::incremental::DescriptionFile> {
  std::size_t operator()(orvex::incremental::DescriptionFile file) const noexcept {
    return std::hash<std::uint32_t>()(file.id);
  }
};
