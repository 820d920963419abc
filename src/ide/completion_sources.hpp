// The completion candidates that come from the installed index, prepared
// once per index: an editor asks again on every keystroke in the general
// context, whose answer holds every name of R's default packages, so their
// items, with the signature part of their label details, are built once
// and shared by every answer. A package's members are prepared on its
// first use and shared the same way (by the general context when a file
// attaches it and by `pkg::` and `pkg:::`).
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/ide/completion.hpp"
#include "src/rindex/installed_index.hpp"

namespace orvex::ide {

/// Sorts candidates by label (bytes), keeping equal labels in their order.
inline void sort_by_label(std::vector<CompletionEntry> &entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CompletionEntry &a, const CompletionEntry &b) {
                     return a.label.view() < b.label.view();
                   });
}

/// A package's members as candidates, each run sorted by label (bytes),
/// equal labels in index order; sort groups are left 0 for the context to
/// set.
struct PreparedPackage {
  /// Every symbol (`pkg:::`).
  std::vector<CompletionEntry> all;
  /// The exported symbols (`pkg::`, attached packages) without the methods
  /// only `S3method` registers; every listed name
  /// for a package known only from the built-in export lists.
  std::vector<CompletionEntry> exported;
};

/// The candidates of one index. Safe to share between threads.
class CompletionSources {
public:
  explicit CompletionSources(const rindex::InstalledIndex &index);
  CompletionSources(const CompletionSources &) = delete;
  CompletionSources &operator=(const CompletionSources &) = delete;

  /// The names of the default packages, sort group 2, sorted by label.
  [[nodiscard]] std::span<const CompletionEntry> defaults() const { return defaults_; }

  /// The members of `package` from `index` (the index these sources were
  /// made for), else from the built-in export lists; null when neither
  /// knows the package.
  [[nodiscard]] std::shared_ptr<const PreparedPackage> package(const rindex::InstalledIndex &index,
                                                               std::string_view package) const;

private:
  std::vector<CompletionEntry> defaults_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<const PreparedPackage>, rindex::TextHash,
                             std::equal_to<>>
      packages_;
};

/// `name` without one pair of enclosing backquotes, as names are looked up
/// in the index.
std::string_view without_enclosing_backquotes(std::string_view name);

/// The first default package whose built-in list holds `name`.
std::optional<std::string_view> default_package_of(std::string_view name);

/// The sources of the index in use, kept by whoever answers completions
/// (the server keeps one) and passed to each: made on the first request
/// for an index object and kept until a request names another one (a
/// newly installed index gets new sources). Thread-safe.
class CompletionSourcesMemo {
public:
  [[nodiscard]] std::shared_ptr<const CompletionSources>
  sources_for(const std::shared_ptr<const rindex::InstalledIndex> &index);

private:
  std::mutex mutex_;
  std::weak_ptr<const rindex::InstalledIndex> key_;
  std::shared_ptr<const CompletionSources> sources_;
};

} // namespace orvex::ide
