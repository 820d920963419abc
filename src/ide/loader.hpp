// The one reader of files for the analysis stack: it finds the files that
// belong to a run (the configuration that governs a directory, the R files
// under a root, the package siblings of the linted files, the tests that
// read a testthat helper), reads them and every package file the analyses
// need (DESCRIPTION, NAMESPACE, the listing of `R/`, the registered routines
// and the names the C sources and addins refer to, the roxygen-markdown
// flag from DESCRIPTION and `man/roxygen/meta.R`), and sets them as inputs
// of the database with their texts. Nothing below this layer opens a file
// or asks the file system anything; the command line uses it now and the
// language server will.
//
// Nothing here reports an error: a configuration that fails to load, a path
// that cannot be scanned and a file that cannot be read are passed over.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/file_discovery/discovery.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "src/incremental/database.hpp"
#include "src/project/native_routines.hpp"
#include "src/rindex/index_meta.hpp"
#include "src/rindex/installed_index.hpp"

namespace orvex::ide {

/// The normal form of a path before every lookup by path: absolute (against
/// the working directory), the longest leading part that exists replaced
/// by its canonical form (links resolved), and the rest folded lexically
/// ("." dropped, ".." taking off the name before it). So a path keeps its
/// key whether or not the file exists. The empty path stays empty. The
/// loader's databases look paths up in this form.
Path normalize_path(const Path &path);

/// `normalize_path` of the many files of a few directories, from many
/// threads at once: each directory's normal form is found once, and a file
/// that is not a link is that form and its name, one `lstat` where
/// `normalize_path` resolves every component again (each a lookup from the
/// root, which the threads of a parallel read would all make on the same
/// directories). Any other path takes `normalize_path` itself.
class PathNormalizer {
public:
  [[nodiscard]] Path normalize(const Path &path);

private:
  std::shared_mutex mutex_;
  std::unordered_map<Path, Path> directories_;
};

/// Reads an R source or package file for the analyses: only a regular file
/// (links followed; a FIFO, device or socket is never opened, nor read from)
/// of at most the parser's size limit, whose bytes are valid UTF-8. The
/// identity of the file read comes with them, so that a later look can tell
/// whether the file on disk is still this text.
Result<FileContents> read_source_file(const Path &path);

/// `read_source_file`'s text, none when it refuses the file.
std::optional<std::string> read_utf8_file(const Path &path);

/// The package root on disk nearest above `path` (its parent first), if
/// any: whether a file belongs to a package whose files may be loaded.
std::optional<Path> enclosing_package_root(const Path &path);

/// Whether `directory` is a package root with no package root above it.
bool is_outermost_package_root(const Path &directory);

/// The stamp of the package index cached under `cache_root`; none when it
/// has never been written.
std::optional<rindex::IndexMetaStamp> cached_index_stamp(const Path &cache_root);

/// The package index cached under `cache_root` (empty when there is none).
rindex::InstalledIndex read_cached_index(const Path &cache_root);

/// The discovery settings of the configuration that governs `directory`;
/// no exclude patterns when it cannot be resolved or built.
file_discovery::DiscoverySettings discover_config_for_path(const Path &directory);

/// The R files under `paths` (none when discovery fails) plus their package
/// siblings, sorted by path components, each once. Links are not followed,
/// to files or to directories, and pseudo file systems are not walked.
std::vector<Path> discover_workspace_files(std::span<const Path> paths,
                                           const file_discovery::DiscoverySettings &settings);

/// The further R files of the packages that enclose `files`: each package's
/// `R/` files and `Collate` entries that exist as regular files (a link is
/// never taken, as discovery's walk takes none) and are not among `files`,
/// package by package in root order.
std::vector<Path> package_sibling_files(std::span<const Path> files);

/// The other R files of the `tests/testthat` folders whose `helper*.R` or
/// `setup*.R` files are among `files`, in path order and not among `files`:
/// the tests that read a helper's definitions. Unlistable folders give none.
std::vector<Path> testthat_helper_readers(std::span<const Path> files);

/// The file names in `root`/R whose extension is one of `R`, `r`, `S`, `s`,
/// `q` and `Q` and that are not directories (links followed).
project::SortedNames list_r_directory(const Path &root);

/// Adds the routines registered by the sources in `directory` to
/// `routines`. Files come first, then subdirectories, each group in path
/// order; a subdirectory is entered while `remaining_depth` is above 0, and
/// a link to a directory is never entered. A file larger than
/// `remaining_budget` ends the scan of its directory (later entries
/// included) and leaves the budget as it was; every file read takes its
/// length off the budget. Unlistable directories and unreadable files or
/// files that are not UTF-8 are skipped; FIFOs, devices and sockets are
/// never opened.
void scan_native_dir(const Path &directory, std::uint32_t remaining_depth,
                     std::uint64_t &remaining_budget, project::SortedNames &routines);

/// The names the non-R files of each package at `roots` refer to, one
/// entry per root in the given order: the string literals and registered
/// routines of the C and C++ sources under `src` (at most
/// `project::kNativeScanDepth` levels down, `project::kNativeScanBudgetBytes`
/// read per package), the names the R files under `tests` mention (within
/// the same bounds), and the `Binding:` fields of
/// `inst/rstudio/addins.dcf`. Only regular UTF-8 files are read; what cannot
/// be read is passed over, so a package without such files gets no names.
std::vector<std::pair<Path, project::SortedNames>>
read_package_external_reads(std::span<const Path> roots);

/// What the loader reads of one package directory.
struct PackageTexts {
  Path root;
  /// `root`/DESCRIPTION; the empty text when it is not a readable regular
  /// UTF-8 file.
  SharedText description;
  /// `root`/NAMESPACE; none when it is not a readable regular UTF-8 file of
  /// at most `project::kMaxNamespaceBytes` bytes.
  std::optional<SharedText> namespace_text;
  /// `list_r_directory(root)`.
  project::SortedNames r_directory_files;
  /// The routines the sources under `root`/src register, scanned only when
  /// the NAMESPACE asks for registration.
  project::SortedNames registered_routines;
  /// The names of the objects saved in `root`/R/sysdata.rda; empty when
  /// there is none or it cannot be read.
  project::SortedNames internal_data;
};

/// The names of the objects saved in the package's internal data file
/// `root`/R/sysdata.rda; empty when there is no such regular file or it is
/// no file of saved objects that can be read (a fault is logged, never
/// raised).
project::SortedNames read_internal_data_names(const Path &root);

/// Reads what the analyses need of the package at `root`.
PackageTexts read_package_texts(const Path &root);

/// Sets the texts as the database's inputs for their root (it does not
/// add the root to the package roots).
void set_package_texts(incremental::IncrementalDatabase &db, PackageTexts texts);

/// What `Loader::build_workspace_input` reads of the disk for one file,
/// read with no database at hand: the root it joins, the other R files
/// listed there with their texts, and what the packages enclosing them hold.
/// Reading it apart from installing it lets the reads happen while the
/// database is free for readers.
struct WorkspaceInputRead {
  Path path;
  /// The package root that encloses `path`, or its directory when none
  /// does; none when neither exists.
  std::optional<Path> root;
  /// A file listed beside `path`, its normal form (see `normalized`) and
  /// what was read.
  struct File {
    Path path;
    Path normal_path;
    FileContents contents;
  };
  /// The files listed under `root` beside `path` that could be read (by
  /// `read_source_file`), in listing order.
  std::vector<File> files;
  /// The package roots of `path` and `files` (normal form), each read by
  /// `read_package_texts`, and their `read_package_external_reads`.
  std::vector<PackageTexts> packages;
  std::vector<std::pair<Path, project::SortedNames>> external_reads;
  /// Whether `normal_path` is the database's key of each file; when not,
  /// the install normalises the paths.
  bool normalized = false;
};

/// Discovers and reads what `build_workspace_input` of `path` needs, with
/// the discovery settings of its directory: the read phase of
/// `ensure_workspace_input`. `normalizer`, when given, must be the one the
/// database the read is installed in was made with: the files' normal
/// forms are then found here, off the database, and not again at the
/// install.
WorkspaceInputRead read_workspace_input(const Path &path,
                                        incremental::PathNormalizer normalizer = nullptr);
/// `read_workspace_input` with the given settings.
WorkspaceInputRead read_workspace_input(const Path &path,
                                        const file_discovery::DiscoverySettings &settings,
                                        incremental::PathNormalizer normalizer = nullptr);

/// A file a workspace install loaded from disk, with the identity of what
/// was read.
struct LoadedFile {
  incremental::SourceFile file;
  FileIdentity identity;
};

/// The loader of one database: it keeps what it found of the disk for the
/// run (the roxygen-markdown flags by directory). Used by one thread, the
/// database's owner.
class Loader {
public:
  explicit Loader(incremental::IncrementalDatabase &db) : db_(db) {}

  [[nodiscard]] incremental::IncrementalDatabase &db() noexcept { return db_; }

  /// Registers `text` as the file at `path`, with the roxygen-markdown flag
  /// of its package on disk.
  incremental::SourceFile load_text(const Path &path, SharedText text);
  incremental::SourceFile load_text(const Path &path, std::string text) {
    return load_text(path, SharedText::adopt(std::move(text)));
  }
  /// `load_text` with the path's normal form (`normalize_path(path)`)
  /// found by the caller, as the reads of a lint run find it in parallel.
  incremental::SourceFile load_normalized_text(const Path &path, const Path &normal_path,
                                               SharedText text);

  /// Forgets the roxygen-markdown flags found so far: a package's
  /// `man/roxygen/meta.R` or DESCRIPTION changed.
  void forget_markdown() { markdown_.clear(); }

  /// Sets the workspace's members and roots, and loads every package that
  /// encloses a member: its texts (`read_package_texts`), the package
  /// roots, and the names its non-R files refer to.
  void set_workspace(std::vector<incremental::SourceFile> members, std::vector<Path> roots);

  /// Reads the DESCRIPTION of the package on disk that encloses `path` (an
  /// R file or a text standing for one) and registers it, so that a text
  /// linted without a project knows its package's name, floors and
  /// dependencies; none outside every package.
  std::optional<incremental::DescriptionFile> load_enclosing_description(const Path &path);

  /// Adds `file` and the files of its package (or, outside every package, the
  /// R files directly in its directory) to the `Workspace` input, and the
  /// package root (or that directory) to its roots. `file`'s own text is
  /// never re-read from disk, so a text the caller set survives.
  void build_workspace_input(const Path &path, incremental::SourceFile file,
                             const file_discovery::DiscoverySettings &settings);

  /// The install phase of `build_workspace_input`: adds `file` and the
  /// files of `read` to the `Workspace` input and `read.root` to its
  /// roots, and loads the packages of the members with the texts `read`
  /// holds; only a package it does not hold is read from disk. A file whose
  /// normal path is in `kept` keeps the text the database has (the
  /// editor's), and joins the members with it. Returns the files loaded
  /// from `read`'s texts.
  std::vector<LoadedFile> install_workspace_input(incremental::SourceFile file,
                                                  WorkspaceInputRead read,
                                                  const std::unordered_set<Path> &kept = {});

  /// `build_workspace_input` with the settings of the file's directory,
  /// unless the file is already a workspace member.
  void ensure_workspace_input(const Path &path, incremental::SourceFile file);

  /// `set_workspace`, taking the package texts and external reads of the
  /// roots `packages` and `external_reads` hold from them (read ahead); a
  /// package they do not hold is read from disk, and what they hold of
  /// other roots is dropped.
  void set_workspace(std::vector<incremental::SourceFile> members, std::vector<Path> roots,
                     std::vector<PackageTexts> packages,
                     std::vector<std::pair<Path, project::SortedNames>> external_reads);

private:
  incremental::IncrementalDatabase &db_;
  file_discovery::MarkdownMemo markdown_;
};

} // namespace orvex::ide
