/*
 * Lints one text in place of one file, either among its package's files or alone. SingleFileLint
 * keeps a separate database and loader for each of the two modes, made on first use and fed each
 * later text, while the free functions build a database for a single call. lint_member falls back
 * to lint_alone when the text does not parse. Both lint_alone and lint_text_alone go through
 * lint_alone_in, which also reads the enclosing package's settings.
 */
#include "src/ide/single_file.hpp"

#include "src/ide/lint_file.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/linter/fix/fix_loop.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/project_graph/workspace_project.hpp"

namespace orvex::ide {

namespace {

// The findings of `text` as a file of its own in `db`: `file` is made on
// first use and takes each later text, with the markdown flag of the
// package enclosing `path`, whose DESCRIPTION is registered for the rules.
linter::Diagnostics lint_alone_in(Loader &loader, std::optional<incremental::SourceFile> &file,
                                  const Path &path, std::string_view text,
                                  const linter::RuleSet &rule_set,
                                  const semantic::PackageProvider &provider) {
  // The caller keeps `file` together with the database it was made in; a handle paired with
  // another loader would not name this text.
  incremental::IncrementalDatabase &db = loader.db();
  if (!file) {
    file = db.create_pathless_source_file(SharedText(text));
  } else {
    db.set_source_text(*file, SharedText(text));
  }
  // The markdown flag and the description are looked up again on every call, because `path` may
  // differ from the call before even though the file is reused.
  db.set_roxygen_markdown(*file, file_discovery::package_roxygen_markdown(path));
  const std::optional<incremental::DescriptionFile> description =
      loader.load_enclosing_description(path);
  // Null facts tell the rules that no DESCRIPTION encloses the path.
  const project::description::DescriptionFacts *facts =
      description ? &incremental::description_facts(db, *description) : nullptr;
  return linter::check::lint_text_without_project(db, *file, path, rule_set, provider, facts);
}

} // namespace

// member_provider_ is built from index_, not from the parameter, which has been moved from by
// then; index_ must therefore stay declared before it. alone_provider_ gets an empty index of its
// own, so lint_alone does not consult the installed packages.
SingleFileLint::SingleFileLint(std::shared_ptr<const linter::RuleSet> rule_set,
                               std::shared_ptr<const rindex::InstalledIndex> index)
    : rule_set_(std::move(rule_set)),
      index_(index ? std::move(index) : std::make_shared<const rindex::InstalledIndex>()),
      member_provider_(index_, nullptr),
      alone_provider_(std::make_shared<const rindex::InstalledIndex>(), nullptr) {}

linter::Diagnostics SingleFileLint::lint_member(const Path &name, const Path &absolute,
                                                std::string_view text) {
  // Checked before anything is loaded, so a broken text does not replace the last good one in the
  // member database.
  if (!linter::fix::parses_cleanly(text)) {
    return lint_alone(name, text);
  }
  if (!member_db_) {
    member_db_ = std::make_unique<incremental::IncrementalDatabase>(&normalize_path);
    member_loader_ = std::make_unique<Loader>(*member_db_);
    // The database gets the same index that member_provider_ reads, so queries and rules see the
    // same installed packages.
    member_db_->set_library_data(index_);
  }
  // The text is loaded under its absolute path first, since the workspace input is set up from the
  // resulting file handle.
  const incremental::SourceFile file = member_loader_->load_text(absolute, SharedText(text));
  member_loader_->ensure_workspace_input(absolute, file);
  (void)project_graph::workspace_project(*member_db_);
  // Taken only after the text and the workspace input are in place, so the lint reads the state
  // that includes them.
  const std::unique_ptr<incremental::Snapshot> snapshot = member_db_->snapshot();
  FileFindings findings = lint_file(*snapshot, file, absolute, *rule_set_, member_provider_);
  // The findings carry the name the caller gave the text.
  for (linter::LintDiagnostic &finding : findings.diagnostics) {
    finding.path = name;
  }
  // A member of a local is not moved implicitly on return, so without the move the findings would
  // be copied.
  return std::move(findings.diagnostics);
}

linter::Diagnostics SingleFileLint::lint_alone(const Path &name, std::string_view text) {
  if (!alone_db_) {
    alone_db_ = std::make_unique<incremental::IncrementalDatabase>(&normalize_path);
    alone_loader_ = std::make_unique<Loader>(*alone_db_);
  }
  return lint_alone_in(*alone_loader_, alone_file_, name, text, *rule_set_, alone_provider_);
}

LintResult lint_text_alone(const Path &path, std::string_view text, const config::LintConfig &lint,
                           const semantic::PackageProvider &provider) {
  // A configuration that yields no rule set returns its error before any database is made or file
  // read.
  auto rule_set = linter::check::rule_set_for(lint);
  if (!rule_set) {
    return std::unexpected(std::move(rule_set.error()));
  }
  incremental::IncrementalDatabase db(&normalize_path);
  Loader loader(db);
  std::optional<incremental::SourceFile> file;
  return lint_alone_in(loader, file, path, text, **rule_set, provider);
}

LintResult lint_source_in_memory(const Path &path, std::string_view text,
                                 const config::LintConfig &lint) {
  const rindex::InstalledPackageProvider provider(std::make_shared<rindex::InstalledIndex>(),
                                                  nullptr);
  return lint_text_alone(path, text, lint, provider);
}

// Unlike lint_text_alone this makes no Loader: the markdown flag is fixed to off and the facts are
// null, the two things lint_alone_in would take from disk.
LintResult lint_text_reading_nothing(const Path &name, std::string_view text,
                                     const config::LintConfig &lint) {
  auto rule_set = linter::check::rule_set_for(lint);
  if (!rule_set) {
    return std::unexpected(std::move(rule_set.error()));
  }
  const rindex::InstalledPackageProvider provider(std::make_shared<rindex::InstalledIndex>(),
                                                  nullptr);
  incremental::IncrementalDatabase db(&normalize_path);
  const incremental::SourceFile file = db.create_pathless_source_file(SharedText(text));
  db.set_roxygen_markdown(file, false);
  return linter::check::lint_text_without_project(db, file, name, **rule_set, provider, nullptr);
}

} // namespace orvex::ide
