/*
 * Collects the R files that belong with a linted path and loads their texts into the incremental
 * database. Paths go from configuration through discovery to package siblings and come out as one
 * sorted list without repeats. The workspace functions extend copies of the database's current
 * members and roots, write them back, and only then refresh the names that packages refer to
 * outside their R files.
 */
#include "src/linter/check/workspace.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-base/text_position.hpp"
#include "orvex-base/utf8.hpp"
#include "src/config/resolution.hpp"
#include "src/project/external_references.hpp"
#include "src/project/package_graph.hpp"
#include "src/project/package_root.hpp"

namespace orvex::linter::check {

namespace {

// Unique drops only neighbouring repeats, so the sort has to come first: b, a, b becomes a, b, b
// and then a, b.
void sort_unique(std::vector<Path> &paths) {
  std::ranges::sort(paths);
  const auto repeated = std::ranges::unique(paths);
  paths.erase(repeated.begin(), repeated.end());
}

// The R files directly in `directory` (not below it) that the settings'
// patterns keep, sorted.
std::vector<Path> r_files_in_directory(const Path &directory,
                                       const file_discovery::DiscoverySettings &settings) {
  std::vector<Path> named;
  std::error_code error;
  // A folder that cannot be opened sets the error code, and the loop ends before its first entry.
  // A failure while stepping on ends the listing early and keeps what was found.
  for (std::filesystem::directory_iterator it(directory.fs(), error), end; !error && it != end;
       it.increment(error)) {
    const Path entry(it->path());
    if (file_discovery::is_r_file(entry) && file_kind(entry, true) == FileKind::File) {
      named.push_back(entry);
    }
  }
  if (named.empty()) {
    return named;
  }
  // Named files escape the patterns unless excluding is forced.
  file_discovery::DiscoverySettings forced = settings;
  forced.force_exclude = true;
  auto discovered = file_discovery::discover_r_files(named, forced);
  if (!discovered) {
    return {};
  }
  return std::move(discovered->r_files);
}

// The most an `addins.dcf` may hold to be read: 1 MiB, far above any real
// one.
constexpr std::uint64_t kMaxAddinsBytes = std::uint64_t{1} << 20;

// A regular UTF-8 file of at most `max_bytes` bytes; none otherwise.
std::optional<std::string> read_small_text(const Path &path, std::uint64_t max_bytes) {
  Result<std::string> text = read_regular_file(path, max_bytes);
  if (!text || !utf8::is_valid(*text)) {
    return std::nullopt;
  }
  return std::move(*text);
}

// Adds the names the C and C++ sources below `source_directory` refer to.
// The walk keeps its own stack of (directory, depth left); a link to a
// directory is never entered, so a cycle cannot trap it. A file that does
// not fit the budget left is skipped.
void scan_native_references(const Path &source_directory, project::SortedNames &names) {
  std::uint64_t budget = project::kNativeScanBudgetBytes;
  std::vector<std::pair<Path, std::uint32_t>> pending = {
      {source_directory, project::kNativeScanDepth}};
  while (!pending.empty()) {
    // Moved into locals before the pop, since the pop destroys the element and the pushes below
    // may reallocate the stack.
    auto [directory, depth] = std::move(pending.back());
    pending.pop_back();
    std::vector<Path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory.fs(), error), end; !error && it != end;
         it.increment(error)) {
      entries.emplace_back(it->path());
    }
    // The listing order of a folder is unspecified, and with a limited budget the order decides
    // which files still fit. Sorting makes that choice repeatable.
    std::ranges::sort(entries);
    for (const Path &entry : entries) {
      // This asks about the entry itself, so a link to a folder is no Directory here and falls
      // through to the tests below, which reject it.
      if (file_kind(entry, false) == FileKind::Directory) {
        // A folder reached with depth 0 still has its own files read, but its subfolders are
        // dropped. Starting from 2, children get 1 and grandchildren 0.
        if (depth > 0) {
          pending.emplace_back(entry, depth - 1);
        }
        continue;
      }
      if (!project::is_native_source_name(entry.file_name()) ||
          file_kind(entry, true) != FileKind::File) {
        continue;
      }
      // The budget left is also the size limit of the read, so the subtraction cannot wrap. With
      // 100 bytes left and files of 60, 50 and 30, the first leaves 40, the second is skipped and
      // the third leaves 10. Invalid UTF-8 costs nothing.
      if (std::optional<std::string> text = read_small_text(entry, budget)) {
        budget -= text->size();
        names.merge(project::native_source_references(*text));
      }
    }
  }
}

} // namespace

std::vector<std::pair<Path, project::SortedNames>>
read_package_external_reads(std::span<const Path> roots) {
  std::vector<std::pair<Path, project::SortedNames>> reads;
  reads.reserve(roots.size());
  for (const Path &root : roots) {
    project::SortedNames names;
    scan_native_references(root.join("src"), names);
    if (std::optional<std::string> addins = read_small_text(
            root.join("inst").join("rstudio").join("addins.dcf"), kMaxAddinsBytes)) {
      names.merge(project::addin_bindings(*addins));
    }
    reads.emplace_back(root, std::move(names));
  }
  return reads;
}

void load_package_external_reads(incremental::IncrementalDatabase &db) {
  std::vector<Path> roots;
  // Without a package graph the pointer is null, and the input below is still set, to an empty
  // list.
  if (const auto *packages = db.package_graph_packages()) {
    for (const project::PackageRecord &record : *packages) {
      roots.push_back(record.root);
    }
  }
  db.set_package_external_reads(read_package_external_reads(roots));
}

std::optional<std::string> read_utf8_file(const Path &path) {
  Result<std::string> text = read_file(path);
  if (!text || invalid_utf8_message(*text)) {
    return std::nullopt;
  }
  return std::move(*text);
}

// Resolving and building can each fail, and both failures give default settings, so a broken
// configuration does not stop discovery.
file_discovery::DiscoverySettings discover_config_for_path(const Path &directory) {
  auto resolved = config::resolve_config(false, std::nullopt, directory);
  if (!resolved) {
    return {};
  }
  auto settings =
      file_discovery::build_discovery_settings(resolved->config, resolved->source, directory, {});
  if (!settings) {
    return {};
  }
  return std::move(*settings);
}

std::vector<Path> discover_workspace_files(std::span<const Path> paths,
                                           const file_discovery::DiscoverySettings &settings) {
  std::vector<Path> files;
  if (auto discovered = file_discovery::discover_r_files(paths, settings)) {
    files = std::move(discovered->r_files);
  }
  // Computed before files grows, because the function views that list through a span. The siblings
  // come back absolute and already lack the given files, even those given as relative paths; the
  // sort below could not pair R/a.R with /w/R/a.R.
  std::vector<Path> siblings = package_sibling_files(files);
  files.insert(files.end(), std::make_move_iterator(siblings.begin()),
               std::make_move_iterator(siblings.end()));
  sort_unique(files);
  return files;
}

std::vector<Path> package_sibling_files(std::span<const Path> files) {
  // Package roots come back absolute, so the given files are compared in
  // their absolute form too.
  std::unordered_set<Path> given;
  std::vector<Path> directories;
  for (const Path &file : files) {
    given.insert(absolute_path(file));
    if (std::optional<Path> parent = file.parent()) {
      directories.push_back(std::move(*parent));
    }
  }
  sort_unique(directories);

  std::vector<Path> siblings;
  for (const Path &root : project::collect_package_roots(directories)) {
    const Path r_directory = root.join("R");
    for (const std::string &name : project::package_r_files(root)) {
      Path candidate = r_directory.join(name);
      // A listed name need not exist on disk, as with a Collate entry, so its kind is checked.
      // Looking in given first spares that check for files already held.
      if (given.contains(candidate) || file_kind(candidate, true) != FileKind::File) {
        continue;
      }
      siblings.push_back(std::move(candidate));
    }
  }
  return siblings;
}

// A file qualifies by the start of its name and its two nearest folders:
// tests/testthat/helper-db.R gives tests/testthat, while tests/testthat/sub/helper.R gives nothing
// because its folder is sub.
std::vector<Path> testthat_helper_readers(std::span<const Path> files) {
  std::unordered_set<Path> given(files.begin(), files.end());
  std::vector<Path> directories;
  for (const Path &file : files) {
    const std::string_view name = file.file_name();
    if (!name.starts_with("helper") && !name.starts_with("setup")) {
      continue;
    }
    const std::optional<Path> directory = file.parent();
    const std::optional<Path> tests = directory ? directory->parent() : std::nullopt;
    if (directory && tests && directory->file_name() == "testthat" &&
        tests->file_name() == "tests") {
      directories.push_back(*directory);
    }
  }
  sort_unique(directories);
  std::vector<Path> readers;
  for (const Path &directory : directories) {
    // Default settings are passed, so the exclude patterns of a project's configuration play no
    // part here.
    for (Path &file : r_files_in_directory(directory, {})) {
      if (!given.contains(file)) {
        readers.push_back(std::move(file));
      }
    }
  }
  sort_unique(readers);
  return readers;
}

std::vector<Path> load_workspace_for_path(const Path &path) {
  const file_discovery::DiscoverySettings settings = discover_config_for_path(path);
  const Path inputs[] = {path};
  return discover_workspace_files(inputs, settings);
}

// Expects a file that is not yet a member, as it is appended without a check;
// ensure_workspace_input looks first.
void build_workspace_input(incremental::IncrementalDatabase &db, const Path &path,
                           incremental::SourceFile file,
                           const file_discovery::DiscoverySettings &settings) {
  std::vector<incremental::SourceFile> members;
  std::vector<Path> roots;
  if (const auto *current = db.workspace_members()) {
    members = *current;
  }
  if (const auto *current = db.workspace_roots()) {
    roots = *current;
  }
  members.push_back(file);

  std::optional<Path> root;
  bool package = false;
  // An enclosing package wins over the plain folder. If there is neither, root stays empty and
  // just the file itself joins the workspace.
  if (std::optional<Path> found = project::nearest_package_root(path)) {
    root = std::move(found);
    package = true;
  } else if (std::optional<Path> parent = path.parent();
             parent && file_kind(*parent, true) == FileKind::Directory) {
    root = std::move(parent);
  }

  if (root) {
    // A loose file brings the R files beside it, never its whole tree: a
    // file in a home directory must not load everything below it.
    std::vector<Path> listed;
    if (package) {
      const Path inputs[] = {*root};
      listed = discover_workspace_files(inputs, settings);
    } else {
      listed = r_files_in_directory(*root, settings);
    }
    // Both sides are made absolute because path may be relative while a listed sibling is
    // absolute. A miss here would upsert the disk text over the caller's.
    const Path own = absolute_path(path);
    for (const Path &other : listed) {
      if (absolute_path(other) == own) {
        continue;
      }
      if (std::optional<std::string> text = read_utf8_file(other)) {
        members.push_back(db.upsert_source_file(other, std::move(*text)));
      }
    }
    if (std::ranges::find(roots, *root) == roots.end()) {
      roots.push_back(*root);
    }
  }
  // The workspace goes in first, so the package records are asked for with the new members and
  // roots in place.
  db.set_workspace(std::move(members), std::move(roots));
  load_package_external_reads(db);
}

void ensure_workspace_input(incremental::IncrementalDatabase &db, const Path &path,
                            incremental::SourceFile file) {
  // A database with no workspace yet gives null, which leads to a build just as a missing member
  // does.
  if (const auto *members = db.workspace_members();
      members != nullptr && std::ranges::find(*members, file) != members->end()) {
    return;
  }
  const Path directory = path.parent().value_or(path);
  build_workspace_input(db, path, file, discover_config_for_path(directory));
}

} // namespace orvex::linter::check
