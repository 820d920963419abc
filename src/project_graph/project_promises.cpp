#include "src/project_graph/project_promises.hpp"

#include <algorithm>
#include <optional>
#include <set>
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
    const std::optional<Path> directory = file.path.parent();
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

// An empty seed has no parameters, so it yields no candidate, and a forward
// to it binds to nothing, as one to a name the package lacks: the package's
// promises are the propagation over the last seed of each name that is not
// empty, plus the names whose last seed is empty. That propagation is
// `package_function_promises`, shared as it is, unless the name's last file
// gives it an empty seed where an earlier one gave a function: then the
// function is gone and the propagation runs afresh. One walk over the
// files' seeds finds the other names: an empty seed puts its name among
// them, a later one that is not empty takes it out again; a name left there
// that the functions hold had its function replaced.
auto Query<QueryKind::project_promises>::compute(IncrementalDb &db, EmptyKey) -> Value {
  const FunctionPromiseIndex &functions = package_function_promises(db);
  PackagePromiseIndex index;
  for (const auto &[root, files] : package_code_files(db)) {
    const auto found = functions.by_root.find(root);
    check_invariant(found != functions.by_root.end(), "every package with code has functions");
    const FunctionPromiseMap &propagated = *found->second;
    std::set<std::string_view> others;
    for (const SourceFile file : files) {
      for (const auto &[name, seed] : incremental::file_promise_seeds(db, file)) {
        if (seed.empty()) {
          others.insert(name);
        } else if (!others.empty()) {
          others.erase(name);
        }
      }
    }
    const bool replaced = std::any_of(others.begin(), others.end(), [&](std::string_view name) {
      return propagated.contains(name);
    });
    if (replaced) {
      index.by_root.emplace(
          root, std::make_shared<const PackagePromises>(propagate_last_seeds(db, files)));
      continue;
    }
    PackagePromises package;
    package.functions = found->second;
    for (const std::string_view name : others) {
      package.other_names.emplace_hint(package.other_names.end(), name);
    }
    index.by_root.emplace(root, std::make_shared<const PackagePromises>(std::move(package)));
  }
  return index;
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
