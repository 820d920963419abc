#include "src/incremental/database.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "orvex-base/error.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-base/utf8.hpp"
#include "src/incremental/engine/poison_mutex.hpp"
#include "src/project/package_root.hpp"

namespace orvex::incremental {

namespace {

constexpr IngredientId field_id(InputField field) { return static_cast<IngredientId>(field); }

struct SourceFileRecord {
  std::optional<Path> path;
  SharedText text;
  bool roxygen_markdown = false;
  Revision path_changed = 0;
  Revision text_changed = 0;
  Revision roxygen_changed = 0;
};

struct DescriptionRecord {
  Path root;
  SharedText text;
  Revision root_changed = 0;
  Revision text_changed = 0;
};

/// A singleton field: absent until its input is created; its revision is 0
/// until then, so a query that found it absent runs again once it exists.
template <class T> struct SingletonField {
  std::optional<T> value;
  Revision changed = 0;
};

std::string_view input_field_name(InputField field) {
  switch (field) {
  case InputField::SourceFilePath:
    return "orvex::incremental::SourceFile.path";
  case InputField::SourceFileText:
    return "orvex::incremental::SourceFile.text";
  case InputField::SourceFileRoxygenMarkdown:
    return "orvex::incremental::SourceFile.roxygen_markdown";
  case InputField::DescriptionFileRoot:
    return "orvex::incremental::DescriptionFile.root";
  case InputField::DescriptionFileText:
    return "orvex::incremental::DescriptionFile.text";
  case InputField::DescriptionsFiles:
    return "orvex::incremental::Descriptions.files";
  case InputField::WorkspaceMembers:
    return "orvex::incremental::Workspace.members";
  case InputField::WorkspaceRoots:
    return "orvex::incremental::Workspace.roots";
  case InputField::PackageGraphPackages:
    return "orvex::incremental::PackageGraph.packages";
  case InputField::LibraryIndexData:
    return "orvex::incremental::LibraryIndex.data";
  case InputField::LibraryIndexRemote:
    return "orvex::incremental::LibraryIndex.remote";
  case InputField::PackageExternalReads:
    return "orvex::incremental::PackageGraph.external_reads";
  case InputField::Count:
    break;
  }
  return "";
}

} // namespace

/// Everything a database shares with its snapshots: the engine, the inputs
/// and the registries beside them.
struct DatabaseShared {
  std::shared_ptr<EngineStorage> engine = std::make_shared<EngineStorage>();

  // Inputs. Fields are written only with exclusive access; records are
  // appended by the owner while snapshots may read other records.
  SegmentedArray<SourceFileRecord> source_files;
  SegmentedArray<DescriptionRecord> description_files;
  std::atomic<std::uint32_t> description_count{0};
  SingletonField<std::vector<DescriptionFile>> descriptions;
  SingletonField<std::vector<SourceFile>> workspace_members;
  SingletonField<std::vector<Path>> workspace_roots;
  SingletonField<std::vector<project::PackageRecord>> packages;
  SingletonField<std::vector<std::pair<Path, project::SortedNames>>> external_reads;
  SingletonField<LibraryData> library_data;
  SingletonField<RemoteData> library_remote;

  // The registries, each under its own lock; no operation holds two.
  std::mutex source_mutex;
  std::unordered_map<Path, SourceFile> source_registry;
  std::uint32_t next_id = 0;

  std::mutex parse_mutex;
  std::unordered_map<SourceFile, std::shared_ptr<const CachedParse>> parse_cache;

  std::mutex edits_mutex;
  std::unordered_map<SourceFile, std::vector<TextChange>> pending_edits;

  std::atomic<std::uint64_t> reparse_count{0};
  std::atomic<std::uint64_t> edit_reparse_count{0};

  std::mutex markdown_mutex;
  project::MarkdownMemo markdown_cache;

  PoisonMutex description_mutex{"description map mutex poisoned"};
  std::unordered_map<Path, DescriptionFile> description_registry;

  [[nodiscard]] Revision field_changed(InputField field, std::uint32_t key) {
    switch (field) {
    case InputField::SourceFilePath:
      return source_files.at(key).path_changed;
    case InputField::SourceFileText:
      return source_files.at(key).text_changed;
    case InputField::SourceFileRoxygenMarkdown:
      return source_files.at(key).roxygen_changed;
    case InputField::DescriptionFileRoot:
      return description_files.at(key).root_changed;
    case InputField::DescriptionFileText:
      return description_files.at(key).text_changed;
    case InputField::DescriptionsFiles:
      return descriptions.changed;
    case InputField::WorkspaceMembers:
      return workspace_members.changed;
    case InputField::WorkspaceRoots:
      return workspace_roots.changed;
    case InputField::PackageGraphPackages:
      return packages.changed;
    case InputField::LibraryIndexData:
      return library_data.changed;
    case InputField::LibraryIndexRemote:
      return library_remote.changed;
    case InputField::PackageExternalReads:
      return external_reads.changed;
    case InputField::Count:
      break;
    }
    throw InvariantError("unknown input field");
  }
};

namespace {

/// The revisions of one input field, as the engine asks for them when it
/// verifies a memo that read the field.
class InputFieldIngredient final : public Ingredient {
public:
  InputFieldIngredient(DatabaseShared &shared, InputField field) : shared_(shared), field_(field) {}
  Revision last_changed(DatabaseHandle &db, std::uint32_t key) override {
    db.checkpoint();
    return shared_.field_changed(field_, key);
  }

private:
  DatabaseShared &shared_;
  InputField field_;
};

} // namespace

IncrementalDb::IncrementalDb(std::shared_ptr<DatabaseShared> shared, bool snapshot)
    : DatabaseHandle(shared->engine, snapshot), shared_(std::move(shared)) {}

IncrementalDb::~IncrementalDb() = default;

std::shared_ptr<const CachedParse> IncrementalDb::cached_parse(SourceFile file) const {
  const std::lock_guard lock(shared_->parse_mutex);
  const auto found = shared_->parse_cache.find(file);
  return found == shared_->parse_cache.end() ? nullptr : found->second;
}

void IncrementalDb::store_parse(SourceFile file, CachedParse parse, bool produced_incrementally,
                                bool produced_by_edits) {
  if (produced_incrementally) {
    shared_->reparse_count.fetch_add(1, std::memory_order_relaxed);
  }
  if (produced_by_edits) {
    shared_->edit_reparse_count.fetch_add(1, std::memory_order_relaxed);
  }
  auto entry = std::make_shared<const CachedParse>(std::move(parse));
  std::shared_ptr<const CachedParse> replaced;
  const std::lock_guard lock(shared_->parse_mutex);
  auto &slot = shared_->parse_cache[file];
  replaced = std::move(slot);
  slot = std::move(entry);
}

void IncrementalDb::set_pending_edits(SourceFile file, std::vector<TextChange> edits) {
  std::vector<TextChange> dropped;
  const std::lock_guard lock(shared_->edits_mutex);
  if (edits.empty()) {
    if (const auto found = shared_->pending_edits.find(file);
        found != shared_->pending_edits.end()) {
      dropped = std::move(found->second);
      shared_->pending_edits.erase(found);
    }
    return;
  }
  auto &slot = shared_->pending_edits[file];
  dropped = std::move(slot);
  slot = std::move(edits);
}

std::optional<std::vector<TextChange>> IncrementalDb::take_pending_edits(SourceFile file) {
  const std::lock_guard lock(shared_->edits_mutex);
  const auto found = shared_->pending_edits.find(file);
  if (found == shared_->pending_edits.end()) {
    return std::nullopt;
  }
  auto edits = std::move(found->second);
  shared_->pending_edits.erase(found);
  return edits;
}

std::uint64_t IncrementalDb::reparse_count() const noexcept {
  return shared_->reparse_count.load(std::memory_order_relaxed);
}

std::uint64_t IncrementalDb::edit_reparse_count() const noexcept {
  return shared_->edit_reparse_count.load(std::memory_order_relaxed);
}

namespace {

template <class T>
const T *read_singleton(EngineLocal &local, InputField field, const SingletonField<T> &value) {
  local.checkpoint();
  local.record(field_id(field), 0);
  return value.value ? &*value.value : nullptr;
}

} // namespace

const std::optional<Path> &IncrementalDb::source_path(SourceFile file) {
  local_.checkpoint();
  local_.record(field_id(InputField::SourceFilePath), file.id);
  return shared_->source_files.at(file.id).path;
}

const SharedText &IncrementalDb::source_text(SourceFile file) {
  local_.checkpoint();
  local_.record(field_id(InputField::SourceFileText), file.id);
  return shared_->source_files.at(file.id).text;
}

bool IncrementalDb::source_roxygen_markdown(SourceFile file) {
  local_.checkpoint();
  local_.record(field_id(InputField::SourceFileRoxygenMarkdown), file.id);
  return shared_->source_files.at(file.id).roxygen_markdown;
}

const Path &IncrementalDb::description_root(DescriptionFile file) {
  local_.checkpoint();
  local_.record(field_id(InputField::DescriptionFileRoot), file.id);
  return shared_->description_files.at(file.id).root;
}

const SharedText &IncrementalDb::description_text(DescriptionFile file) {
  local_.checkpoint();
  local_.record(field_id(InputField::DescriptionFileText), file.id);
  return shared_->description_files.at(file.id).text;
}

const std::vector<DescriptionFile> *IncrementalDb::descriptions_files() {
  return read_singleton(local_, InputField::DescriptionsFiles, shared_->descriptions);
}

const std::vector<SourceFile> *IncrementalDb::workspace_members() {
  return read_singleton(local_, InputField::WorkspaceMembers, shared_->workspace_members);
}

const std::vector<Path> *IncrementalDb::workspace_roots() {
  return read_singleton(local_, InputField::WorkspaceRoots, shared_->workspace_roots);
}

const std::vector<project::PackageRecord> *IncrementalDb::package_graph_packages() {
  return read_singleton(local_, InputField::PackageGraphPackages, shared_->packages);
}

const std::vector<std::pair<Path, project::SortedNames>> *IncrementalDb::package_external_reads() {
  return read_singleton(local_, InputField::PackageExternalReads, shared_->external_reads);
}

std::optional<LibraryData> IncrementalDb::library_data() {
  const auto *data = read_singleton(local_, InputField::LibraryIndexData, shared_->library_data);
  return data ? std::optional(*data) : std::nullopt;
}

std::optional<RemoteData> IncrementalDb::library_remote() {
  const auto *remote =
      read_singleton(local_, InputField::LibraryIndexRemote, shared_->library_remote);
  return remote ? std::optional(*remote) : std::nullopt;
}

std::optional<SourceFile> IncrementalDb::source_file_for_path(const Path &path) const {
  // Normalised before the lock is taken, so that a slow file system does
  // not hold up other lookups meanwhile.
  const Path key = incremental::normalize_path(path);
  const std::lock_guard lock(shared_->source_mutex);
  const auto found = shared_->source_registry.find(key);
  return found == shared_->source_registry.end() ? std::nullopt : std::optional(found->second);
}

std::optional<DescriptionFile> IncrementalDb::description_file_for_root(const Path &root) const {
  const PoisonMutex::Guard lock(shared_->description_mutex);
  const auto found = shared_->description_registry.find(root);
  return found == shared_->description_registry.end() ? std::nullopt : std::optional(found->second);
}

Path IncrementalDb::normalize_path(const Path &path) { return incremental::normalize_path(path); }

Snapshot::Snapshot(std::shared_ptr<DatabaseShared> shared)
    : IncrementalDb(std::move(shared), true) {}

std::unique_ptr<Snapshot> Snapshot::snapshot() const {
  return std::unique_ptr<Snapshot>(new Snapshot(shared_));
}

IncrementalDatabase::IncrementalDatabase()
    : IncrementalDb(std::make_shared<DatabaseShared>(), false) {
  for (IngredientId id = 0; id < field_id(InputField::Count); ++id) {
    const auto field = static_cast<InputField>(id);
    name_input_field(id, input_field_name(field));
    storage().table(id, [&] { return std::make_unique<InputFieldIngredient>(*shared_, field); });
  }
}

IncrementalDatabase::~IncrementalDatabase() = default;

std::unique_ptr<Snapshot> IncrementalDatabase::snapshot() const {
  return std::unique_ptr<Snapshot>(new Snapshot(shared_));
}

bool IncrementalDatabase::markdown_flag_for(const Path &path) {
  const std::lock_guard lock(shared_->markdown_mutex);
  return project::roxygen_markdown_for_path(shared_->markdown_cache, path);
}

SourceFile IncrementalDatabase::upsert_source_file(const Path &path, SharedText text) {
  const Path key = incremental::normalize_path(path);
  std::optional<SourceFile> existing;
  {
    const std::lock_guard lock(shared_->source_mutex);
    if (const auto found = shared_->source_registry.find(key);
        found != shared_->source_registry.end()) {
      existing = found->second;
    }
  }
  if (existing) {
    auto &record = shared_->source_files.at(existing->id);
    if (record.text == text) {
      return *existing;
    }
    const Revision revision = begin_write();
    record.text = std::move(text);
    record.text_changed = revision;
    return *existing;
  }
  std::uint32_t id = 0;
  {
    const std::lock_guard lock(shared_->source_mutex);
    id = shared_->next_id++;
  }
  const bool markdown = markdown_flag_for(path);
  // Creating a file is not a write: no query can have read it yet.
  const Revision now = revision();
  auto &record = shared_->source_files.at(id);
  record.path = path;
  record.text = std::move(text);
  record.roxygen_markdown = markdown;
  record.path_changed = record.text_changed = record.roxygen_changed = now;
  const SourceFile file{id};
  {
    const std::lock_guard lock(shared_->source_mutex);
    shared_->source_registry.insert_or_assign(key, file);
  }
  return file;
}

SourceFile IncrementalDatabase::create_pathless_source_file(SharedText text) {
  std::uint32_t id = 0;
  {
    const std::lock_guard lock(shared_->source_mutex);
    id = shared_->next_id++;
  }
  const Revision now = revision();
  auto &record = shared_->source_files.at(id);
  record.text = std::move(text);
  record.path_changed = record.text_changed = record.roxygen_changed = now;
  return SourceFile{id};
}

bool IncrementalDatabase::set_roxygen_markdown(SourceFile file, bool flag) {
  auto &record = shared_->source_files.at(file.id);
  if (record.roxygen_markdown == flag) {
    return false;
  }
  const Revision revision = begin_write();
  record.roxygen_markdown = flag;
  record.roxygen_changed = revision;
  return true;
}

bool IncrementalDatabase::refresh_roxygen_markdown() {
  {
    project::MarkdownMemo emptied;
    const std::lock_guard lock(shared_->markdown_mutex);
    shared_->markdown_cache.swap(emptied);
  }
  std::vector<SourceFile> files;
  {
    const std::lock_guard lock(shared_->source_mutex);
    files.reserve(shared_->source_registry.size());
    for (const auto &[path, file] : shared_->source_registry) {
      files.push_back(file);
    }
  }
  bool changed = false;
  for (const SourceFile file : files) {
    const auto &path = shared_->source_files.at(file.id).path;
    if (!path) {
      continue;
    }
    changed |= set_roxygen_markdown(file, markdown_flag_for(*path));
  }
  return changed;
}

std::pair<DescriptionFile, bool> IncrementalDatabase::register_description_file(const Path &root,
                                                                                SharedText text) {
  std::optional<DescriptionFile> existing;
  {
    const PoisonMutex::Guard lock(shared_->description_mutex);
    if (const auto found = shared_->description_registry.find(root);
        found != shared_->description_registry.end()) {
      existing = found->second;
    }
  }
  if (existing) {
    auto &record = shared_->description_files.at(existing->id);
    if (record.text == text) {
      return {*existing, false};
    }
    const Revision revision = begin_write();
    record.text = std::move(text);
    record.text_changed = revision;
    return {*existing, true};
  }
  // A new root is a write like a text change: queries that listed the
  // DESCRIPTION files must see it.
  const std::uint32_t id = shared_->description_count.fetch_add(1, std::memory_order_relaxed);
  const Revision revision = begin_write();
  auto &record = shared_->description_files.at(id);
  record.root = root;
  record.text = std::move(text);
  record.root_changed = record.text_changed = revision;
  const DescriptionFile file{id};
  {
    const PoisonMutex::Guard lock(shared_->description_mutex);
    shared_->description_registry.insert_or_assign(root, file);
  }
  return {file, true};
}

namespace {

SharedText read_description_text(const Path &root) {
  auto bytes = read_regular_file(root.join("DESCRIPTION"));
  if (!bytes || !utf8::is_valid(*bytes)) {
    return SharedText();
  }
  return SharedText::adopt(std::move(*bytes));
}

} // namespace

bool IncrementalDatabase::register_description(const Path &root) {
  return register_description_file(root, read_description_text(root)).second;
}

Workspace IncrementalDatabase::set_workspace(std::vector<SourceFile> members,
                                             std::vector<Path> roots) {
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  auto &stored_members = shared_->workspace_members;
  auto &stored_roots = shared_->workspace_roots;
  if (!stored_members.value) {
    const Revision revision = begin_write();
    stored_members.value = std::move(members);
    stored_members.changed = revision;
    stored_roots.value = std::move(roots);
    stored_roots.changed = revision;
  } else {
    bool wrote = false;
    if (*stored_members.value != members) {
      const Revision revision = begin_write();
      stored_members.value = std::move(members);
      stored_members.changed = revision;
      wrote = true;
    }
    if (*stored_roots.value != roots) {
      const Revision revision = begin_write();
      stored_roots.value = std::move(roots);
      stored_roots.changed = revision;
      wrote = true;
    }
    if (!wrote) {
      return Workspace{};
    }
  }
  refresh_descriptions_and_packages();
  return Workspace{};
}

bool IncrementalDatabase::refresh_descriptions_and_packages() {
  std::vector<Path> paths;
  if (const auto &members = shared_->workspace_members.value) {
    paths.reserve(members->size());
    for (const SourceFile file : *members) {
      // The package roots are found from the normal form of each path, the
      // form the project queries compare files in: `lint ..` run in
      // `pkg/R` registers `../R/a.R`, whose package root would otherwise
      // be `/home/me/pkg/R/..`, an ancestor of no normalised file.
      if (const auto &path = shared_->source_files.at(file.id).path) {
        paths.push_back(normalize_path(*path));
      }
    }
  }
  auto records = project::read_package_graph(paths);

  bool changed = false;
  std::vector<std::pair<Path, DescriptionFile>> files;
  files.reserve(records.size());
  for (const auto &record : records) {
    const auto [file, file_changed] =
        register_description_file(record.root, read_description_text(record.root));
    changed |= file_changed;
    files.emplace_back(record.root, file);
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<DescriptionFile> sorted;
  sorted.reserve(files.size());
  for (const auto &[root, file] : files) {
    if (sorted.empty() || sorted.back() != file) {
      sorted.push_back(file);
    }
  }

  auto &descriptions = shared_->descriptions;
  if (!descriptions.value || *descriptions.value != sorted) {
    const Revision revision = begin_write();
    descriptions.value = std::move(sorted);
    descriptions.changed = revision;
    changed = true;
  }
  auto &packages = shared_->packages;
  if (!packages.value || *packages.value != records) {
    const Revision revision = begin_write();
    packages.value = std::move(records);
    packages.changed = revision;
    changed = true;
  }
  return changed;
}

void IncrementalDatabase::set_package_external_reads(
    std::vector<std::pair<Path, project::SortedNames>> reads) {
  auto &stored = shared_->external_reads;
  if (stored.value && *stored.value == reads) {
    return;
  }
  const Revision revision = begin_write();
  stored.value = std::move(reads);
  stored.changed = revision;
}

LibraryIndex IncrementalDatabase::library_index_singleton() {
  if (!shared_->library_data.value) {
    const Revision revision = begin_write();
    shared_->library_data.value = std::make_shared<const rindex::InstalledIndex>();
    shared_->library_data.changed = revision;
    shared_->library_remote.value = RemoteData();
    shared_->library_remote.changed = revision;
  }
  return LibraryIndex{};
}

LibraryIndex IncrementalDatabase::set_library_data(LibraryData data) {
  library_index_singleton();
  const Revision revision = begin_write();
  shared_->library_data.value = std::move(data);
  shared_->library_data.changed = revision;
  return LibraryIndex{};
}

LibraryIndex IncrementalDatabase::set_library_remote(RemoteData remote) {
  library_index_singleton();
  const Revision revision = begin_write();
  shared_->library_remote.value = std::move(remote);
  shared_->library_remote.changed = revision;
  return LibraryIndex{};
}

void IncrementalDatabase::synthetic_write() { begin_write(); }

void IncrementalDatabase::cancel_all_snapshots() {
  if (local_.depth() != 0) {
    throw InvariantError("the snapshots of the database were cancelled while a query was running");
  }
  storage().exclusive_access();
}

void IncrementalDatabase::collect_garbage() { cancel_all_snapshots(); }

Path normalize_path(const Path &path) {
  if (path.empty()) {
    return path;
  }
  const Path absolute = absolute_path(path);
  const auto parts = absolute.components();
  // The longest leading part that exists is replaced by its canonical form;
  // what follows it does not exist, so it holds no links and ".." can be
  // folded onto the name before it.
  std::size_t existing = parts.size();
  std::optional<Path> canonical;
  while (existing > 0) {
    std::string prefix;
    for (std::size_t i = 0; i < existing; ++i) {
      if (i > 0 && prefix != "/") {
        prefix += '/';
      }
      prefix += parts[i];
    }
    canonical = canonical_path(Path(prefix));
    if (canonical) {
      break;
    }
    --existing;
  }
  std::vector<std::string> result;
  if (canonical) {
    for (const auto part : canonical->components()) {
      result.emplace_back(part);
    }
  }
  for (std::size_t i = existing; i < parts.size(); ++i) {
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
  for (const auto &part : result) {
    if (!text.empty() && text != "/") {
      text += '/';
    }
    text += part;
  }
  return Path(text);
}

} // namespace orvex::incremental
