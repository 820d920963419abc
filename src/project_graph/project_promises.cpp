#include "src/project_graph/project_promises.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "orvex-base/error.hpp"
#include "src/incremental/engine/query.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/project_graph/workspace_project.hpp"
#include "src/semantic/symbols.hpp"

namespace orvex::project_graph {

namespace {

using project::promises::FunctionPromiseSeed;
using project::promises::PromiseForward;

/// Function name to its seed, for one package; the names and seeds live in
/// the file-level query values, which outlive the query body.
using SeedMap = std::map<std::string_view, const FunctionPromiseSeed *>;

// A parameter that becomes unforced once every parameter its forwards bind
// to is unforced (none at all for a parameter the body may leave
// unevaluated and forwards nowhere).
struct Candidate {
  FunctionPromises *function = nullptr;
  std::string_view param;
  std::vector<std::pair<const FunctionPromises *, std::string_view>> targets;
};

// The parameter of `callee` that the forward's argument binds to: none when
// it lands in `...` or binds nothing.
std::optional<std::string_view> bound_param(const FunctionPromises &callee,
                                            const PromiseForward &forward) {
  const std::vector<std::string_view> formals(callee.params.begin(), callee.params.end());
  std::vector<std::optional<std::string_view>> actual_names;
  actual_names.reserve(forward.arg_names.size());
  for (const std::optional<std::string> &name : forward.arg_names) {
    actual_names.push_back(name ? std::optional<std::string_view>(*name) : std::nullopt);
  }
  if (forward.position >= actual_names.size()) {
    return std::nullopt;
  }
  return semantic::match_call_arguments(actual_names, formals)[forward.position];
}

// The candidates of one function, in parameter order. A parameter the body
// evaluates never is one, nor is one forwarded to something that is not a
// function of the package or to no parameter of it: those stay forced
// whatever the other functions do, so they are dropped here once rather
// than tested on every pass.
void add_candidates(const FunctionPromiseSeed &seed, FunctionPromises &function,
                    const FunctionPromiseMap &package, std::vector<Candidate> &candidates) {
  for (const std::string &param : seed.params) {
    // A parameter the body never reads counts as evaluated: nothing says
    // the function means to leave it alone, so names passed to it are
    // still checked.
    if (seed.forced.contains(param) || seed.unread.contains(param)) {
      continue;
    }
    Candidate candidate{&function, param, {}};
    bool forwarded = false;
    bool reachable = true;
    for (const PromiseForward &forward : seed.forwards) {
      if (forward.param != param) {
        continue;
      }
      forwarded = true;
      const auto callee = package.find(forward.callee);
      const std::optional<std::string_view> bound =
          callee == package.end() ? std::nullopt : bound_param(callee->second, forward);
      if (!bound) {
        reachable = false;
        break;
      }
      candidate.targets.emplace_back(&callee->second, *bound);
    }
    // The seed's `uncertain` holds what the body may leave unevaluated
    // (captured or deferred); a parameter that is neither that nor
    // forwarded is evaluated.
    if (reachable && (forwarded || seed.uncertain.contains(param))) {
      candidates.push_back(std::move(candidate));
    }
  }
}

// The package's promises at the least fixpoint. Each pass reads only what
// the passes before it decided: the additions are gathered first and made
// after, so the order in which functions are visited does not matter. Sets
// only grow, so the loop ends after at most one pass more than the longest
// chain of forwards.
FunctionPromiseMap propagate(const SeedMap &seeds) {
  FunctionPromiseMap package;
  // The seeds come in the map's own order: each name goes at the end.
  for (const auto &[name, seed] : seeds) {
    package.emplace_hint(package.end(), std::string(name), FunctionPromises{seed->params, {}});
  }
  std::vector<Candidate> pending;
  for (const auto &[name, seed] : seeds) {
    const auto function = package.find(name);
    check_invariant(function != package.end(), "seed installed above");
    add_candidates(*seed, function->second, package, pending);
  }

  while (!pending.empty()) {
    // The candidates still waiting for a target first, the ready ones after.
    const auto first_ready =
        std::stable_partition(pending.begin(), pending.end(), [](const Candidate &candidate) {
          return !std::all_of(
              candidate.targets.begin(), candidate.targets.end(),
              [](const auto &target) { return target.first->unforced.contains(target.second); });
        });
    if (first_ready == pending.end()) {
      break;
    }
    for (auto candidate = first_ready; candidate != pending.end(); ++candidate) {
      candidate->function->unforced.emplace(candidate->param);
    }
    pending.erase(first_ready, pending.end());
  }
  return package;
}

} // namespace

auto Query<QueryKind::package_code_files>::compute(IncrementalDb &db, EmptyKey) -> Value {
  PackageCodeFiles files_by_root;
  for (const ProjectFile &file : workspace_project(db).files) {
    if (!file.package_root) {
      continue;
    }
    // The root is in normal form: so must the file's directory be, for a
    // file registered under a relative path.
    const std::optional<Path> &normal = db.source_normal_path(file.file);
    const std::optional<Path> directory = normal ? normal->parent() : std::nullopt;
    if (!directory || *directory != file.package_root->join(Path("R"))) {
      continue;
    }
    files_by_root[*file.package_root].push_back(file.file);
  }
  return files_by_root;
}

auto Query<QueryKind::package_function_promises>::compute(IncrementalDb &db, EmptyKey) -> Value {
  FunctionPromiseIndex index;
  for (const auto &[root, files] : package_code_files(db)) {
    SeedMap seeds;
    for (const SourceFile file : files) {
      for (const auto &[name, seed] : incremental::file_function_promise_seeds(db, file)) {
        seeds.insert_or_assign(name, &seed);
      }
    }
    index.by_root.emplace(root, std::make_shared<const FunctionPromiseMap>(propagate(seeds)));
  }
  return index;
}

namespace {

// The promises of a package whose last seed of some name is empty where an
// earlier file gave it a function: the propagation runs afresh over the
// last seeds of the names that are functions.
PackagePromises propagate_last_seeds(IncrementalDb &db,
                                     const std::vector<incremental::SourceFile> &files) {
  SeedMap last;
  for (const SourceFile file : files) {
    for (const auto &[name, seed] : incremental::file_promise_seeds(db, file)) {
      last.insert_or_assign(name, &seed);
    }
  }
  SeedMap seeds;
  PackagePromises package;
  for (const auto &[name, seed] : last) {
    if (seed->empty()) {
      package.other_names.emplace_hint(package.other_names.end(), name);
    } else {
      seeds.emplace_hint(seeds.end(), name, seed);
    }
  }
  package.functions = std::make_shared<const FunctionPromiseMap>(propagate(seeds));
  return package;
}

} // namespace

auto Query<QueryKind::file_promise_names>::compute(IncrementalDb &db, SourceFile file) -> Value {
  PromiseNames names;
  // The seeds come in byte order: each list is sorted as it fills.
  for (const auto &[name, seed] : incremental::file_promise_seeds(db, file)) {
    (seed.empty() ? names.empty : names.functions).push_back(name);
  }
  return std::make_shared<const PromiseNames>(std::move(names));
}

namespace {

bool holds_name(const std::vector<std::string> &names, std::string_view name) {
  return std::binary_search(names.begin(), names.end(), name, std::less<>());
}

// The names a package assigns whose last seed is empty, in byte order: an
// empty seed puts its name among them, a later one that is not empty takes
// it out again.
NameSet names_last_empty(std::span<const SharedPromiseNames> files) {
  std::set<std::string_view> others;
  for (const SharedPromiseNames &file : files) {
    for (const std::string &name : file->empty) {
      others.insert(name);
    }
    if (others.empty()) {
      continue;
    }
    for (const std::string &name : file->functions) {
      others.erase(name);
    }
  }
  NameSet names;
  for (const std::string_view name : others) {
    names.emplace_hint(names.end(), name);
  }
  return names;
}

// Whether the last of `files` that assigns `name` gives it an empty seed.
bool last_seed_empty(std::span<const SharedPromiseNames> files, std::string_view name) {
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    if (holds_name((*file)->empty, name)) {
      return true;
    }
    if (holds_name((*file)->functions, name)) {
      return false;
    }
  }
  return false;
}

// The names whose seed is empty in one of `a` and `b` and not the other,
// or not empty in one and not the other: all a file's edit can move in or
// out of its package's names whose last seed is empty.
void add_moved_names(const PromiseNames &a, const PromiseNames &b,
                     std::vector<std::string_view> &moved) {
  const auto add_difference = [&](const std::vector<std::string> &x,
                                  const std::vector<std::string> &y) {
    std::set_symmetric_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(moved),
                                  std::less<>());
  };
  add_difference(a.empty, b.empty);
  add_difference(a.functions, b.functions);
}

// At most this many moved names are looked up file by file; past it the
// package's names are walked whole.
constexpr std::size_t kMovedNamesLookedUp = 16;

// How the names whose last seed is empty came out of `patch_names_last_empty`.
enum class Patch : std::uint8_t { Unchanged, Changed, WalkWhole };

// The names of `files` whose last seed is empty, from `before`, those of the
// same files when their names were `parts.names`: only the names that a
// changed file moved are looked up again. `names` is filled when they
// changed; `moved` holds the names looked up, each once.
Patch patch_names_last_empty(std::span<const SharedPromiseNames> files,
                             const PackagePromiseParts &parts, const NameSet &before,
                             std::vector<std::string_view> &moved, NameSet &names) {
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (files[f] != parts.names[f]) {
      add_moved_names(*parts.names[f], *files[f], moved);
      if (moved.size() > kMovedNamesLookedUp) {
        return Patch::WalkWhole;
      }
    }
  }
  std::sort(moved.begin(), moved.end());
  moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
  Patch patch = Patch::Unchanged;
  for (const std::string_view name : moved) {
    const auto found = before.find(name);
    const bool was = found != before.end();
    if (last_seed_empty(files, name) == was) {
      continue;
    }
    if (patch == Patch::Unchanged) {
      names = before;
      patch = Patch::Changed;
    }
    if (was) {
      names.erase(names.find(name));
    } else {
      names.emplace(name);
    }
  }
  return patch;
}

// The promises of one package and what they were computed from. `previous`
// is the package's entry in an earlier value and its parts, when that
// value had the package with the same files. A package whose propagation
// ran afresh is computed afresh: its functions follow every seed, not the
// names alone.
std::pair<SharedPackagePromises, PackagePromiseParts> package_promises(
    IncrementalDb &db, const std::vector<SourceFile> &files,
    const SharedFunctionPromises &functions,
    const std::pair<const SharedPackagePromises *, const PackagePromiseParts *> &previous) {
  PackagePromiseParts parts;
  parts.files = files;
  parts.functions = functions;
  parts.names.reserve(files.size());
  for (const SourceFile file : files) {
    parts.names.push_back(file_promise_names(db, file));
  }
  const auto [before, before_parts] = previous;
  const bool from_before = before != nullptr && !before_parts->replaced;
  if (from_before && before_parts->names == parts.names && before_parts->functions == functions) {
    return {*before, std::move(parts)};
  }
  // The names whose last seed is empty, and whether one of them may be a
  // function of the propagation: each is looked up unless the earlier value
  // was checked against the same propagation, when only the moved ones are.
  std::vector<std::string_view> moved;
  NameSet patched;
  const Patch patch = from_before ? patch_names_last_empty(parts.names, *before_parts,
                                                           (*before)->other_names, moved, patched)
                                  : Patch::WalkWhole;
  if (patch == Patch::WalkWhole) {
    patched = names_last_empty(parts.names);
  }
  const NameSet &others = patch == Patch::Unchanged ? (*before)->other_names : patched;
  const FunctionPromiseMap &propagated = *functions;
  const auto replaces = [&](std::string_view name) {
    return others.contains(name) && propagated.contains(name);
  };
  if (patch == Patch::WalkWhole || before_parts->functions != functions) {
    parts.replaced = std::any_of(others.begin(), others.end(), replaces);
  } else {
    parts.replaced = std::any_of(moved.begin(), moved.end(), replaces);
  }
  if (parts.replaced) {
    return {std::make_shared<const PackagePromises>(propagate_last_seeds(db, files)),
            std::move(parts)};
  }
  if (patch == Patch::Unchanged && (*before)->functions == functions) {
    return {*before, std::move(parts)};
  }
  PackagePromises package;
  package.functions = functions;
  package.other_names = patch == Patch::Unchanged ? others : std::move(patched);
  return {std::make_shared<const PackagePromises>(std::move(package)), std::move(parts)};
}

// The promises of every package; `previous`, the value computed before,
// lends each package whose files are the same what its changed files leave
// as it was.
PackagePromiseIndex promise_index(IncrementalDb &db, const PackagePromiseIndex *previous) {
  const FunctionPromiseIndex &functions = package_function_promises(db);
  PackagePromiseIndex index;
  for (const auto &[root, files] : package_code_files(db)) {
    const auto found = functions.by_root.find(root);
    check_invariant(found != functions.by_root.end(), "every package with code has functions");
    std::pair<const SharedPackagePromises *, const PackagePromiseParts *> before{nullptr, nullptr};
    if (previous != nullptr) {
      const auto entry = previous->by_root.find(root);
      const auto parts = previous->parts_by_root.find(root);
      if (entry != previous->by_root.end() && parts != previous->parts_by_root.end() &&
          parts->second.files == files) {
        before = {&entry->second, &parts->second};
      }
    }
    auto [package, parts] = package_promises(db, files, found->second, before);
    index.by_root.emplace(root, std::move(package));
    index.parts_by_root.emplace(root, std::move(parts));
  }
  return index;
}

} // namespace

// An empty seed has no parameters, so it yields no candidate, and a forward
// to it binds to nothing, as one to a name the package lacks: the package's
// promises are the propagation over the last seed of each name that is not
// empty, plus the names whose last seed is empty. That propagation is
// `package_function_promises`, shared as it is, unless the name's last file
// gives it an empty seed where an earlier one gave a function: then the
// function is gone and the propagation runs afresh. The names whose last
// seed is empty come from each file's `file_promise_names`; a name among
// them that the functions hold had its function replaced.
auto Query<QueryKind::project_promises>::compute(IncrementalDb &db, EmptyKey) -> Value {
  return promise_index(db, nullptr);
}

// The same from the previous value: a package whose files are the same
// looks up again only the names its changed files moved, and keeps its
// entry when they leave it as it was.
auto Query<QueryKind::project_promises>::recompute(IncrementalDb &db, EmptyKey,
                                                   const Value &previous) -> Value {
  return promise_index(db, &previous);
}

const FunctionPromises *PackagePromises::find(std::string_view name) const {
  // The entry of every name that is no function with parameters.
  static const FunctionPromises kNone;
  if (const auto function = functions->find(name); function != functions->end()) {
    return &function->second;
  }
  return other_names.contains(name) ? &kNone : nullptr;
}

bool operator==(const PackagePromises &a, const PackagePromises &b) {
  return incremental::query_values_equal(a.functions, b.functions) &&
         a.other_names == b.other_names;
}

bool FunctionPromises::evaluates(std::string_view param) const {
  return std::find(params.begin(), params.end(), param) != params.end() &&
         !unforced.contains(param);
}

namespace {

// Root by root, each holding the same shared object or an equal one.
template <typename Index> bool same_roots(const Index &a, const Index &b) {
  return std::equal(a.by_root.begin(), a.by_root.end(), b.by_root.begin(), b.by_root.end(),
                    [](const auto &x, const auto &y) {
                      return x.first == y.first &&
                             incremental::query_values_equal(x.second, y.second);
                    });
}

} // namespace

bool operator==(const PackagePromiseIndex &a, const PackagePromiseIndex &b) {
  return same_roots(a, b);
}

bool operator==(const FunctionPromiseIndex &a, const FunctionPromiseIndex &b) {
  return same_roots(a, b);
}

} // namespace orvex::project_graph
