#include "src/project/scope.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "orvex-base/error.hpp"
#include "src/project/global_declarations.hpp"
#include "src/project/namespace_exports.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::project::scope {

// The package-level tables of a scope and what each file's views are built
// from. Name views (`std::string_view`) point into the files' shared name
// sets, which each file's read names keep alive.
struct ScopeLayout {
  // The facts a package's NAMESPACE gives its members.
  struct NamespaceFacts {
    SharedNames exports;
    SharedNames s3_methods;
    SortedNames import_from_names;
    SharedNames imported_packages; // null when empty
    // The exports depend on the names the members define.
    bool reads_candidates = false;
  };

  // How many members read each name, plus one for a name the package's
  // other files refer to. Shared: a later scope whose members read what
  // they read here keeps it.
  using ReadCounts = std::unordered_map<std::string_view, std::uint32_t>;

  struct Package {
    std::vector<std::size_t> members;              // input indexes, input order
    std::shared_ptr<const ReadCounts> read_counts; // never null once filled
    SharedNames external_reads;
    // The NAMESPACE text the facts were read from.
    std::optional<std::string> namespace_text;
    std::optional<NamespaceFacts> namespace_facts;
    SortedNames imports;
    SharedNames scope;
    SharedNames reads;
    bool globals_open = false;
    bool environments_reassigned = false;
  };

  struct File {
    // Never null, nor its read names: the input's facts, shared, which own
    // the sets the read names view.
    SharedFileScopeFacts facts;
    const Package *package = nullptr; // null outside packages

    [[nodiscard]] const SharedNames &exports() const { return facts->exports; }
    [[nodiscard]] const SharedReadNames &read_names() const { return facts->read_names; }
  };

  std::vector<File> files; // input order
  PathMap<Package> packages;
  // The path index and the `source()` reach, by input index.
  SharedSourceStructure structure;
};

namespace {

using PackageTables = ScopeLayout::Package;
using NamespaceFacts = ScopeLayout::NamespaceFacts;
using LayoutFile = ScopeLayout::File;

const SortedNames &empty_names() {
  static const SortedNames *const names = new SortedNames();
  return *names;
}

const SharedNames &shared_empty_names() {
  static const SharedNames *const names = new SharedNames(std::make_shared<const SortedNames>());
  return *names;
}

const PathSet &empty_paths() {
  static const PathSet *const paths = new PathSet();
  return *paths;
}

const DefinitionView &empty_definition_view() {
  static const DefinitionView *const view = new DefinitionView{shared_empty_names(), {}, {}};
  return *view;
}

const ReadView &empty_read_view() {
  static const ReadView *const view = new ReadView{shared_empty_names(), {}, {}};
  return *view;
}

const SortedNames &names_of(const SharedNames &names) { return names ? *names : empty_names(); }

std::span<const SourceEdgeKey> edges_of(const SharedEdges &edges) {
  return edges ? std::span<const SourceEdgeKey>(*edges) : std::span<const SourceEdgeKey>();
}

std::span<const TopLevelEvent> events_of(const SharedEvents &events) {
  return events ? std::span<const TopLevelEvent>(*events) : std::span<const TopLevelEvent>();
}

// The names a file reads, backticks stripped, sorted and each once; views
// into the file's shared sets.
const std::vector<std::string_view> &read_names_of(const LayoutFile &file) {
  return *file.read_names();
}

// The facts of a file with none.
const SharedFileScopeFacts &empty_scope_facts() {
  static const SharedFileScopeFacts *const facts =
      new SharedFileScopeFacts(shared_scope_facts(FileScopeFacts{}));
  return *facts;
}

std::span<const SourceEdgeKey> edges_of(const ScopeFileInput &file) {
  return file.facts ? edges_of(file.facts->edges) : std::span<const SourceEdgeKey>();
}

bool holds_something(const auto &shared) { return shared != nullptr && !shared->empty(); }

bool same_shared(const auto &a, const auto &b) { return a == b || (a && b && *a == *b); }

// Shared name sets by identity first, then by contents, a null one as empty:
// the files of one package hold one object, which need not be read whole.
bool same_names(const SharedNames &a, const SharedNames &b) {
  return a == b || names_of(a) == names_of(b);
}

// An output iterator that adds names, given in increasing order, at the
// end of `names`.
struct NameAppender {
  using difference_type = std::ptrdiff_t;
  SortedNames *names;
  NameAppender &operator=(std::string_view name) {
    names->emplace_hint(names->end(), name);
    return *this;
  }
  NameAppender &operator*() { return *this; }
  NameAppender &operator++() { return *this; }
  NameAppender operator++(int) { return *this; }
};

NameAppender appender(SortedNames &names) { return NameAppender{&names}; }

// A file that testthat sources before the tests of its folder: a
// `helper*.R` or `setup*.R` directly in a `testthat` folder whose parent is
// `tests`.
bool is_testthat_helper(const Path &path) {
  const std::string_view name = path.file_name();
  if (!name.starts_with("helper") && !name.starts_with("setup")) {
    return false;
  }
  if (!name.ends_with(".R") && !name.ends_with(".r")) {
    return false;
  }
  const std::optional<Path> directory = path.parent();
  if (!directory || directory->file_name() != "testthat") {
    return false;
  }
  const std::optional<Path> tests = directory->parent();
  return tests && tests->file_name() == "tests";
}

bool same_package(const std::optional<Path> &a, const std::optional<Path> &b) {
  return a && b && *a == *b;
}

// The walk state shared by the event-order lookups.
struct EventWalk {
  std::optional<Path> current;
  bool multi = false;
  bool unresolved = false;

  void step(const ProjectScope &scope, const Path &file, std::string_view name,
            const TopLevelEvent &event) {
    if (const auto *definition = std::get_if<TopLevelEvent::Definition>(&event.value)) {
      if (definition->name == name) {
        current = file;
        multi = false;
      }
      return;
    }
    const auto *sourced = std::get_if<TopLevelEvent::Source>(&event.value);
    if (sourced == nullptr) {
      return;
    }
    if (!sourced->edge.target) {
      unresolved = true;
      return;
    }
    if (sourced->edge.local) {
      return;
    }
    std::vector<Path> definers = definers_in_file(scope, *sourced->edge.target, name);
    if (definers.size() == 1) {
      current = std::move(definers.front());
      multi = false;
    } else if (definers.size() > 1) {
      multi = true;
    }
  }

  [[nodiscard]] bool ambiguous() const { return unresolved || multi; }

  [[nodiscard]] DefinitionResolution meaning() const {
    if (ambiguous()) {
      return DefinitionResolution::ambiguous();
    }
    return current ? DefinitionResolution::defined(*current) : DefinitionResolution::undefined();
  }
};

bool is_read_of(const TopLevelEvent &event, std::string_view name) {
  const auto *read = std::get_if<TopLevelEvent::Read>(&event.value);
  return read != nullptr && read->name == name;
}

template <typename Value> const Value *find_in(const PathMap<Value> &table, const Path &key) {
  const auto found = table.find(key);
  return found == table.end() ? nullptr : &found->second;
}

// Each file's name sets and the members of each package, by input index;
// the packages are the structure's, whose inputs `facts` follows.
void index_files(ScopeLayout &layout, std::vector<SharedFileScopeFacts> &&facts) {
  const SourceStructure &structure = *layout.structure;
  layout.files.reserve(facts.size());
  // The tables of each of the structure's roots, found once.
  std::vector<PackageTables *> packages(structure.roots.size(), nullptr);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    SharedFileScopeFacts &given = facts[i];
    LayoutFile &entry = layout.files.emplace_back();
    if (!given) {
      entry.facts = empty_scope_facts();
    } else if (!given->read_names) {
      entry.facts = shared_scope_facts(*given);
    } else {
      entry.facts = std::move(given);
    }
    const std::uint32_t root = structure.package_of[i];
    if (root != SourceStructure::kNoPackage) {
      PackageTables *&package = packages[root];
      if (package == nullptr) {
        package = &layout.packages[structure.roots[root]];
      }
      package->members.push_back(i);
      entry.package = package;
    }
  }
}

// The path index, each package's member paths, and each file's package
// and completeness.
void record_file_tables(SourceStructure &structure, std::span<const ScopeFileInput> files,
                        const PathMap<bool> &package_flags) {
  std::vector<std::string_view> paths;
  paths.reserve(files.size());
  structure.package_of.reserve(files.size());
  PathMap<std::shared_ptr<PathSet>> members;
  PathMap<std::uint32_t> root_positions;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ScopeFileInput &file = files[i];
    paths.emplace_back(file.path.str());
    std::uint32_t package = SourceStructure::kNoPackage;
    if (file.package_root) {
      const auto [found, added] = root_positions.try_emplace(
          *file.package_root, static_cast<std::uint32_t>(structure.roots.size()));
      if (added) {
        structure.roots.push_back(*file.package_root);
      }
      package = found->second;
    }
    structure.package_of.push_back(package);
    if (file.package_root) {
      std::shared_ptr<PathSet> &set = members[*file.package_root];
      if (!set) {
        set = std::make_shared<PathSet>();
      }
      set->insert(file.path);
      structure.file_packages.insert_or_assign(file.path, *file.package_root);
      const bool *flag = find_in(package_flags, *file.package_root);
      structure.package_complete.insert_or_assign(file.path, flag == nullptr || *flag);
    }
  }
  for (auto &[root, set] : members) {
    structure.package_files.emplace(root, std::move(set));
  }
  structure.by_path = PathIndex(paths);
}

// testthat sources the `helper*.R` and `setup*.R` files of a
// `tests/testthat` folder before it runs the tests there, so a test file
// calls `expect_snapshot_ok()` from `helper-expect.R` without a
// `source()` of its own: each file of the folder reaches its helpers.
PathMap<std::vector<std::size_t>> testthat_helpers(std::span<const ScopeFileInput> files) {
  PathMap<std::vector<std::size_t>> helpers_by_directory;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (is_testthat_helper(files[i].path)) {
      helpers_by_directory[*files[i].path.parent()].push_back(i);
    }
  }
  return helpers_by_directory;
}

// The source closure of every file: the input indexes of the files it
// reaches, in the order they are found. Records which files meet an
// unresolved edge and the files each reaches outside its package, in both
// directions.
IndexLists source_closures(SourceStructure &scope, std::span<const ScopeFileInput> files,
                           const PathIndex &files_by_path,
                           const PathMap<std::vector<std::size_t>> &helpers_by_directory) {
  const std::size_t count = files.size();
  IndexLists reach;
  reach.starts.reserve(count + 1);
  std::vector<std::size_t> &reached = reach.indexes;
  std::vector<std::uint32_t> visited_mark(count, 0);
  std::vector<std::size_t> stack;
  for (std::size_t f = 0; f < count; ++f) {
    const std::uint32_t mark = static_cast<std::uint32_t>(f) + 1;
    visited_mark[f] = mark;
    stack.assign(1, f);
    if (const std::optional<Path> directory = files[f].path.parent()) {
      if (const std::vector<std::size_t> *helpers = find_in(helpers_by_directory, *directory)) {
        for (const std::size_t helper : *helpers) {
          if (visited_mark[helper] != mark) {
            visited_mark[helper] = mark;
            reached.push_back(helper);
            stack.push_back(helper);
          }
        }
      }
    }
    bool unresolved = false;
    while (!stack.empty()) {
      const std::size_t g = stack.back();
      stack.pop_back();
      for (const SourceEdgeKey &edge : edges_of(files[g])) {
        if (!edge.target) {
          unresolved = true;
          continue;
        }
        if (edge.local) {
          continue;
        }
        const std::optional<std::size_t> target = files_by_path.find(edge.target->str());
        if (!target) {
          unresolved = true;
          continue;
        }
        const std::size_t s = *target;
        if (visited_mark[s] == mark) {
          continue;
        }
        visited_mark[s] = mark;
        reached.push_back(s);
        stack.push_back(s);
      }
    }
    const ScopeFileInput &file = files[f];
    if (unresolved) {
      scope.unresolved_sourcers.insert(file.path);
    }
    reach.starts.push_back(reached.size());
    PathSet outside;
    for (const std::size_t s : reach[f]) {
      if (!same_package(file.package_root, files[s].package_root)) {
        outside.insert(files[s].path);
        scope.sourcers_outside[files[s].path].insert(file.path);
      }
    }
    // A file that reaches nothing outside its package has no entry: the
    // lookups read a missing entry as the empty set.
    if (!outside.empty()) {
      scope.sourced_outside.insert_or_assign(file.path, std::move(outside));
    } else {
      scope.sourced_outside.erase(file.path);
    }
  }
  return reach;
}

// What a package's NAMESPACE says, given the names its members define.
NamespaceFacts read_namespace_facts(std::span<const std::string_view> candidates,
                                    const std::string &text) {
  NamespaceExports ns = namespace_exports(text, candidates);
  NamespaceFacts facts;
  facts.exports = std::make_shared<const SortedNames>(std::move(ns.exports));
  facts.s3_methods = std::make_shared<const SortedNames>(std::move(ns.s3_methods));
  facts.import_from_names = std::move(ns.imported_names);
  if (!ns.imported_packages.empty()) {
    facts.imported_packages = std::make_shared<const SortedNames>(std::move(ns.imported_packages));
  }
  facts.reads_candidates = ns.reads_candidates;
  return facts;
}

// The same package in a previous scope built on the same structure: its
// members are this package's, input index for input index.
struct PreviousPackage {
  const PackageTables *tables = nullptr;
  std::span<const LayoutFile> files; // the previous layout's, by input index
};

bool same_optional_names(const SharedNames &before, const SortedNames *now) {
  return before == nullptr ? now == nullptr : now != nullptr && *before == *now;
}

// What the members define, in member order: the NAMESPACE's candidates.
std::vector<std::string_view> member_definitions(const PackageTables &tables,
                                                 std::span<const LayoutFile> files) {
  std::vector<std::string_view> definitions;
  for (const std::size_t index : tables.members) {
    const SortedNames &exports = names_of(files[index].exports());
    definitions.insert(definitions.end(), exports.begin(), exports.end());
  }
  return definitions;
}

// The package scope from every member's definitions and the imports.
SharedNames package_scope_of(const PackageTables &tables, std::span<const LayoutFile> files) {
  std::vector<std::string_view> definitions = member_definitions(tables, files);
  // The set is built from sorted lists, each name added at the end.
  std::sort(definitions.begin(), definitions.end());
  definitions.erase(std::unique(definitions.begin(), definitions.end()), definitions.end());
  SortedNames package_scope;
  std::set_union(definitions.begin(), definitions.end(), tables.imports.begin(),
                 tables.imports.end(), appender(package_scope));
  return std::make_shared<const SortedNames>(std::move(package_scope));
}

// The package scope of `previous` after some members' definitions changed,
// the imports as they were: a name a changed member now defines joins, and
// one it no longer defines leaves unless another member defines it or the
// package imports it. The same set as `package_scope_of`.
SharedNames updated_package_scope(const PackageTables &tables, const PreviousPackage &previous,
                                  std::span<const LayoutFile> files) {
  SortedNames names = *previous.tables->scope;
  // Views into the previous exports, which the previous scope keeps alive.
  std::vector<std::string_view> dropped;
  for (const std::size_t index : tables.members) {
    const SharedNames &before = previous.files[index].exports();
    const SharedNames &now = files[index].exports();
    if (before == now) {
      continue;
    }
    const SortedNames &old_names = names_of(before);
    const SortedNames &new_names = names_of(now);
    for (const std::string &name : new_names) {
      if (!old_names.contains(name)) {
        names.insert(name);
      }
    }
    for (const std::string &name : old_names) {
      if (!new_names.contains(name)) {
        dropped.push_back(name);
      }
    }
  }
  for (const std::string_view name : dropped) {
    const bool kept =
        tables.imports.contains(name) ||
        std::any_of(tables.members.begin(), tables.members.end(), [&](std::size_t index) {
          return names_of(files[index].exports()).contains(name);
        });
    if (const auto found = names.find(name); !kept && found != names.end()) {
      names.erase(found);
    }
  }
  return std::make_shared<const SortedNames>(std::move(names));
}

// A registering `useDynLib` binds every routine the package's sources
// list. When no name beyond the directives' own came of those sources (a
// package copied without `src/`), the routines are unknown: then the names
// the code gives `.Call()` and its kin are bound, and so are the names with
// the directive's `.fixes` prefix. The prefix (maybe empty) in that case;
// none when the routines were read or nothing registers.
std::optional<std::string> unread_registration_prefix(std::string_view namespace_text,
                                                      const SortedNames *routines) {
  if (namespace_text.find("useDynLib") == std::string_view::npos) {
    return std::nullopt;
  }
  const DynLibBindings bindings = read_dynlib_bindings(namespace_text);
  if (!bindings.registration) {
    return std::nullopt;
  }
  if (routines != nullptr &&
      std::any_of(routines->begin(), routines->end(),
                  [&](const std::string &name) { return !bindings.names.contains(name); })) {
    return std::nullopt;
  }
  return bindings.registration->prefix;
}

// Adds to `globals` each name a member reads that starts with one of
// `patterns` may be: a name bound under a computed name may be any of
// them.
void add_patterned_reads(const PackageTables &tables, std::span<const LayoutFile> layout,
                         const SortedNames &patterns, SortedNames &globals) {
  if (patterns.empty()) {
    return;
  }
  for (const std::size_t index : tables.members) {
    for (const std::string_view name : read_names_of(layout[index])) {
      const bool matched = std::any_of(patterns.begin(), patterns.end(), [&](const auto &pattern) {
        return globals::matches_name_pattern(name, pattern);
      });
      if (matched) {
        globals.emplace(name);
      }
    }
  }
}

// One package's name tables: what its members define and read (with how
// many of them read each name), its NAMESPACE facts, what it imports, and
// the shared sets of its scope and its reads. With the same package of a
// previous scope, what the changed members leave as it was is taken from
// there: the read tables when every member reads the same sets, the
// NAMESPACE facts when its text is the same and the candidates either are
// or do not matter, and the scope updated by the members whose definitions
// changed when the imports are the same.
void fill_package_tables(PackageTables &tables, const Path &root,
                         std::span<const LayoutFile> layout, const PreviousPackage *previous,
                         const PathMap<std::string> &namespace_texts,
                         const PathMap<SortedNames> &native_routines,
                         const PathMap<SortedNames> &external_reads,
                         const PathMap<SortedNames> &internal_data) {
  const PackageTables *before = previous != nullptr ? previous->tables : nullptr;
  // Declared globals are names the package's code may read without a
  // definition, as R CMD check takes them: in scope as imports are.
  SortedNames globals;
  SortedNames patterns;
  SortedNames native_calls;
  bool reads_same = before != nullptr;
  bool definitions_same = before != nullptr;
  for (const std::size_t index : tables.members) {
    const FileScopeFacts &facts = *layout[index].facts;
    const SortedNames &declared = names_of(facts.declared_globals);
    globals.insert(declared.begin(), declared.end());
    const SortedNames &declared_patterns = names_of(facts.declared_patterns);
    patterns.insert(declared_patterns.begin(), declared_patterns.end());
    const SortedNames &calls = names_of(facts.native_calls);
    native_calls.insert(calls.begin(), calls.end());
    tables.globals_open = tables.globals_open || facts.globals_open;
    tables.environments_reassigned = tables.environments_reassigned || facts.reassigns_environment;
    if (before != nullptr) {
      const LayoutFile &was = previous->files[index];
      const LayoutFile &is = layout[index];
      // The same object, which owns the sets it views: the counts' views
      // into them stay valid.
      reads_same = reads_same && was.read_names() == is.read_names();
      definitions_same = definitions_same && was.exports() == is.exports();
    }
  }
  const SortedNames *external = find_in(external_reads, root);
  reads_same = reads_same && same_optional_names(before->external_reads, external);
  if (const std::string *text = find_in(namespace_texts, root)) {
    tables.namespace_text = *text;
    if (before != nullptr && before->namespace_facts && before->namespace_text == *text &&
        (definitions_same || !before->namespace_facts->reads_candidates)) {
      tables.namespace_facts = before->namespace_facts;
    } else {
      tables.namespace_facts = read_namespace_facts(member_definitions(tables, layout), *text);
    }
  }
  if (tables.namespace_facts) {
    tables.imports = tables.namespace_facts->import_from_names;
  }
  const SortedNames *routines = find_in(native_routines, root);
  if (routines != nullptr) {
    tables.imports.insert(routines->begin(), routines->end());
  }
  if (tables.namespace_text && !native_calls.empty()) {
    if (const std::optional<std::string> prefix =
            unread_registration_prefix(*tables.namespace_text, routines)) {
      globals.merge(native_calls);
      if (!prefix->empty()) {
        patterns.insert(*prefix + globals::kAnyText);
      }
    }
  }
  add_patterned_reads(tables, layout, patterns, globals);
  if (const SortedNames *objects = find_in(internal_data, root)) {
    tables.imports.insert(objects->begin(), objects->end());
  }
  tables.imports.merge(globals);
  const bool imports_same = before != nullptr && before->imports == tables.imports;
  if (imports_same && definitions_same) {
    tables.scope = before->scope;
  } else if (imports_same) {
    tables.scope = updated_package_scope(tables, *previous, layout);
  } else {
    tables.scope = package_scope_of(tables, layout);
  }

  if (reads_same) {
    tables.read_counts = before->read_counts;
    tables.external_reads = before->external_reads;
    tables.reads = before->reads;
    return;
  }
  auto counts = std::make_shared<ScopeLayout::ReadCounts>();
  // Room for every read at once: the table is never rehashed as it fills.
  std::size_t reads_of_members = 0;
  for (const std::size_t index : tables.members) {
    reads_of_members += read_names_of(layout[index]).size();
  }
  counts->reserve(reads_of_members);
  for (const std::size_t index : tables.members) {
    for (const std::string_view name : read_names_of(layout[index])) {
      ++(*counts)[name];
    }
  }
  // A name the compiled code or an addin refers to is read by a member
  // the project cannot see, so it counts once more: no file's read of it
  // is private.
  if (external != nullptr) {
    tables.external_reads = std::make_shared<const SortedNames>(*external);
    for (const std::string &name : *tables.external_reads) {
      ++(*counts)[name];
    }
  }
  std::vector<std::string_view> reads;
  reads.reserve(counts->size());
  for (const auto &entry : *counts) {
    reads.push_back(entry.first);
  }
  std::sort(reads.begin(), reads.end());
  SortedNames package_reads;
  std::copy(reads.begin(), reads.end(), appender(package_reads));
  tables.reads = std::make_shared<const SortedNames>(std::move(package_reads));
  tables.read_counts = std::move(counts);
}

// A file's definitions: its package's scope, what the files it reaches
// define, and its own definitions that its package does not import.
DefinitionView build_view(const ScopeLayout &layout, std::size_t f,
                          std::type_identity<DefinitionView> /*kind*/) {
  const LayoutFile &file = layout.files[f];
  const PackageTables *package = file.package;
  DefinitionView definitions;
  definitions.package_names = package ? package->scope : shared_empty_names();
  for (const std::size_t s : layout.structure->reach[f]) {
    const SortedNames &exports = names_of(layout.files[s].exports());
    definitions.sourced_names.insert(exports.begin(), exports.end());
  }
  for (const std::string &name : names_of(file.exports())) {
    if (package == nullptr || !package->imports.contains(name)) {
      definitions.own_names.emplace_hint(definitions.own_names.end(), name);
    }
  }
  return definitions;
}

// A file's reads: its package's, those of the files that reach it, and its
// own that no other member of its package nor a file reaching it reads.
ReadView build_view(const ScopeLayout &layout, std::size_t f,
                    std::type_identity<ReadView> /*kind*/) {
  const PackageTables *package = layout.files[f].package;
  ReadView reads;
  reads.package_reads = package ? package->reads : shared_empty_names();
  for (const std::size_t g : layout.structure->reached_by[f]) {
    for (const std::string_view name : read_names_of(layout.files[g])) {
      reads.sourcer_reads.emplace(name);
    }
  }
  if (package != nullptr) {
    for (const std::string_view name : read_names_of(layout.files[f])) {
      const auto counted = package->read_counts->find(name);
      if (counted != package->read_counts->end() && counted->second == 1 &&
          !reads.sourcer_reads.contains(name)) {
        reads.private_reads.emplace_hint(reads.private_reads.end(), name);
      }
    }
  }
  return reads;
}

// The NAMESPACE sets of each package, under its root.
void record_namespace_tables(ProjectScope &scope, const PathMap<PackageTables> &packages) {
  for (const auto &[root, tables] : packages) {
    if (!tables.namespace_facts) {
      continue;
    }
    scope.exported_names.insert_or_assign(root, tables.namespace_facts->exports);
    scope.s3_methods.insert_or_assign(root, tables.namespace_facts->s3_methods);
    if (tables.namespace_facts->imported_packages) {
      scope.imported_packages.insert_or_assign(root, tables.namespace_facts->imported_packages);
    }
  }
}

} // namespace

SharedFileScopeFacts shared_scope_facts(FileScopeFacts facts) {
  if (!facts.read_names) {
    facts.read_names = std::make_shared<const std::vector<std::string_view>>(
        stripped_read_names(facts.free_reads, facts.qualified_reads, facts.use_only_reads));
  }
  return std::make_shared<const FileScopeFacts>(std::move(facts));
}

std::vector<std::string_view> stripped_read_names(const SharedNames &free_reads,
                                                  const SharedNames &qualified_reads,
                                                  const SharedNames &use_only_reads) {
  std::vector<std::string_view> list;
  for (const SharedNames *reads : {&free_reads, &qualified_reads, &use_only_reads}) {
    for (const std::string &name : names_of(*reads)) {
      list.push_back(semantic::strip_backticks(name));
    }
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

bool operator==(const FileScopeFacts &a, const FileScopeFacts &b) {
  return same_shared(a.exports, b.exports) && same_shared(a.free_reads, b.free_reads) &&
         same_shared(a.qualified_reads, b.qualified_reads) &&
         same_shared(a.use_only_reads, b.use_only_reads) && same_shared(a.edges, b.edges) &&
         same_shared(a.events, b.events) && same_shared(a.declared_globals, b.declared_globals) &&
         same_shared(a.declared_patterns, b.declared_patterns) &&
         same_shared(a.native_calls, b.native_calls) && a.globals_open == b.globals_open &&
         a.reassigns_environment == b.reassigns_environment;
}

bool operator==(const DefinitionView &a, const DefinitionView &b) {
  return same_names(a.package_names, b.package_names) && a.sourced_names == b.sourced_names &&
         a.own_names == b.own_names;
}

bool operator==(const ReadView &a, const ReadView &b) {
  return same_names(a.package_reads, b.package_reads) && a.sourcer_reads == b.sourcer_reads &&
         a.private_reads == b.private_reads;
}

// The view of a file that holds nothing of its own (an empty file outside
// any package): the shared empty one, which every such file points at.
bool holds_nothing(const DefinitionView &view) {
  return view.package_names == shared_empty_names() && view.sourced_names.empty() &&
         view.own_names.empty();
}
bool holds_nothing(const ReadView &view) {
  return view.package_reads == shared_empty_names() && view.sourcer_reads.empty() &&
         view.private_reads.empty();
}
const DefinitionView &empty_view(std::type_identity<DefinitionView> /*kind*/) {
  return empty_definition_view();
}
const ReadView &empty_view(std::type_identity<ReadView> /*kind*/) { return empty_read_view(); }

// The view once built: null until then, the shared empty view, or one the
// table owns. 8 bytes a file: a run over many files that never reads most
// views pays for no more, and the empty ones cost nothing else.
template <typename View> struct FileViews<View>::Slot { std::atomic<const View *> view{nullptr}; };

template <typename View> FileViews<View>::FileViews() = default;

template <typename View>
FileViews<View>::FileViews(std::shared_ptr<const ScopeLayout> layout, std::size_t slots)
    : layout_(std::move(layout)), slots_(std::make_unique<Slot[]>(slots)) {
  check_invariant(layout_ == nullptr || layout_->files.size() == slots,
                  "a scope has one view slot per file");
}

template <typename View> FileViews<View>::FileViews(FileViews &&) noexcept = default;

template <typename View> FileViews<View> &FileViews<View>::operator=(FileViews &&other) noexcept {
  if (this != &other) {
    release_views();
    layout_ = std::move(other.layout_);
    slots_ = std::move(other.slots_);
  }
  return *this;
}

template <typename View> FileViews<View>::~FileViews() { release_views(); }

template <typename View> void FileViews<View>::release_views() noexcept {
  if (!layout_ || !slots_) {
    return;
  }
  const View *empty = &empty_view(std::type_identity<View>{});
  // One slot per input file, in order; a slot never read is null.
  for (std::size_t index = 0; index < layout_->files.size(); ++index) {
    const View *view = slots_[index].view.load(std::memory_order_relaxed);
    if (view != empty) {
      delete view;
    }
  }
}

template <typename View> std::size_t FileViews<View>::size() const noexcept {
  return layout_ ? layout_->structure->by_path.size() : 0;
}

template <typename View> bool FileViews<View>::contains(const Path &path) const {
  return layout_ && layout_->structure->by_path.find(path.str()).has_value();
}

template <typename View> const View *FileViews<View>::find(const Path &path) const {
  if (!layout_) {
    return nullptr;
  }
  const std::optional<std::size_t> found = layout_->structure->by_path.find(path.str());
  if (!found) {
    return nullptr;
  }
  const std::size_t index = *found;
  std::atomic<const View *> &slot = slots_[index].view;
  if (const View *view = slot.load(std::memory_order_acquire)) {
    return view;
  }
  // Built without a lock: a view is a function of the layout, so threads
  // that race build equal views and the first one published stays. A view
  // that fails to build (out of memory) leaves the slot unset, and the next
  // read tries again.
  View built = build_view(*layout_, index, std::type_identity<View>{});
  const View *empty = &empty_view(std::type_identity<View>{});
  std::unique_ptr<const View> owned =
      holds_nothing(built) ? nullptr : std::make_unique<const View>(std::move(built));
  const View *made = owned ? owned.get() : empty;
  const View *expected = nullptr;
  if (!slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    return expected;
  }
  (void)owned.release();
  return made;
}

template <typename View> const View &FileViews<View>::at(const Path &path) const {
  const View *view = find(path);
  if (view == nullptr) {
    throw std::out_of_range("the scope holds no view of the file");
  }
  return *view;
}

template class FileViews<DefinitionView>;
template class FileViews<ReadView>;

SharedSourceStructure build_source_structure(std::span<const ScopeFileInput> files,
                                             const PathMap<bool> &package_flags) {
  auto structure = std::make_shared<SourceStructure>();
  const std::size_t count = files.size();
  record_file_tables(*structure, files, package_flags);
  structure->reach =
      source_closures(*structure, files, structure->by_path, testthat_helpers(files));
  // The reverse lists, each in ascending order of the reaching file.
  IndexLists &reached_by = structure->reached_by;
  reached_by.starts.assign(count + 1, 0);
  for (const std::size_t s : structure->reach.indexes) {
    ++reached_by.starts[s + 1];
  }
  for (std::size_t f = 0; f < count; ++f) {
    reached_by.starts[f + 1] += reached_by.starts[f];
  }
  reached_by.indexes.resize(structure->reach.indexes.size());
  std::vector<std::size_t> filled(reached_by.starts.begin(), reached_by.starts.end() - 1);
  for (std::size_t f = 0; f < count; ++f) {
    for (const std::size_t s : structure->reach[f]) {
      reached_by.indexes[filled[s]++] = f;
    }
  }
  return structure;
}

PathIndex::PathIndex(std::span<const Path> paths)
    : PathIndex([&] {
        std::vector<std::string_view> texts;
        texts.reserve(paths.size());
        for (const Path &path : paths) {
          texts.emplace_back(path.str());
        }
        return texts;
      }()) {}

PathIndex::PathIndex(std::span<const std::string_view> paths) {
  std::size_t bytes = 0;
  for (const std::string_view path : paths) {
    bytes += path.size();
  }
  check_invariant(bytes <= UINT32_MAX && paths.size() <= UINT32_MAX,
                  "a path index holds less than 4 GiB of paths");
  texts_.reserve(bytes);
  ends_.reserve(paths.size());
  for (const std::string_view path : paths) {
    texts_.append(path);
    ends_.push_back(static_cast<std::uint32_t>(texts_.size()));
  }
  std::vector<std::uint32_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = static_cast<std::uint32_t>(i);
  }
  // By text, then position: the last of a run of one text is its latest.
  std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
    const int compared = paths[a].compare(paths[b]);
    return compared != 0 ? compared < 0 : a < b;
  });
  order_.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 == order.size() || paths[order[i]] != paths[order[i + 1]]) {
      order_.push_back(order[i]);
    }
  }
}

std::optional<std::size_t> PathIndex::find(std::string_view text) const {
  const auto found = std::ranges::lower_bound(
      order_, text, std::less<>(), [&](std::uint32_t position) { return path(position); });
  if (found == order_.end() || path(*found) != text) {
    return std::nullopt;
  }
  return *found;
}

const SharedSourceStructure &empty_source_structure() {
  static const SharedSourceStructure *const structure =
      new SharedSourceStructure(std::make_shared<const SourceStructure>());
  return *structure;
}

ProjectScope build_project_scope(std::span<const ScopeFileInput> files,
                                 const PathMap<std::string> &namespace_texts,
                                 const PathMap<bool> &package_flags,
                                 const PathMap<SortedNames> &native_routines,
                                 const PathMap<SortedNames> &external_reads,
                                 const PathMap<SortedNames> &internal_data) {
  return build_project_scope(build_source_structure(files, package_flags), files, namespace_texts,
                             native_routines, external_reads, internal_data);
}

ProjectScope build_project_scope(SharedSourceStructure structure,
                                 std::span<const ScopeFileInput> files,
                                 const PathMap<std::string> &namespace_texts,
                                 const PathMap<SortedNames> &native_routines,
                                 const PathMap<SortedNames> &external_reads,
                                 const PathMap<SortedNames> &internal_data,
                                 const ProjectScope *previous) {
  check_invariant(structure != nullptr && structure->by_path.inputs() == files.size(),
                  "a scope is built on the structure of its own files");
  std::vector<SharedFileScopeFacts> facts;
  facts.reserve(files.size());
  for (std::size_t f = 0; f < files.size(); ++f) {
    check_invariant(structure->by_path.path(f) == files[f].path.str() &&
                        (structure->package_of[f] == SourceStructure::kNoPackage
                             ? !files[f].package_root
                             : files[f].package_root == structure->roots[structure->package_of[f]]),
                    "a scope is built on the structure of its own files");
    facts.push_back(files[f].facts);
  }
  return build_project_scope(std::move(structure), std::move(facts), namespace_texts,
                             native_routines, external_reads, internal_data, previous);
}

ProjectScope build_project_scope(SharedSourceStructure structure,
                                 std::vector<SharedFileScopeFacts> facts,
                                 const PathMap<std::string> &namespace_texts,
                                 const PathMap<SortedNames> &native_routines,
                                 const PathMap<SortedNames> &external_reads,
                                 const PathMap<SortedNames> &internal_data,
                                 const ProjectScope *previous) {
  check_invariant(structure != nullptr && structure->by_path.inputs() == facts.size(),
                  "a scope is built on the structure of its own files");
  ProjectScope scope;
  const std::size_t count = facts.size();
  auto layout = std::make_shared<ScopeLayout>();
  layout->structure = structure;
  scope.structure = std::move(structure);
  index_files(*layout, std::move(facts));

  // A previous scope on the same structure has the same packages with the
  // same members.
  const ScopeLayout *before = previous != nullptr && previous->layout != nullptr &&
                                      previous->layout->structure == layout->structure
                                  ? previous->layout.get()
                                  : nullptr;
  for (auto &[root, tables] : layout->packages) {
    std::optional<PreviousPackage> was;
    if (before != nullptr) {
      if (const PackageTables *found = find_in(before->packages, root)) {
        was = PreviousPackage{found, before->files};
      }
    }
    fill_package_tables(tables, root, layout->files, was ? &*was : nullptr, namespace_texts,
                        native_routines, external_reads, internal_data);
    for (const std::size_t member : tables.members) {
      if (tables.globals_open) {
        scope.open_globals.insert(Path(layout->structure->by_path.path(member)));
      }
      if (tables.environments_reassigned) {
        scope.reassigned_environments.insert(Path(layout->structure->by_path.path(member)));
      }
    }
  }

  record_namespace_tables(scope, layout->packages);
  // Each file's views are built from the tables above when first read.
  scope.layout = layout;
  scope.definition_views = FileViews<DefinitionView>(layout, count);
  scope.read_views = FileViews<ReadView>(std::move(layout), count);
  return scope;
}

const FileScopeFacts *scope_file_facts(const ProjectScope &scope, const Path &file) {
  if (scope.layout == nullptr) {
    return nullptr;
  }
  const std::optional<std::size_t> found = scope.layout->structure->by_path.find(file.str());
  if (!found) {
    return nullptr;
  }
  const FileScopeFacts &facts = *scope.layout->files[*found].facts;
  const bool holds = holds_something(facts.events) || holds_something(facts.exports) ||
                     holds_something(facts.edges);
  return holds ? &facts : nullptr;
}

const PathSet *scope_file_entry(const ProjectScope &scope, const Path &file) {
  const Path *root = find_in(scope.structure->file_packages, file);
  if (root == nullptr) {
    return nullptr;
  }
  const SharedPathSet *members = find_in(scope.structure->package_files, *root);
  return members == nullptr ? nullptr : members->get();
}

bool scope_package_complete(const ProjectScope &scope, const Path &file) {
  const bool *complete = find_in(scope.structure->package_complete, file);
  return complete == nullptr || *complete;
}

FileScopeView scope_entries_for_file(const ProjectScope &scope, const Path &file) {
  const PathSet *outside = find_in(scope.structure->sourced_outside, file);
  return {outside ? outside : &empty_paths(), &file, scope_file_entry(scope, file)};
}

FileScopeView scope_entries_seeing_file(const ProjectScope &scope, const Path &file) {
  const PathSet *outside = find_in(scope.structure->sourcers_outside, file);
  return {outside ? outside : &empty_paths(), &file, scope_file_entry(scope, file)};
}

VisibilityRefs scope_visibility_for_file(const ProjectScope &scope, const Path &file) {
  const Path *root = find_in(scope.structure->file_packages, file);
  const auto shared = [&](const PathMap<SharedNames> &table) -> const SortedNames * {
    const SharedNames *names = root ? find_in(table, *root) : nullptr;
    return names ? &names_of(*names) : &empty_names();
  };
  const DefinitionView *definitions = scope.definition_views.find(file);
  const ReadView *reads = scope.read_views.find(file);
  return {definitions ? definitions : &empty_definition_view(),
          reads ? reads : &empty_read_view(),
          shared(scope.exported_names),
          shared(scope.s3_methods),
          shared(scope.imported_packages),
          scope.structure->unresolved_sourcers.contains(file),
          scope.open_globals.contains(file),
          scope.reassigned_environments.contains(file)};
}

std::vector<Path> definers_in_file(const ProjectScope &scope, const Path &start,
                                   std::string_view name) {
  std::vector<Path> result;
  if (scope.layout == nullptr || scope.layout->files.empty()) {
    return result;
  }
  std::vector<const Path *> stack = {&start};
  PathSet visited;
  while (!stack.empty()) {
    const Path &path = *stack.back();
    stack.pop_back();
    if (!visited.insert(path).second) {
      continue;
    }
    const FileScopeFacts *sequence = scope_file_facts(scope, path);
    if (sequence == nullptr) {
      continue;
    }
    if (names_of(sequence->exports).contains(name)) {
      result.push_back(path);
    }
    for (const SourceEdgeKey &edge : edges_of(sequence->edges)) {
      if (edge.target && !edge.local) {
        stack.push_back(&*edge.target);
      }
    }
  }
  return result;
}

DefinitionResolution sourced_chain_definitions(const ProjectScope &scope, const Path &file,
                                               std::string_view name) {
  const FileScopeFacts *sequence = scope_file_facts(scope, file);
  if (sequence == nullptr) {
    return DefinitionResolution::undefined();
  }
  EventWalk walk;
  for (const TopLevelEvent &event : events_of(sequence->events)) {
    walk.step(scope, file, name, event);
  }
  return walk.meaning();
}

ReadsResolution unique_package_definition(const ProjectScope &scope, const Path &file,
                                          std::string_view name) {
  const FileScopeFacts *sequence = scope_file_facts(scope, file);
  if (sequence == nullptr) {
    return ReadsResolution::no_reads();
  }
  EventWalk walk;
  bool seen_read = false;
  bool ambiguous_read = false;
  bool unbound_read = false;
  PathSet defs;
  for (const TopLevelEvent &event : events_of(sequence->events)) {
    walk.step(scope, file, name, event);
    if (!is_read_of(event, name)) {
      continue;
    }
    seen_read = true;
    if (walk.ambiguous()) {
      ambiguous_read = true;
    } else if (walk.current) {
      defs.insert(*walk.current);
    } else {
      unbound_read = true;
    }
  }
  if (!seen_read) {
    return ReadsResolution::no_reads();
  }
  if (ambiguous_read) {
    return ReadsResolution::ambiguous();
  }
  if (defs.size() == 1 && !unbound_read) {
    return ReadsResolution::defined(*defs.begin());
  }
  if (defs.empty()) {
    return ReadsResolution::undefined();
  }
  return ReadsResolution::ambiguous();
}

std::vector<std::pair<cst::TextSpan, DefinitionResolution>>
definitions_before_read(const ProjectScope &scope, const Path &file, std::string_view name,
                        std::span<const SpannedTopLevelEvent> events) {
  std::vector<std::pair<cst::TextSpan, DefinitionResolution>> result;
  EventWalk walk;
  for (const auto &[event, span] : events) {
    walk.step(scope, file, name, event);
    if (is_read_of(event, name)) {
      check_invariant(span.has_value(), "a Read event always carries its span");
      result.emplace_back(*span, walk.meaning());
    }
  }
  return result;
}

} // namespace orvex::project::scope
