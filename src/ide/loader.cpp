#include "src/ide/loader.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "orvex-base/batch.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-base/log.hpp"
#include "orvex-base/text_position.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/config/resolution.hpp"
#include "src/project/external_references.hpp"
#include "src/project/package_graph.hpp"
#include "src/rindex/saved_objects.hpp"

namespace orvex::ide {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLoaderLog = "orvex::ide::loader";

void sort_unique(std::vector<Path> &paths) {
  std::ranges::sort(paths);
  const auto repeated = std::ranges::unique(paths);
  paths.erase(repeated.begin(), repeated.end());
}

// The R files directly in `directory` (not below it) that the settings'
// patterns keep, sorted. A link is never taken, as the walk of discovery
// takes none: it may lead anywhere, out of the workspace included.
std::vector<Path> r_files_in_directory(const Path &directory,
                                       const file_discovery::DiscoverySettings &settings) {
  std::vector<Path> named;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory.fs(), error), end; !error && it != end;
       it.increment(error)) {
    const Path entry(it->path());
    if (file_discovery::is_r_file(entry) && file_kind(entry, false) == FileKind::File) {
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

// The text of a regular UTF-8 file of at most `max_bytes` bytes, shared.
std::optional<SharedText> read_small_shared_text(const Path &path, std::uint64_t max_bytes) {
  Result<std::string> text = read_regular_file(path, max_bytes);
  if (!text || !utf8::is_valid(*text)) {
    return std::nullopt;
  }
  return SharedText::adopt(std::move(*text));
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
    auto [directory, depth] = std::move(pending.back());
    pending.pop_back();
    std::vector<Path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory.fs(), error), end; !error && it != end;
         it.increment(error)) {
      entries.emplace_back(it->path());
    }
    std::ranges::sort(entries);
    for (const Path &entry : entries) {
      if (file_kind(entry, false) == FileKind::Directory) {
        if (depth > 0) {
          pending.emplace_back(entry, depth - 1);
        }
        continue;
      }
      if (!project::is_native_source_name(entry.file_name()) ||
          file_kind(entry, true) != FileKind::File) {
        continue;
      }
      if (std::optional<std::string> text = read_small_text(entry, budget)) {
        budget -= text->size();
        names.merge(project::native_source_references(*text));
      }
    }
  }
}

// The size of the regular file at `path`, a link to one being followed;
// none for anything else (a directory, a FIFO, a device, a socket, a
// dangling link) and when the file cannot be looked at.
std::optional<std::uint64_t> regular_file_size(const fs::path &path) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(path, error);
  if (error) {
    return std::nullopt;
  }
  if (fs::is_symlink(status)) {
    status = fs::status(path, error);
    if (error) {
      return std::nullopt;
    }
  }
  if (!fs::is_regular_file(status)) {
    return std::nullopt;
  }
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size);
}

struct DirectoryEntry {
  Path path;
  bool is_directory = false;
};

// The readable entries of `directory`, files first and then directories,
// each group in path order; empty when it cannot be listed.
std::vector<DirectoryEntry> sorted_entries(const Path &directory) {
  std::vector<DirectoryEntry> entries;
  std::error_code error;
  fs::directory_iterator it(directory.fs(), error);
  if (error) {
    return entries;
  }
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      break;
    }
    std::error_code status_error;
    const fs::file_status status = it->symlink_status(status_error);
    if (status_error) {
      continue;
    }
    entries.push_back({Path(it->path()), fs::is_directory(status)});
  }
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry &a, const DirectoryEntry &b) {
    if (a.is_directory != b.is_directory) {
      return !a.is_directory;
    }
    return a.path < b.path;
  });
  return entries;
}

} // namespace

std::optional<Path> enclosing_package_root(const Path &path) {
  return file_discovery::nearest_package_root(path);
}

bool is_outermost_package_root(const Path &directory) {
  return file_discovery::outer_package_root(directory);
}

std::optional<rindex::IndexMetaStamp> cached_index_stamp(const Path &cache_root) {
  return rindex::index_meta_stamp(cache_root);
}

rindex::InstalledIndex read_cached_index(const Path &cache_root) {
  return rindex::load_installed_index(cache_root);
}

Path normalize_path(const Path &path) {
  if (path.empty()) {
    return path;
  }
  const Path absolute = absolute_path(path);
  const auto parts = absolute.components();
  // The longest leading part that exists is replaced by its canonical form;
  // what follows it does not exist, so it holds no links and ".." can be
  // folded onto the name before it. The part is found in a few lookups
  // (see `canonical_existing_part`), so a path of thousands of components
  // costs as little as a short one.
  const std::optional<ExistingPart> existing = canonical_existing_part(absolute);
  std::vector<std::string_view> result;
  if (existing) {
    result = existing->canonical.components();
  }
  for (std::size_t i = existing ? existing->n_components : 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      if (!result.empty() && result.back() != "/" && result.back() != "..") {
        result.pop_back();
      } else if (result.empty() || result.back() != "/") {
        result.emplace_back(part);
      }
      continue;
    }
    result.emplace_back(part);
  }
  std::string text;
  for (const std::string_view part : result) {
    if (!text.empty() && text != "/") {
      text += '/';
    }
    text += part;
  }
  return Path(text);
}

Path PathNormalizer::normalize(const Path &path) {
  const std::string_view name = path.file_name();
  std::optional<Path> directory = path.parent();
  // A link resolves elsewhere, and "." or ".." are not names in the
  // directory; neither is the directory's form and the name.
  if (!directory || name.empty() || name == "." || name == ".." ||
      file_kind(path, false) != FileKind::File) {
    return normalize_path(path);
  }
  const auto joined = [name](const Path &normal) {
    std::string text = normal.str();
    if (text != "/") {
      text += '/';
    }
    text += name;
    return Path(text);
  };
  {
    const std::shared_lock lock(mutex_);
    if (const auto found = directories_.find(*directory); found != directories_.end()) {
      return joined(found->second);
    }
  }
  Path normal = normalize_path(*directory);
  const std::unique_lock lock(mutex_);
  const auto entry = directories_.try_emplace(std::move(*directory), std::move(normal)).first;
  return joined(entry->second);
}

Result<FileContents> read_source_file(const Path &path) {
  Result<FileContents> contents =
      read_regular_file_with_identity(path, parser::core::kMaxTextBytes);
  if (contents && !utf8::is_valid(contents->bytes)) {
    return fail(fmt::format("{}: not valid UTF-8", path.str()));
  }
  return contents;
}

std::optional<std::string> read_utf8_file(const Path &path) {
  Result<FileContents> contents = read_source_file(path);
  if (!contents) {
    return std::nullopt;
  }
  return std::move(contents->bytes);
}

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
    // From the absolute form: `a.R`, linted inside `R/`, has a package too.
    Path absolute = absolute_path(file);
    if (std::optional<Path> parent = absolute.parent()) {
      directories.push_back(std::move(*parent));
    }
    given.insert(std::move(absolute));
  }
  sort_unique(directories);

  std::vector<Path> candidates;
  for (const Path &root : file_discovery::collect_package_roots(directories)) {
    const Path r_directory = root.join("R");
    project::SortedNames names = list_r_directory(root);
    for (std::string &entry : file_discovery::read_description_facts(root).collate) {
      names.insert(std::move(entry));
    }
    for (const std::string &name : names) {
      Path candidate = r_directory.join(name);
      if (!given.contains(candidate)) {
        candidates.push_back(std::move(candidate));
      }
    }
  }
  // Only a regular file, as discovery takes: `R/passwd.R` linked to
  // `/etc/passwd` must not be read as a file of the package. A package has
  // thousands of files, so they are looked at in parallel.
  std::vector<char> regular(candidates.size(), 0);
  batch::run_indexed(candidates.size(), [&](std::size_t index) {
    regular[index] = file_kind(candidates[index], false) == FileKind::File ? 1 : 0;
  });
  std::vector<Path> siblings;
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    if (regular[index] != 0) {
      siblings.push_back(std::move(candidates[index]));
    }
  }
  return siblings;
}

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
    for (Path &file : r_files_in_directory(directory, {})) {
      if (!given.contains(file)) {
        readers.push_back(std::move(file));
      }
    }
  }
  sort_unique(readers);
  return readers;
}

project::SortedNames list_r_directory(const Path &root) {
  project::SortedNames names;
  std::error_code error;
  fs::directory_iterator it(root.join(Path("R")).fs(), error);
  if (error) {
    return names;
  }
  std::vector<Path> entries;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      break;
    }
    Path entry(it->path());
    const std::string_view name = entry.file_name();
    if (name.empty() || name == ".." || !project::has_r_source_extension(name) ||
        !utf8::is_valid(name)) {
      continue;
    }
    entries.push_back(std::move(entry));
  }
  // One look per entry, in parallel: a package's `R/` may hold thousands.
  std::vector<char> kept(entries.size(), 0);
  batch::run_indexed(entries.size(), [&](std::size_t index) {
    const FileKind kind = file_kind(entries[index], true);
    kept[index] = kind == FileKind::Missing || kind == FileKind::Directory ? 0 : 1;
  });
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (kept[index] != 0) {
      names.emplace(entries[index].file_name());
    }
  }
  return names;
}

void scan_native_dir(const Path &directory, std::uint32_t remaining_depth,
                     std::uint64_t &remaining_budget, project::SortedNames &routines) {
  for (const DirectoryEntry &entry : sorted_entries(directory)) {
    if (entry.is_directory) {
      if (remaining_depth > 0) {
        scan_native_dir(entry.path, remaining_depth - 1, remaining_budget, routines);
      }
      continue;
    }
    if (!project::is_registration_source_name(entry.path.file_name())) {
      continue;
    }
    // The type and size are looked at before anything is opened: a FIFO
    // would block the open and a device would never end, and a file beyond
    // the budget is not read at all.
    const std::optional<std::uint64_t> size = regular_file_size(entry.path.fs());
    if (!size) {
      continue;
    }
    if (*size > remaining_budget) {
      return;
    }
    // Bounded by the budget as well, in case the file grew since.
    const Result<std::string> text = read_regular_file(entry.path, remaining_budget);
    if (!text || !utf8::is_valid(*text)) {
      continue;
    }
    remaining_budget -= text->size();
    routines.merge(project::scan_native_source(*text));
  }
}

// The names the R files under `tests_directory` mention, read within the
// same depth and byte budget as the compiled sources.
void scan_test_references(const Path &tests_directory, project::SortedNames &names) {
  std::uint64_t budget = project::kNativeScanBudgetBytes;
  std::vector<std::pair<Path, std::uint32_t>> pending = {
      {tests_directory, project::kNativeScanDepth}};
  while (!pending.empty()) {
    auto [directory, depth] = std::move(pending.back());
    pending.pop_back();
    for (const DirectoryEntry &entry : sorted_entries(directory)) {
      if (entry.is_directory) {
        if (depth > 0) {
          pending.emplace_back(entry.path, depth - 1);
        }
        continue;
      }
      if (!project::has_r_source_extension(entry.path.file_name()) ||
          file_kind(entry.path, true) != FileKind::File) {
        continue;
      }
      if (std::optional<std::string> text = read_small_text(entry.path, budget)) {
        budget -= text->size();
        if (utf8::is_valid(*text)) {
          names.merge(project::r_source_names(*text));
        }
      }
    }
  }
}

std::vector<std::pair<Path, project::SortedNames>>
read_package_external_reads(std::span<const Path> roots) {
  std::vector<std::pair<Path, project::SortedNames>> reads;
  reads.reserve(roots.size());
  for (const Path &root : roots) {
    project::SortedNames names;
    scan_native_references(root.join("src"), names);
    scan_test_references(root.join("tests"), names);
    if (std::optional<std::string> addins = read_small_text(
            root.join("inst").join("rstudio").join("addins.dcf"), kMaxAddinsBytes)) {
      names.merge(project::addin_bindings(*addins));
    }
    reads.emplace_back(root, std::move(names));
  }
  return reads;
}

project::SortedNames read_internal_data_names(const Path &root) {
  const Path path = root.join(Path("R")).join(Path("sysdata.rda"));
  if (file_kind(path, true) != FileKind::File) {
    return {};
  }
  // The cap of the decompressed objects bounds the compressed file too.
  Result<std::string> bytes = read_regular_file(path, rindex::kMaxSavedObjectsBytes);
  if (!bytes) {
    ORVEX_DEBUG(kLoaderLog, "{}: not read: {}", path.str(), bytes.error().to_string());
    return {};
  }
  auto names = rindex::saved_object_names(*bytes);
  if (!names) {
    ORVEX_DEBUG(kLoaderLog, "{}: no saved objects: {}", path.str(), names.error());
    return {};
  }
  return project::SortedNames(names->begin(), names->end());
}

PackageTexts read_package_texts(const Path &root) {
  PackageTexts texts;
  texts.root = root;
  if (std::optional<SharedText> description =
          read_small_shared_text(root.join("DESCRIPTION"), kMaxSettingsFileBytes)) {
    texts.description = std::move(*description);
  }
  // Only a regular file is opened (a FIFO would block), and only up to a
  // size no real NAMESPACE reaches.
  texts.namespace_text =
      read_small_shared_text(root.join(Path("NAMESPACE")), project::kMaxNamespaceBytes);
  texts.r_directory_files = list_r_directory(root);
  texts.internal_data = read_internal_data_names(root);
  // The sources are scanned for method tables only when a `useDynLib`
  // asks for registration: otherwise no routine becomes an R name.
  if (texts.namespace_text &&
      project::read_dynlib_bindings(texts.namespace_text->view()).registration) {
    std::uint64_t budget = project::kNativeScanBudgetBytes;
    scan_native_dir(root.join(Path("src")), project::kNativeScanDepth, budget,
                    texts.registered_routines);
  }
  return texts;
}

void set_package_texts(incremental::IncrementalDatabase &db, PackageTexts texts) {
  db.register_description_file(texts.root, std::move(texts.description));
  db.set_namespace_text(texts.root, std::move(texts.namespace_text));
  db.set_r_directory_files(texts.root, std::move(texts.r_directory_files));
  db.set_registered_routines(texts.root, std::move(texts.registered_routines));
  db.set_internal_data(texts.root, std::move(texts.internal_data));
}

incremental::SourceFile Loader::load_text(const Path &path, SharedText text) {
  return db_.upsert_source_file(path, std::move(text),
                                file_discovery::roxygen_markdown_for_path(markdown_, path));
}

incremental::SourceFile Loader::load_normalized_text(const Path &path, const Path &normal_path,
                                                     SharedText text) {
  return db_.upsert_normalized_source_file(
      path, normal_path, std::move(text),
      file_discovery::roxygen_markdown_for_path(markdown_, path));
}

void Loader::set_workspace(std::vector<incremental::SourceFile> members, std::vector<Path> roots) {
  set_workspace(std::move(members), std::move(roots), {}, {});
}

void Loader::set_workspace(std::vector<incremental::SourceFile> members, std::vector<Path> roots,
                           std::vector<PackageTexts> packages,
                           std::vector<std::pair<Path, project::SortedNames>> external_reads) {
  // The package roots are found from the normal form of each path, the
  // form the project queries compare files in: `lint ..` run in `pkg/R`
  // registers `../R/a.R`, whose package root would otherwise be
  // `/home/me/pkg/R/..`, an ancestor of no normalised file.
  std::vector<Path> directories;
  directories.reserve(members.size());
  for (const incremental::SourceFile file : members) {
    if (const std::optional<Path> &path = db_.source_normal_path(file)) {
      if (std::optional<Path> parent = path->parent()) {
        directories.push_back(std::move(*parent));
      }
    }
  }
  std::ranges::sort(directories);
  directories.erase(std::ranges::unique(directories).begin(), directories.end());
  std::vector<Path> package_roots = file_discovery::collect_package_roots(directories);

  db_.set_workspace(std::move(members), std::move(roots));
  // What was read ahead is taken; the rest is read now.
  std::vector<Path> unread;
  for (const Path &root : package_roots) {
    const auto read = std::ranges::find(packages, root, &PackageTexts::root);
    if (read != packages.end()) {
      set_package_texts(db_, std::move(*read));
    } else {
      set_package_texts(db_, read_package_texts(root));
    }
    if (std::ranges::find(external_reads, root, &std::pair<Path, project::SortedNames>::first) ==
        external_reads.end()) {
      unread.push_back(root);
    }
  }
  std::vector<std::pair<Path, project::SortedNames>> read_now = read_package_external_reads(unread);
  std::vector<std::pair<Path, project::SortedNames>> reads;
  reads.reserve(package_roots.size());
  for (const Path &root : package_roots) {
    auto &source = std::ranges::find(unread, root) != unread.end() ? read_now : external_reads;
    const auto found =
        std::ranges::find(source, root, &std::pair<Path, project::SortedNames>::first);
    reads.emplace_back(root, std::move(found->second));
  }
  db_.set_package_external_reads(std::move(reads));
  db_.set_package_roots(std::move(package_roots));
}

std::optional<incremental::DescriptionFile> Loader::load_enclosing_description(const Path &path) {
  const std::optional<Path> root = file_discovery::nearest_package_root(path);
  if (!root) {
    return std::nullopt;
  }
  SharedText text;
  if (std::optional<SharedText> read =
          read_small_shared_text(root->join("DESCRIPTION"), kMaxSettingsFileBytes)) {
    text = std::move(*read);
  }
  return db_.register_description_file(db_.normalize_path(*root), std::move(text)).first;
}

WorkspaceInputRead read_workspace_input(const Path &path, incremental::PathNormalizer normalizer) {
  const Path directory = path.parent().value_or(path);
  return read_workspace_input(path, discover_config_for_path(directory), normalizer);
}

WorkspaceInputRead read_workspace_input(const Path &path,
                                        const file_discovery::DiscoverySettings &settings,
                                        incremental::PathNormalizer normalizer) {
  WorkspaceInputRead read;
  read.path = path;
  read.normalized = normalizer != nullptr;
  // The package roots are found as the install finds them, from the normal
  // forms of the paths; a root found otherwise is read again there.
  const incremental::PathNormalizer normal_form =
      normalizer != nullptr ? normalizer : &normalize_path;
  bool package = false;
  if (std::optional<Path> found = file_discovery::nearest_package_root(path)) {
    read.root = std::move(found);
    package = true;
  } else if (std::optional<Path> parent = path.parent();
             parent && file_kind(*parent, true) == FileKind::Directory) {
    read.root = std::move(parent);
  }
  std::vector<Path> directories;
  if (std::optional<Path> parent = normal_form(path).parent()) {
    directories.push_back(std::move(*parent));
  }
  if (read.root) {
    // A loose file brings the R files beside it, never its whole tree: a
    // file in a home directory must not load everything below it.
    std::vector<Path> listed;
    if (package) {
      const Path inputs[] = {*read.root};
      listed = discover_workspace_files(inputs, settings);
    } else {
      listed = r_files_in_directory(*read.root, settings);
    }
    const Path own = absolute_path(path);
    for (Path &other : listed) {
      if (absolute_path(other) == own) {
        continue;
      }
      if (Result<FileContents> contents = read_source_file(other)) {
        Path normal = normal_form(other);
        if (std::optional<Path> parent = normal.parent()) {
          directories.push_back(std::move(*parent));
        }
        read.files.push_back({std::move(other), std::move(normal), std::move(*contents)});
      }
    }
  }
  sort_unique(directories);
  const std::vector<Path> package_roots = file_discovery::collect_package_roots(directories);
  for (const Path &root : package_roots) {
    read.packages.push_back(read_package_texts(root));
  }
  read.external_reads = read_package_external_reads(package_roots);
  return read;
}

std::vector<LoadedFile> Loader::install_workspace_input(incremental::SourceFile file,
                                                        WorkspaceInputRead read,
                                                        const std::unordered_set<Path> &kept) {
  std::vector<incremental::SourceFile> members;
  std::vector<Path> roots;
  if (const auto *current = db_.workspace_members()) {
    members = *current;
  }
  if (const auto *current = db_.workspace_roots()) {
    roots = *current;
  }
  members.push_back(file);
  std::vector<LoadedFile> loaded;
  for (WorkspaceInputRead::File &other : read.files) {
    if (!read.normalized) {
      other.normal_path = db_.normalize_path(other.path);
    }
    if (kept.contains(other.normal_path)) {
      if (const std::optional<incremental::SourceFile> known =
              db_.source_file_for_path(other.path)) {
        members.push_back(*known);
        continue;
      }
    }
    const incremental::SourceFile source = load_normalized_text(
        other.path, other.normal_path, SharedText::adopt(std::move(other.contents.bytes)));
    members.push_back(source);
    loaded.push_back(LoadedFile{source, other.contents.identity});
  }
  if (read.root && std::ranges::find(roots, *read.root) == roots.end()) {
    roots.push_back(*read.root);
  }
  set_workspace(std::move(members), std::move(roots), std::move(read.packages),
                std::move(read.external_reads));
  return loaded;
}

void Loader::build_workspace_input(const Path &path, incremental::SourceFile file,
                                   const file_discovery::DiscoverySettings &settings) {
  (void)install_workspace_input(file, read_workspace_input(path, settings));
}

void Loader::ensure_workspace_input(const Path &path, incremental::SourceFile file) {
  if (const auto *members = db_.workspace_members();
      members != nullptr && std::ranges::find(*members, file) != members->end()) {
    return;
  }
  (void)install_workspace_input(file, read_workspace_input(path));
}

} // namespace orvex::ide
