/*
 * Tracked reads and setters for the inputs that queries start from: source files, package
 * descriptions, the workspace, the package graph and the library index. The reading side calls
 * checkpoint, records which field of which file it touches in the local engine state, and then
 * hands out what the shared storage holds. The writing side changes that same storage: it gets a
 * revision from begin_write, stores the new value and stamps the field with that revision, so the
 * stamp and the value must change together. Source files are also registered by normal path under
 * a mutex, which is how a repeated upsert finds its existing record.
 */
#include "src/incremental/database.hpp"

#include <algorithm>

#include "src/incremental/database_shared.hpp"

namespace orvex::incremental {

namespace {

// The field is recorded under key 0, since a singleton has one instance. Recording comes before
// the test for a value, so a query that got null depends on the field as well and can notice when
// it is first set. The pointer refers to the shared storage and is not a copy.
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

// Recorded as a read of the path field, because the normal path is stored when the record is
// created, together with the path, and has no stamp of its own. A record without a separate normal
// path has one equal to its path, or has no path at all, so the plain path is the right answer in
// both cases.
const std::optional<Path> &IncrementalDb::source_normal_path(SourceFile file) {
  local_.checkpoint();
  local_.record(field_id(InputField::SourceFilePath), file.id);
  const SourceFileRecord &record = shared_->source_files.at(file.id);
  return record.normal_path ? *record.normal_path : record.path;
}

// The reference is to the record's own field, which a later set_source_text assigns over. A caller
// that needs the old text after a write must copy it first.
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

// Null until a workspace has been set; a workspace without members gives an empty vector instead.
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

// Returned by value, so the caller's LibraryData stays as it was when set_library_data replaces
// the stored one.
std::optional<LibraryData> IncrementalDb::library_data() {
  const auto *data = read_singleton(local_, InputField::LibraryIndexData, shared_->library_data);
  return data ? std::optional(*data) : std::nullopt;
}

std::optional<RemoteData> IncrementalDb::library_remote() {
  const auto *remote =
      read_singleton(local_, InputField::LibraryIndexRemote, shared_->library_remote);
  return remote ? std::optional(*remote) : std::nullopt;
}

// The false flag applies to an existing file too: calling this for a file whose roxygen markdown
// flag is true clears the flag.
SourceFile IncrementalDatabase::upsert_source_file(const Path &path, SharedText text) {
  return upsert_source_file(path, std::move(text), false);
}

SourceFile IncrementalDatabase::upsert_source_file(const Path &path, SharedText text,
                                                   bool roxygen_markdown) {
  return upsert_normalized_source_file(path, shared_->normalizer(path), std::move(text),
                                       roxygen_markdown);
}

// Finds the file by key, the normal path, so two spellings with one key share a record, and that
// record keeps the path it was created with. For an existing file the text and the flag are
// compared separately: an upsert that changes both starts two writes, and one that changes neither
// starts none.
SourceFile IncrementalDatabase::upsert_normalized_source_file(const Path &path, const Path &key,
                                                              SharedText text,
                                                              bool roxygen_markdown) {
  std::optional<SourceFile> existing;
  {
    const std::lock_guard lock(shared_->source_mutex);
    if (const auto found = shared_->source_registry.find(key.str());
        found != shared_->source_registry.end()) {
      existing = found->second;
    }
  }
  if (existing) {
    auto &record = shared_->source_files.at(existing->id);
    if (record.text != text) {
      // begin_write is given the durability the record had before this change, so it must be
      // called before the next line lowers it to Volatile.
      const Revision revision = begin_write(record.durability);
      record.durability = Durability::Volatile;
      record.text = std::move(text);
      record.text_changed = revision;
    }
    set_roxygen_markdown(*existing, roxygen_markdown);
    return *existing;
  }
  std::uint32_t id = 0;
  {
    const std::lock_guard lock(shared_->source_mutex);
    id = shared_->next_id++;
  }
  // Creating a file is not a write: no query can have read it yet.
  const Revision now = revision();
  auto &record = shared_->source_files.at(id);
  record.path = path;
  if (key != path) {
    // Stored as an optional so that source_normal_path can return a reference of the same type for
    // either field.
    record.normal_path = std::make_unique<const std::optional<Path>>(key);
  }
  record.text = std::move(text);
  record.roxygen_markdown = roxygen_markdown;
  record.path_changed = record.text_changed = record.roxygen_changed = now;
  const SourceFile file{id};
  {
    const std::lock_guard lock(shared_->source_mutex);
    // Keyed by the record's own copy of the normal path: records never
    // move, and the key of a registered path is never rewritten.
    const Path &normal = record.normal_path ? **record.normal_path : *record.path;
    shared_->source_registry.insert_or_assign(std::string_view(normal.str()), file);
  }
  return file;
}

// The file is not entered in the registry, so no upsert can find it and two calls with the same
// text give two files. The returned handle is the way to reach it.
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

// Returns whether a write took place; equal text leaves the revision and the record's durability
// as they were.
bool IncrementalDatabase::set_source_text(SourceFile file, SharedText text) {
  auto &record = shared_->source_files.at(file.id);
  if (record.text == text) {
    return false;
  }
  const Revision revision = begin_write(record.durability);
  record.durability = Durability::Volatile;
  record.text = std::move(text);
  record.text_changed = revision;
  return true;
}

bool IncrementalDatabase::set_roxygen_markdown(SourceFile file, bool flag) {
  auto &record = shared_->source_files.at(file.id);
  if (record.roxygen_markdown == flag) {
    return false;
  }
  const Revision revision = begin_write(record.durability);
  record.durability = Durability::Volatile;
  record.roxygen_markdown = flag;
  record.roxygen_changed = revision;
  return true;
}

Workspace IncrementalDatabase::set_workspace(std::vector<SourceFile> members,
                                             std::vector<Path> roots) {
  // Sorting and removing duplicates makes the comparison below independent of how the caller lists
  // the members: files 3, 1, 3 and files 1, 3 are stored as the same list, so passing one after
  // the other starts no write.
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  auto &stored_members = shared_->workspace_members;
  auto &stored_roots = shared_->workspace_roots;
  if (!stored_members.value || *stored_members.value != members) {
    const Revision revision = begin_write();
    stored_members.value = std::move(members);
    stored_members.changed = revision;
  }
  // Roots are compared in the order given, so reordering them counts as a change. Members and
  // roots have separate stamps, and a call that changes both uses two writes.
  if (!stored_roots.value || *stored_roots.value != roots) {
    const Revision revision = begin_write();
    stored_roots.value = std::move(roots);
    stored_roots.changed = revision;
  }
  // The package inputs' derived singletons exist once a workspace does,
  // empty until package roots are set.
  if (!shared_->packages.value || !shared_->descriptions.value) {
    derive_package_records();
  }
  return Workspace{};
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

// Creates the index on first use, with an empty installed index and a default remote under one
// revision. Later calls change nothing, so testing the data field is enough to know that both were
// filled.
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

// The singleton is created first so that the remote field has a value whenever the data does. The
// new data is not compared with the old, so setting equal data still starts a write; the first
// call on a new database starts two.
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

} // namespace orvex::incremental
