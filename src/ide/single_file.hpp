// The lint of one text standing for one file: standard input, and later an
// editor's buffer. The files around it are loaded from disk (its package,
// or the DESCRIPTION that encloses it), the text itself never is.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "orvex-base/path.hpp"
#include "src/config/lint_config.hpp"
#include "src/ide/loader.hpp"
#include "src/incremental/database.hpp"
#include "src/linter/check/entries.hpp"
#include "src/linter/rule_set.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/rindex/provider.hpp"

namespace orvex::ide {

using linter::check::LintResult;

/// The lints of successive texts for one file (the passes of `--fix`): one
/// rule set and one database for all of them, each text replacing the one
/// before. Used by one thread.
class SingleFileLint {
public:
  /// `index` is the installed package index a package member is linted
  /// against (null: an empty one).
  SingleFileLint(std::shared_ptr<const linter::RuleSet> rule_set,
                 std::shared_ptr<const rindex::InstalledIndex> index);

  /// `text` standing for the package member at `absolute`, with its
  /// package's other files, DESCRIPTION and NAMESPACE loaded from disk as
  /// the same file named by path would have them; findings carry `name`. A
  /// text that does not parse gives its "syntax-error" findings alone, as
  /// outside a package.
  linter::Diagnostics lint_member(const Path &name, const Path &absolute, std::string_view text);

  /// `text` with no project, under `name`: parsed with the roxygen-markdown
  /// flag of the package on disk that would enclose `name`, whose
  /// DESCRIPTION gives the package name and floors; parse errors become
  /// "syntax-error" findings and no rule runs.
  linter::Diagnostics lint_alone(const Path &name, std::string_view text);

private:
  std::shared_ptr<const linter::RuleSet> rule_set_;
  std::shared_ptr<const rindex::InstalledIndex> index_;
  rindex::InstalledPackageProvider member_provider_;
  rindex::InstalledPackageProvider alone_provider_;
  /// The member's database, made on first use.
  std::unique_ptr<incremental::IncrementalDatabase> member_db_;
  std::unique_ptr<Loader> member_loader_;
  /// The text alone's database and its file, made on first use.
  std::unique_ptr<incremental::IncrementalDatabase> alone_db_;
  std::unique_ptr<Loader> alone_loader_;
  std::optional<incremental::SourceFile> alone_file_;
};

/// `SingleFileLint::lint_alone` of one text with the rule set of `lint` and
/// the packages of `provider`.
LintResult lint_text_alone(const Path &path, std::string_view text, const config::LintConfig &lint,
                           const semantic::PackageProvider &provider);

/// `lint_text_alone` with an empty package index.
LintResult lint_source_in_memory(const Path &path, std::string_view text,
                                 const config::LintConfig &lint);

/// `text` under `name` with no project and nothing read from disk (no
/// enclosing package, roxygen markdown off): for texts of no file.
LintResult lint_text_reading_nothing(const Path &name, std::string_view text,
                                     const config::LintConfig &lint);

} // namespace orvex::ide
