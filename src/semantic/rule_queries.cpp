/*
 * Decides whether a name or call in an R file means a default package's function, and which R and
 * roxygen2 versions apply. The default-package queries run from cheap to costly: the provider's
 * base-symbol test first, then a check for bindings in the file, and last a lookup across the
 * packages the file attaches. That lookup lists candidates in attach order, so the last one masks
 * the others and decides the answer. The version queries go from setting to facts to a shared cell
 * that loads on first use.
 */
#include "src/semantic/rule_queries.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::semantic {

namespace {

constexpr std::array<std::string_view, 7> kDefaultPackages = {
    "base", "utils", "stats", "methods", "datasets", "graphics", "grDevices"};

// What attaching `tidyverse` attaches.
constexpr std::array<std::string_view, 9> kTidyverseCore = {
    "dplyr", "forcats", "ggplot2", "lubridate", "purrr", "readr", "stringr", "tibble", "tidyr"};

bool is_default_package(std::string_view package) noexcept {
  return std::find(kDefaultPackages.begin(), kDefaultPackages.end(), package) !=
         kDefaultPackages.end();
}

// The names of the packages the file attaches, in order.
std::vector<std::string_view> attached_names(const SemanticModel &model) {
  // The views own no text, so the result must not outlive the names held by the model.
  std::vector<std::string_view> out;
  out.reserve(model.attached_packages().size());
  for (const AttachedPackage &package : model.attached_packages()) {
    out.push_back(model.name(package.name));
  }
  return out;
}

// Every package the file attaches counts, wherever the name is used. The temporary vector lives
// until the full expression ends, which keeps the span passed to the provider valid during the
// call.
bool resolves_to_default(const SemanticModel &model, const PackageProvider &provider,
                         std::string_view name) {
  return is_default_attached_package(provider.resolve_symbol_package(name, attached_names(model)));
}

// The setting when it is a version, else the facts when the caller has
// them (their version may be none), else what the cell reads from disk: the
// disk is read only when neither answers.
template <typename FromCell>
std::optional<config::Version>
effective_version(const std::optional<std::string> &setting,
                  const std::optional<std::optional<config::Version>> &facts, FromCell from_cell) {
  // A setting that does not parse as a version is passed over, not reported, and the facts are
  // tried next.
  if (setting) {
    if (std::optional<config::Version> version = config::parse_version(*setting)) {
      return version;
    }
  }
  // Only the outer optional is tested. Facts that hold an empty version return none here, and the
  // cell is not asked.
  if (facts) {
    return *facts;
  }
  return from_cell();
}

} // namespace

std::span<const std::string_view> tidyverse_core_packages() noexcept { return kTidyverseCore; }

bool BuiltinPackageProvider::package_exports_known(std::string_view package) const {
  return is_default_package(package) || embedded_symbol_table().has_package(package);
}

std::vector<std::string> BuiltinPackageProvider::package_attaches(std::string_view package) const {
  if (package == "tidyverse") {
    return {kTidyverseCore.begin(), kTidyverseCore.end()};
  }
  return {};
}

bool BuiltinPackageProvider::is_base_symbol(std::string_view name) const {
  return default_package_exports().names.contains(strip_backticks(name));
}

// Default packages go in first and attached ones after, so the order of candidates is the order of
// masking. If the tables list `filter` under both stats and dplyr, attaching dplyr gives {stats,
// dplyr}, an ambiguous match whose last entry, dplyr, wins.
PackageMatch
BuiltinPackageProvider::resolve_symbol_package(std::string_view name,
                                               std::span<const std::string_view> attached) const {
  std::vector<std::string> candidates;
  const PackageMatch defaults = builtin_exports_lookup(default_package_exports().by_name, name);
  if (const auto *unique = std::get_if<PackageMatch::Unique>(&defaults.value)) {
    candidates.push_back(unique->package);
  } else if (const auto *several = std::get_if<PackageMatch::Ambiguous>(&defaults.value)) {
    candidates = several->packages;
  }
  const PackageExportTable &table = embedded_symbol_table();
  // A package already listed keeps its earlier place, so attaching a default package again does
  // not move it past those that mask it.
  auto consider = [&](std::string_view package) {
    if (package_exports_name(table, package, name) &&
        std::find(candidates.begin(), candidates.end(), package) == candidates.end()) {
      candidates.emplace_back(package);
    }
  };
  for (const std::string_view package : attached) {
    consider(package);
    // The core packages are considered right after tidyverse itself, so a package attached later
    // in the file still comes after them and masks them.
    if (package == "tidyverse") {
      for (const std::string_view core : kTidyverseCore) {
        consider(core);
      }
    }
  }
  if (candidates.empty()) {
    return PackageMatch{PackageMatch::NotFound{}};
  }
  if (candidates.size() == 1) {
    return PackageMatch{PackageMatch::Unique{std::move(candidates.front())}};
  }
  return PackageMatch{PackageMatch::Ambiguous{std::move(candidates)}};
}

// Relies on the provider putting the masking package last. With {stats, dplyr} the answer is
// false; a name not found is false too.
bool is_default_attached_package(const PackageMatch &match) noexcept {
  if (const auto *unique = std::get_if<PackageMatch::Unique>(&match.value)) {
    return is_default_package(unique->package);
  }
  if (const auto *several = std::get_if<PackageMatch::Ambiguous>(&match.value)) {
    return !several->packages.empty() && is_default_package(several->packages.back());
  }
  return false;
}

bool is_locally_bound_at(const SemanticModel &model, std::uint32_t start,
                         std::uint32_t end) noexcept {
  // A read that has the range but no binding does not end the search, as another read may share
  // the range.
  for (const NameRead &read : model.reads()) {
    if (read.range.start == start && read.range.end == end &&
        name_bound_in_scope_chain(model, read.scope, read.name)) {
      return true;
    }
  }
  return false;
}

bool node_resolves_to_default_package(const SemanticModel &model, const PackageProvider &provider,
                                      cst::CstNode call) {
  const std::optional<ast::CallExpr> expr = ast::CallExpr::cast(call);
  if (!expr) {
    return false;
  }
  const std::optional<std::string_view> name = expr->callee_name();
  if (!name || !provider.is_base_symbol(*name)) {
    return false;
  }
  // Without a token there is no position to check, so the qualifier and local-binding tests are
  // skipped and the provider alone decides.
  const cst::CstToken token = expr->callee_name_token();
  if (token) {
    // `pkg::name` is never judged a default-package call here.
    if (const std::optional<ast::BinaryExpr> parent = ast::BinaryExpr::cast(token.parent())) {
      // Comparing spans makes sure the token is the name being accessed, not some other part of
      // the parent expression.
      if (const auto access = parent->namespace_access();
          access && access->name_token.span() == token.span()) {
        return false;
      }
    }
    if (is_locally_bound_at(model, token.span().start, token.span().end)) {
      return false;
    }
  }
  return resolves_to_default(model, provider, *name);
}

bool call_resolves_to_default_package(const SemanticModel &model, const PackageProvider &provider,
                                      cst::CstToken callee) {
  const std::string_view name = callee.text();
  if (!provider.is_base_symbol(name) ||
      is_locally_bound_at(model, callee.span().start, callee.span().end)) {
    return false;
  }
  return resolves_to_default(model, provider, name);
}

// With no position to start from, scopes cannot be told apart: a binding of the name inside one
// function rules it out for the whole file.
bool resolves_to_default_package(const SemanticModel &model, const PackageProvider &provider,
                                 std::string_view name) {
  if (!provider.is_base_symbol(name)) {
    return false;
  }
  // A name the model does not know can have no binding, so the scan is skipped.
  if (const std::optional<NameId> id = model.find_name(name)) {
    for (const Binding &binding : model.bindings()) {
      if (binding.name == *id) {
        return false;
      }
    }
  }
  return resolves_to_default(model, provider, name);
}

// A null shared set counts as empty, and exclusion beats both sets.
bool name_in_either_set(const NameView &view, std::string_view name) {
  const bool in_shared = view.shared && view.shared->contains(name);
  return (in_shared || view.second.contains(name)) && !view.excluded.contains(name);
}

// Backticks are stripped here because the set lookup compares names unchanged. An exported name
// counts even when the reads view excludes it.
bool name_used_elsewhere(const ProjectView &project, std::string_view name) {
  const std::string_view plain = strip_backticks(name);
  return name_in_either_set(project.reads, plain) || project.exported_names.contains(plain);
}

std::optional<config::Version>
effective_r_version(const config::CompatConfig &compat,
                    const std::optional<std::optional<config::Version>> &facts, VersionCell &cell) {
  // Wrapping the cell in a lambda delays its load until setting and facts have both failed to
  // answer.
  return effective_version(compat.r, facts, [&cell] { return cell.get().r; });
}

std::optional<config::Version>
effective_roxygen2_version(const config::CompatConfig &compat,
                           const std::optional<std::optional<config::Version>> &facts,
                           VersionCell &cell) {
  // The cell loads both versions together, so asking for this one after the R version does not run
  // the loader again.
  return effective_version(compat.roxygen2, facts, [&cell] { return cell.get().roxygen2; });
}

} // namespace orvex::semantic
