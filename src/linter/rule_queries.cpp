/*
 * Judges whether a name in the checked file means a function of R's default packages, and picks
 * the R and roxygen2 versions to check against. The name questions share one path: the provider
 * must know a base symbol, the file must not bind the name, and the provider's package match,
 * given the attached packages, must land on a default package. They differ in the middle step,
 * where some follow the scope chain of one read and others refuse on a binding in any scope. Each
 * failed step answers false.
 */
#include "src/linter/rule_queries.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "src/rindex/default_packages.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::linter {

namespace {

using semantic::PackageMatch;
using semantic::PackageProvider;
using semantic::SemanticModel;

// The names of the packages the file attaches, in order.
std::vector<std::string_view> attached_names(const SemanticModel &model) {
  std::vector<std::string_view> out;
  out.reserve(model.attached_packages().size());
  for (const semantic::AttachedPackage &package : model.attached_packages()) {
    out.push_back(model.name(package.name));
  }
  return out;
}

bool resolves_to_default(const SemanticModel &model, const PackageProvider &provider,
                         std::string_view name) {
  return is_default_attached_package(provider.resolve_symbol_package(name, attached_names(model)));
}

// The setting when it is a version, else the facts when the caller has
// them (their version may be none), else what the cell loads: the cell
// loads only when neither answers.
template <typename FromCell>
std::optional<VersionNumber>
effective_version(const std::optional<std::string> &setting,
                  const std::optional<std::optional<VersionNumber>> &facts, FromCell from_cell) {
  // A setting that does not parse as a version counts as absent and falls through to the facts.
  if (setting) {
    if (std::optional<VersionNumber> version = parse_version(*setting)) {
      return version;
    }
  }
  // The two optional layers differ: an empty outer one means the caller has no facts, so the cell
  // is asked, while a filled outer one with an empty inner one returns no version and the cell
  // stays unloaded.
  if (facts) {
    return *facts;
  }
  return from_cell();
}

} // namespace

bool is_default_attached_package(const PackageMatch &match) noexcept {
  if (const auto *unique = std::get_if<PackageMatch::Unique>(&match.value)) {
    return rindex::is_default_attached_package(unique->package);
  }
  // The emptiness test must come first, because `back()` on an empty vector is undefined.
  if (const auto *several = std::get_if<PackageMatch::Ambiguous>(&match.value)) {
    return !several->packages.empty() &&
           rindex::is_default_attached_package(several->packages.back());
  }
  return false;
}

bool is_locally_bound_at(const SemanticModel &model, std::uint32_t start,
                         std::uint32_t end) noexcept {
  // A range that no read covers gives false, so a token the model did not record as a read counts
  // as unbound.
  for (const semantic::ReadId id : model.reads_over(start, end)) {
    const semantic::NameRead &read = model.reads()[id];
    if (semantic::name_bound_in_scope_chain(model, read.scope, read.name)) {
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
  // Without a name token the `pkg::name` and binding tests are skipped, and the name alone
  // decides.
  const cst::CstToken token = expr->callee_name_token();
  if (token) {
    // `pkg::name` is never judged a default-package call here.
    if (const std::optional<ast::BinaryExpr> parent = ast::BinaryExpr::cast(token.parent())) {
      // The spans are compared so that only the name side of the access counts: in
      // `stats::filter(x)` the callee token is `filter`, which equals the name token, so the
      // answer is false.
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
  // Unlike the node form, this one does not look at the token's parent, so a caller that must
  // exclude `pkg::name` has to test for it beforehand.
  const std::string_view name = callee.text();
  if (!provider.is_base_symbol(name) ||
      is_locally_bound_at(model, callee.span().start, callee.span().end)) {
    return false;
  }
  return resolves_to_default(model, provider, name);
}

bool resolves_to_default_package(const SemanticModel &model, const PackageProvider &provider,
                                 std::string_view name) {
  if (!provider.is_base_symbol(name)) {
    return false;
  }
  // Bindings are compared by name id, so a name the model has no id for needs no scan. One match
  // in any function is enough: a local `c <- 1` makes the answer for `c` false across the whole
  // file.
  if (const std::optional<semantic::NameId> id = model.find_name(name)) {
    for (const semantic::Binding &binding : model.bindings()) {
      if (binding.name == *id) {
        return false;
      }
    }
  }
  return resolves_to_default(model, provider, name);
}

bool operators_resolve_to_default_package(const SemanticModel &model,
                                          const PackageProvider &provider,
                                          std::span<const std::string_view> names) {
  return std::ranges::all_of(names, [&](std::string_view name) {
    // The plain spelling is tested for bindings, but the backticked one is refused as soon as the
    // model knows the name, even if it is only read. An empty `names` gives true.
    const std::string quoted = "`" + std::string(name) + "`";
    return resolves_to_default_package(model, provider, name) &&
           !model.find_name(quoted).has_value();
  });
}

std::optional<VersionNumber>
effective_r_version(const config::CompatConfig &compat,
                    const std::optional<std::optional<VersionNumber>> &facts, VersionCell &cell) {
  // Capturing the cell by reference is enough, since the lambda runs, if at all, before this
  // function returns.
  return effective_version(compat.r, facts, [&cell] { return cell.get().r; });
}

std::optional<VersionNumber>
effective_roxygen2_version(const config::CompatConfig &compat,
                           const std::optional<std::optional<VersionNumber>> &facts,
                           VersionCell &cell) {
  // When both version functions get the same cell, a single load serves them both.
  return effective_version(compat.roxygen2, facts, [&cell] { return cell.get().roxygen2; });
}

} // namespace orvex::linter
