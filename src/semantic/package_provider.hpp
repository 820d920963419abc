// Which package provides a name: the interface the analyses ask, and the
// answer from the built-in symbol tables alone.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/semantic/builtin_symbols.hpp"

namespace orvex::semantic {

/// Which package provides a name, as the package index knows it.
class PackageProvider {
public:
  PackageProvider() = default;
  PackageProvider(const PackageProvider &) = delete;
  PackageProvider &operator=(const PackageProvider &) = delete;
  virtual ~PackageProvider() = default;

  /// What the answers are read from, when it is immutable: two providers
  /// with the same non-empty contents answer alike. Empty when unknown.
  [[nodiscard]] virtual std::vector<std::shared_ptr<const void>> contents() const { return {}; }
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
  /// True when the data sets `package` provides are known too, so that a
  /// name none of its lists holds is no data set of it either. Export lists
  /// that record no data sets (the built-in list of CRAN packages) leave
  /// them unknown.
  [[nodiscard]] virtual bool package_data_sets_known(std::string_view package) const {
    return package_exports_known(package);
  }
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
  /// Only R's default packages: the built-in list of the others holds no
  /// data sets.
  [[nodiscard]] bool package_data_sets_known(std::string_view package) const override;
  [[nodiscard]] std::vector<std::string> package_attaches(std::string_view package) const override;
};

} // namespace orvex::semantic
