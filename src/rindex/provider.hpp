// The package provider over the installed index: which package provides a
// name a file reads, whether anything is known of a package's exports, and
// which packages a package attaches. The harvested index is asked first,
// then the downloaded remote export lists, then the export tables built
// into the program.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/rindex/installed_index.hpp"
#include "src/semantic/builtin_symbols.hpp"
#include "src/semantic/package_provider.hpp"

namespace orvex::rindex {

class InstalledPackageProvider final : public semantic::PackageProvider {
public:
  /// `remote` may be null (no remote lists).
  InstalledPackageProvider(std::shared_ptr<const InstalledIndex> index,
                           std::shared_ptr<const semantic::PackageExportTable> remote)
      : index_(std::move(index)), remote_(std::move(remote)) {}

  /// The index and the remote lists.
  [[nodiscard]] std::vector<std::shared_ptr<const void>> contents() const override {
    return {index_, remote_};
  }
  [[nodiscard]] bool is_base_symbol(std::string_view name) const override;
  /// The default packages that export `name`, in their order, then each of
  /// `attached` that provides it followed by the packages it attaches that
  /// do; each package once.
  [[nodiscard]] semantic::PackageMatch
  resolve_symbol_package(std::string_view name,
                         std::span<const std::string_view> attached) const override;
  [[nodiscard]] bool package_exports_known(std::string_view package) const override;
  /// R's default packages and the packages of the installed index, whose
  /// harvest lists the lazy-loaded data sets with the exports; the remote
  /// and built-in lists record exports alone.
  [[nodiscard]] bool package_data_sets_known(std::string_view package) const override;
  /// The attaches recorded for `package` in the installed index; else the
  /// tidyverse core for "tidyverse"; else none. The remote lists are not
  /// asked.
  [[nodiscard]] std::vector<std::string> package_attaches(std::string_view package) const override;

private:
  std::shared_ptr<const InstalledIndex> index_;
  std::shared_ptr<const semantic::PackageExportTable> remote_;
};

} // namespace orvex::rindex
