// Questions the lint rules share about the file under check: whether a name,
// a call or an identifier means a function of R's default packages rather
// than a local definition or an attached package's function of the same
// name; whether a read is captured by a binding of the file; and which R and
// roxygen2 releases the package must support.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "orvex-base/version_number.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/config/compat_config.hpp"
#include "src/project/package_lookups.hpp"
#include "src/semantic/model.hpp"
#include "src/semantic/package_provider.hpp"

namespace orvex::linter {

/// True when the answer names one of the seven default packages: the one
/// package, or the last of several (a package attached later masks them).
bool is_default_attached_package(const semantic::PackageMatch &match) noexcept;

/// True when some read with exactly the range [start, end) has its name
/// bound in a scope of its chain, before or after it.
bool is_locally_bound_at(const semantic::SemanticModel &model, std::uint32_t start,
                         std::uint32_t end) noexcept;

/// The callee of `call` names a default package's function: the provider
/// knows it as a base symbol, it is not written `pkg::name`, not bound in
/// the file where it is read, and no package the file attaches masks it.
bool node_resolves_to_default_package(const semantic::SemanticModel &model,
                                      const semantic::PackageProvider &provider, cst::CstNode call);

/// The same for an identifier token, the callee of the call a rule looks at.
bool call_resolves_to_default_package(const semantic::SemanticModel &model,
                                      const semantic::PackageProvider &provider,
                                      cst::CstToken callee);

/// The same for a bare name: no binding of the file, in any scope, has it.
bool resolves_to_default_package(const semantic::SemanticModel &model,
                                 const semantic::PackageProvider &provider, std::string_view name);

/// True when each of the operators `names` (`&&`, `!`, ...) means R's own:
/// no binding of the file, written plain or in backticks, has its name, and
/// no attached package masks it.
bool operators_resolve_to_default_package(const semantic::SemanticModel &model,
                                          const semantic::PackageProvider &provider,
                                          std::span<const std::string_view> names);

/// The minimum versions a package declares: R (the lowest of `Depends`) and
/// roxygen2.
struct PackageVersions {
  std::optional<VersionNumber> r;
  std::optional<VersionNumber> roxygen2;
};

/// The package's minimum versions, computed at most once, on first use, by
/// the loader it is given; safe to share between threads.
class VersionCell {
public:
  explicit VersionCell(std::function<PackageVersions()> load) : load_(std::move(load)) {}
  const PackageVersions &get() {
    std::call_once(once_, [this] { versions_ = load_(); });
    return versions_;
  }

private:
  std::function<PackageVersions()> load_;
  std::once_flag once_;
  PackageVersions versions_;
};

/// The R version rules check against: the `[compat]` setting when it is a
/// version; else, when the caller has the package's facts (`facts` holds a
/// value), their minimum R version, which may be none; else the cell's.
std::optional<VersionNumber>
effective_r_version(const config::CompatConfig &compat,
                    const std::optional<std::optional<VersionNumber>> &facts, VersionCell &cell);

/// The same for roxygen2.
std::optional<VersionNumber>
effective_roxygen2_version(const config::CompatConfig &compat,
                           const std::optional<std::optional<VersionNumber>> &facts,
                           VersionCell &cell);

} // namespace orvex::linter
