// The project scope: for every R file of a workspace, which other files can
// see its top-level definitions and from which files it sees definitions.
// The files of one package share its namespace; a script that runs
// `source("other.R")` gets the sourced file's definitions from that
// statement on. `build_project_scope` computes both relations and the
// package-level name sets in one pass, as one immutable value; each file's
// name views are built from those sets and the file's own facts the first
// time they are read, so a change that touches every package set costs one
// pass over the package and not one view per file. The lookups below read
// the value back.
//
// Every table is keyed by `Path`, whose equality is component-wise
// (`/p/R/./a.R` equals `/p/R/a.R`; `..` is never resolved) and whose hash
// agrees with it. Sets that all files of a package share are built once per
// package and held by `std::shared_ptr<const ...>`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/text_span.hpp"
#include "src/project/description.hpp"
#include "src/project/native_routines.hpp"
#include "src/project/source_edges.hpp"
#include "src/project/top_level_events.hpp"

namespace orvex::project::scope {

using description::DescriptionFacts;
using source::SourceEdgeKey;
using source::SpannedTopLevelEvent;
using source::TopLevelEvent;

/// A set of names, shared and immutable.
using SharedNames = std::shared_ptr<const SortedNames>;
using PathSet = std::unordered_set<Path>;
using SharedPathSet = std::shared_ptr<const PathSet>;
template <typename Value> using PathMap = std::unordered_map<Path, Value>;
/// Input indexes by path text, over the texts of the input paths, which it
/// keeps in one buffer (a path costs its bytes and two words, not a string
/// of its own): the positions sorted by text, one word a path. A path listed
/// twice finds its later position.
class PathIndex {
public:
  PathIndex() = default;
  explicit PathIndex(std::span<const Path> paths);
  explicit PathIndex(std::span<const std::string_view> paths);
  /// The position of the path `text`; none when no path has it.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view text) const;
  /// The number of distinct paths.
  [[nodiscard]] std::size_t size() const noexcept { return order_.size(); }
  /// The position of each distinct path, in text order.
  [[nodiscard]] std::span<const std::uint32_t> positions() const noexcept { return order_; }
  /// The number of input paths, and the text of the one at `position`.
  [[nodiscard]] std::size_t inputs() const noexcept { return ends_.size(); }
  [[nodiscard]] std::string_view path(std::size_t position) const noexcept {
    const std::uint32_t begin = position == 0 ? 0 : ends_[position - 1];
    return std::string_view(texts_).substr(begin, ends_[position] - begin);
  }

private:
  std::string texts_;
  /// Where each input's text ends in `texts_`.
  std::vector<std::uint32_t> ends_;
  std::vector<std::uint32_t> order_;
};
using SharedEdges = std::shared_ptr<const std::vector<SourceEdgeKey>>;
using SharedEvents = std::shared_ptr<const std::vector<TopLevelEvent>>;

/// The names a file reads (free, qualified and use-only), backticks
/// stripped, sorted and each once: views into the strings of the three sets.
using SharedReadNames = std::shared_ptr<const std::vector<std::string_view>>;

/// The read names of the three sets; null sets count as empty.
std::vector<std::string_view> stripped_read_names(const SharedNames &free_reads,
                                                  const SharedNames &qualified_reads,
                                                  const SharedNames &use_only_reads);

/// What the scope reads of one file, apart from where the file is: the
/// file-level facts together, so that the scope of many files reads one
/// small value per file and a file whose facts stay equal stops there. A
/// null shared value counts as empty.
struct FileScopeFacts {
  SharedNames exports;
  SharedNames free_reads;
  SharedNames qualified_reads;
  SharedNames use_only_reads;
  SharedEdges edges;
  SharedEvents events;
  /// Null when the file declares no globals.
  SharedNames declared_globals;
  /// The patterns of names the file binds by computed names
  /// (`globals::matches_name_pattern`); null when none.
  SharedNames declared_patterns;
  /// The routines the file names to `.Call()` and its kin; null when none.
  SharedNames native_calls;
  bool globals_open = false;
  /// The file replaces the environment of some function.
  bool reassigns_environment = false;
  /// Derived from the three read sets, which it points into
  /// (`shared_scope_facts` derives them when null).
  SharedReadNames read_names;
  /// Field by field; shared values by identity first, then by contents.
  /// `read_names` follows from the read sets and is not compared.
  friend bool operator==(const FileScopeFacts &, const FileScopeFacts &);
};
using SharedFileScopeFacts = std::shared_ptr<const FileScopeFacts>;

/// The facts `facts` with their read names derived from the three read
/// sets when they come without them, shared.
SharedFileScopeFacts shared_scope_facts(FileScopeFacts facts);

/// What the scope needs to know of one workspace file: where it is and its
/// facts, one shared object whose parts the scope keeps by reference, so
/// that a file whose facts stay the same object costs one pointer.
struct ScopeFileInput {
  Path path;
  /// The root of the file's package; none outside every package.
  std::optional<Path> package_root;
  /// Null counts as a file with no facts. Read names that are null are
  /// derived by the scope.
  SharedFileScopeFacts facts;
};

/// The names a file sees defined outside itself, and its own.
struct DefinitionView {
  /// Every top-level name of the file's package plus the package's imports
  /// (`importFrom` names and native routines), its declared globals and the
  /// objects of its `R/sysdata.rda`; empty outside packages.
  SharedNames package_names;
  /// The exports of every file the file's `source()` chains reach.
  SortedNames sourced_names;
  /// The file's exports without its package's imports.
  SortedNames own_names;
  friend bool operator==(const DefinitionView &, const DefinitionView &);
};

/// The names read around a file.
struct ReadView {
  /// Every name some file of the file's package reads; empty outside
  /// packages.
  SharedNames package_reads;
  /// The names read by the files whose `source()` chains reach this file.
  SortedNames sourcer_reads;
  /// The file's reads that no other file of its package reads and no
  /// sourcing file reads; empty outside packages.
  SortedNames private_reads;
  friend bool operator==(const ReadView &, const ReadView &);
};

/// The tables a scope's file views are built from; internal to the scope.
struct ScopeLayout;

/// One view per workspace file, keyed by path, each built on its first
/// read and kept. Reads are safe from many threads at once.
template <typename View> class FileViews {
public:
  FileViews();
  FileViews(std::shared_ptr<const ScopeLayout> layout, std::size_t slots);
  FileViews(FileViews &&) noexcept;
  FileViews &operator=(FileViews &&) noexcept;
  ~FileViews();

  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool contains(const Path &path) const;
  /// The view of `path`; null without an entry.
  [[nodiscard]] const View *find(const Path &path) const;
  /// The view of `path`; throws `std::out_of_range` without an entry.
  [[nodiscard]] const View &at(const Path &path) const;

private:
  struct Slot;
  /// Frees the views the table owns.
  void release_views() noexcept;
  std::shared_ptr<const ScopeLayout> layout_;
  std::unique_ptr<Slot[]> slots_;
};

/// One list of input indexes per file, the lists one after another in one
/// array: a file whose list is empty costs one offset.
struct IndexLists {
  /// Where each file's list starts in `indexes`, and then where the last
  /// one ends.
  std::vector<std::size_t> starts = {0};
  std::vector<std::size_t> indexes;

  /// The list of input `file`.
  [[nodiscard]] std::span<const std::size_t> operator[](std::size_t file) const {
    return std::span<const std::size_t>(indexes).subspan(starts[file],
                                                         starts[file + 1] - starts[file]);
  }
};

/// Where the files are and what their `source()` chains reach: the part of
/// a scope that follows from the files' paths, package roots and edges
/// alone, so that scopes of the same files with other names share it.
struct SourceStructure {
  SourceStructure() = default;
  // Built once and shared: a copy is never wanted.
  SourceStructure(const SourceStructure &) = delete;
  SourceStructure &operator=(const SourceStructure &) = delete;

  /// Files whose `source()` closure meets an edge that cannot be followed.
  PathSet unresolved_sourcers;
  /// Package root to its member files.
  PathMap<SharedPathSet> package_files;
  /// Every package file to its root.
  PathMap<Path> file_packages;
  /// The files a file's `source()` chains reach outside its own package;
  /// only files that reach some.
  PathMap<PathSet> sourced_outside;
  /// The files outside a file's package whose `source()` chains reach it;
  /// only files that some such file reaches.
  PathMap<PathSet> sourcers_outside;
  /// The completeness flag of the file's package; package files only.
  PathMap<bool> package_complete;
  /// Each path to its input index, over `paths`; a later duplicate path
  /// replaces an earlier one.
  PathIndex by_path;
  /// The input indexes of the files each file's `source()` closure
  /// reaches, in the order found, and of those whose closure reaches it.
  IndexLists reach;
  IndexLists reached_by;
  // The paths of the inputs it was built from, in order (what a scope built
  // on it must be given again), are those of `by_path`.
  /// Each input's package root, as a position in `roots`; `kNoPackage`
  /// outside every package.
  static constexpr std::uint32_t kNoPackage = UINT32_MAX;
  std::vector<std::uint32_t> package_of;
  std::vector<Path> roots;
};
using SharedSourceStructure = std::shared_ptr<const SourceStructure>;

/// The structure of `files` (workspace order, one per path), of which only
/// the path, the package root and the edges are read; `package_flags` as
/// for `build_project_scope`. Pure; never fails.
SharedSourceStructure build_source_structure(std::span<const ScopeFileInput> files,
                                             const PathMap<bool> &package_flags);

/// The structure of no files, shared.
const SharedSourceStructure &empty_source_structure();

struct ProjectScope {
  /// One entry per workspace file.
  FileViews<DefinitionView> definition_views;
  /// One entry per workspace file.
  FileViews<ReadView> read_views;
  /// The NAMESPACE exports of each package that has a NAMESPACE, by root:
  /// one entry per package, so a new scope builds them in time that does
  /// not grow with the files.
  PathMap<SharedNames> exported_names;
  /// The `S3method` registrations of each such package, by root.
  PathMap<SharedNames> s3_methods;
  /// The packages each package imports whole, by root; only where not
  /// empty.
  PathMap<SharedNames> imported_packages;
  /// Package membership and `source()` reach; never null.
  SharedSourceStructure structure = empty_source_structure();
  /// The package files whose package declares globals it does not name.
  PathSet open_globals;
  /// The package files whose package replaces the environment of some
  /// function, so that its functions' free names may be bound there.
  PathSet reassigned_environments;
  /// The tables the views are built from: what a later scope of the same
  /// files starts from.
  std::shared_ptr<const ScopeLayout> layout;
};

/// Builds the scope of `files` (workspace order, one per path).
/// `namespace_texts` holds the NAMESPACE text of each package that has one,
/// `package_flags` the completeness flag by root (true where missing), and
/// `native_routines` the native routine names by root, and
/// `external_reads` by root the names the package's other files (compiled
/// code, RStudio addins) refer to, which count as read by the package, and
/// `internal_data` by root the objects of the package's `R/sysdata.rda`,
/// which its code sees as it sees its imports.
/// Files in a `tests/testthat` folder see the top-level definitions of the
/// `helper*.R` and `setup*.R` files beside them, as if each sourced them.
/// Pure; never fails.
ProjectScope build_project_scope(std::span<const ScopeFileInput> files,
                                 const PathMap<std::string> &namespace_texts,
                                 const PathMap<bool> &package_flags,
                                 const PathMap<SortedNames> &native_routines,
                                 const PathMap<SortedNames> &external_reads = {},
                                 const PathMap<SortedNames> &internal_data = {});

/// The same on a structure built from the same files with the same package
/// flags (`build_source_structure`); throws `InvariantError` when its paths
/// or package roots are not those of `files`. `previous`, a scope built
/// before on the same structure object, lends the package tables that the
/// files' inputs leave as they were (shared name sets compared by
/// identity); the scope is the one a build without it gives. One on
/// another structure lends nothing.
ProjectScope build_project_scope(SharedSourceStructure structure,
                                 std::span<const ScopeFileInput> files,
                                 const PathMap<std::string> &namespace_texts,
                                 const PathMap<SortedNames> &native_routines,
                                 const PathMap<SortedNames> &external_reads = {},
                                 const PathMap<SortedNames> &internal_data = {},
                                 const ProjectScope *previous = nullptr);

/// The same on a structure and the facts of its inputs, in its input order
/// (a null one as a file with no facts): the paths and package roots are
/// the structure's own. Throws `InvariantError` when the counts differ.
ProjectScope build_project_scope(SharedSourceStructure structure,
                                 std::vector<SharedFileScopeFacts> facts,
                                 const PathMap<std::string> &namespace_texts,
                                 const PathMap<SortedNames> &native_routines,
                                 const PathMap<SortedNames> &external_reads = {},
                                 const PathMap<SortedNames> &internal_data = {},
                                 const ProjectScope *previous = nullptr);

/// The files connected to one file.
struct FileScopeView {
  /// Never null: an empty set stands in for a missing entry.
  const PathSet *outside = nullptr;
  /// The path the caller gave.
  const Path *path = nullptr;
  /// The member set of the file's package; null outside packages.
  const PathSet *package = nullptr;
};

/// The name views of one file; empty values stand in for missing entries.
struct VisibilityRefs {
  const DefinitionView *definitions = nullptr;
  const ReadView *reads = nullptr;
  const SortedNames *exported_names = nullptr;
  const SortedNames *s3_methods = nullptr;
  const SortedNames *imported_packages = nullptr;
  /// The file is in `unresolved_sourcers`.
  bool unresolved = false;
  /// The file is in `open_globals`.
  bool globals_open = false;
  /// The file is in `reassigned_environments`.
  bool environments_reassigned = false;
};

/// Where a name resolves at some point of a file.
struct DefinitionResolution {
  enum class Kind : std::uint8_t { Defined, Undefined, Ambiguous };
  Kind kind = Kind::Undefined;
  /// The defining file when `Defined`; empty otherwise.
  Path path;
  static DefinitionResolution defined(Path path) { return {Kind::Defined, std::move(path)}; }
  static DefinitionResolution undefined() { return {Kind::Undefined, Path()}; }
  static DefinitionResolution ambiguous() { return {Kind::Ambiguous, Path()}; }
  friend bool operator==(const DefinitionResolution &, const DefinitionResolution &) = default;
};

/// Where every top-level read of a name in a file resolves.
struct ReadsResolution {
  enum class Kind : std::uint8_t { Defined, NoReads, Undefined, Ambiguous };
  Kind kind = Kind::NoReads;
  /// The one defining file when `Defined`; empty otherwise.
  Path path;
  static ReadsResolution defined(Path path) { return {Kind::Defined, std::move(path)}; }
  static ReadsResolution no_reads() { return {Kind::NoReads, Path()}; }
  static ReadsResolution undefined() { return {Kind::Undefined, Path()}; }
  static ReadsResolution ambiguous() { return {Kind::Ambiguous, Path()}; }
  friend bool operator==(const ReadsResolution &, const ReadsResolution &) = default;
};

/// The facts of `file` as the scope was given them; null for a file the
/// scope does not hold or one with no events, definitions or edges.
const FileScopeFacts *scope_file_facts(const ProjectScope &scope, const Path &file);

/// The member set of the file's package; null when the file has no package
/// or the package no member set.
const PathSet *scope_file_entry(const ProjectScope &scope, const Path &file);

/// The completeness flag of the file's package; true without an entry.
bool scope_package_complete(const ProjectScope &scope, const Path &file);

/// The files whose definitions `file` sees: its package and the files its
/// `source()` chains reach outside it.
FileScopeView scope_entries_for_file(const ProjectScope &scope, const Path &file);

/// The files that see `file`'s definitions: its package and the files
/// outside it whose `source()` chains reach it.
FileScopeView scope_entries_seeing_file(const ProjectScope &scope, const Path &file);

/// The name views of `file`, for its visibility.
VisibilityRefs scope_visibility_for_file(const ProjectScope &scope, const Path &file);

/// The files that define `name` among `start` and the files its non-local
/// `source()` edges reach, each once, in visiting order (depth first, last
/// edge first).
std::vector<Path> definers_in_file(const ProjectScope &scope, const Path &start,
                                   std::string_view name);

/// What `name` resolves to after all top-level statements of `file`.
DefinitionResolution sourced_chain_definitions(const ProjectScope &scope, const Path &file,
                                               std::string_view name);

/// The one file that defines `name` for every top-level read of it in
/// `file`.
ReadsResolution unique_package_definition(const ProjectScope &scope, const Path &file,
                                          std::string_view name);

/// For each `Read` of `name` among `events` (the events of `file`, with
/// spans), its span and what the name resolves to there, in event order.
/// Throws `InvariantError` for a read of `name` without a span.
std::vector<std::pair<cst::TextSpan, DefinitionResolution>>
definitions_before_read(const ProjectScope &scope, const Path &file, std::string_view name,
                        std::span<const SpannedTopLevelEvent> events);

} // namespace orvex::project::scope
