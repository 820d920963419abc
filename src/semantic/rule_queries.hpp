// Questions the lint rules share about the file under check: whether a name,
// a call or an identifier means a function of R's default packages rather
// than a local definition or an attached package's function of the same
// name; whether a read is captured by a binding of the file; and which R and
// roxygen2 releases the package must support.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "src/config/format_config.hpp"
#include "src/semantic/builtin_symbols.hpp"
#include "src/semantic/model.hpp"

namespace orvex::semantic {

/// Which package provides a name, as the package index knows it.
class PackageProvider {
public:
  PackageProvider() = default;
  PackageProvider(const PackageProvider &) = delete;
  PackageProvider &operator=(const PackageProvider &) = delete;
  virtual ~PackageProvider() = default;

  /// True when one of R's seven default packages exports `name`, backticks
  /// stripped.
  [[nodiscard]] virtual bool is_base_symbol(std::string_view name) const = 0;
  /// The packages that may provide `name`: the default packages that export
  /// it, then each of `attached` that exports it, followed by those it
  /// attaches in turn; each package once.
  [[nodiscard]] virtual PackageMatch
  resolve_symbol_package(std::string_view name,
                         std::span<const std::string_view> attached) const = 0;
  /// True when anything is known of what `package` exports.
  [[nodiscard]] virtual bool package_exports_known(std::string_view package) const = 0;
  /// The packages attaching `package` attaches in turn, in order.
  [[nodiscard]] virtual std::vector<std::string>
  package_attaches(std::string_view package) const = 0;
};

/// The core packages that attaching "tidyverse" attaches, in order.
std::span<const std::string_view> tidyverse_core_packages() noexcept;

/// The provider when no package is installed and no remote list is at hand:
/// the built-in tables alone. `tidyverse` attaches its core packages; every
/// other package attaches nothing.
class BuiltinPackageProvider final : public PackageProvider {
public:
  [[nodiscard]] bool is_base_symbol(std::string_view name) const override;
  [[nodiscard]] PackageMatch
  resolve_symbol_package(std::string_view name,
                         std::span<const std::string_view> attached) const override;
  [[nodiscard]] bool package_exports_known(std::string_view package) const override;
  [[nodiscard]] std::vector<std::string> package_attaches(std::string_view package) const override;
};

/// True when the answer names one of the seven default packages: the one
/// package, or the last of several (a package attached later masks them).
bool is_default_attached_package(const PackageMatch &match) noexcept;

/// True when some read with exactly the range [start, end) has its name
/// bound in a scope of its chain, before or after it.
bool is_locally_bound_at(const SemanticModel &model, std::uint32_t start,
                         std::uint32_t end) noexcept;

/// The callee of `call` names a default package's function: the provider
/// knows it as a base symbol, it is not written `pkg::name`, not bound in
/// the file where it is read, and no package the file attaches masks it.
bool node_resolves_to_default_package(const SemanticModel &model, const PackageProvider &provider,
                                      cst::CstNode call);

/// The same for an identifier token, the callee of the call a rule looks at.
bool call_resolves_to_default_package(const SemanticModel &model, const PackageProvider &provider,
                                      cst::CstToken callee);

/// The same for a bare name: no binding of the file, in any scope, has it.
bool resolves_to_default_package(const SemanticModel &model, const PackageProvider &provider,
                                 std::string_view name);

/// A set of names that can be asked with a view of the name.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

/// One of a file's views of the project's names: the names of a shared set
/// (the file's package) or of a second set count, unless the exclusion set
/// holds them. For definitions: defined by the package (or imported) or by
/// a file it sources, and not by the file itself; for reads: read by the
/// package or by a file that sources this one, and not only by this file.
struct NameView {
  std::shared_ptr<const NameSet> shared;
  NameSet second;
  NameSet excluded;
};

/// What a rule sees of the project around a file.
struct ProjectView {
  const NameView &definitions;
  const NameView &reads;
  const NameSet &exported_names; // the package's NAMESPACE exports
};

/// True when `name`, compared unchanged, is in the view's shared or second
/// set and not in its exclusion set.
bool name_in_either_set(const NameView &view, std::string_view name);

/// True when the top-level `name` (backticks stripped) is read elsewhere in
/// the project or exported by the package.
bool name_used_elsewhere(const ProjectView &project, std::string_view name);

/// The minimum versions a package declares, read once from disk for a file
/// when neither the configuration nor the caller's facts say.
struct PackageVersions {
  std::optional<config::Version> r;
  std::optional<config::Version> roxygen2;
};

/// Computed at most once, on first use, by the loader it is given; safe to
/// share between threads.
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
std::optional<config::Version>
effective_r_version(const config::CompatConfig &compat,
                    const std::optional<std::optional<config::Version>> &facts, VersionCell &cell);

/// The same for roxygen2.
std::optional<config::Version>
effective_roxygen2_version(const config::CompatConfig &compat,
                           const std::optional<std::optional<config::Version>> &facts,
                           VersionCell &cell);

} // namespace orvex::semantic
