/*
 * Implements the handles through which queries and edits reach one shared state.
 * `IncrementalDatabase` creates that state and registers an ingredient for each input field, while
 * snapshots hold the same state through a shared pointer. Beside the engine's memos it keeps
 * cached parses, pending edits and file registries, which the methods here look up under separate
 * mutexes. Replaced values are moved out under the lock and freed after it.
 */
#include "src/incremental/database.hpp"

#include <string>
#include <string_view>

#include "orvex-base/error.hpp"
#include "src/incremental/database_shared.hpp"

namespace orvex::incremental {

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
  // `Count` bounds the enumeration and is no field, so it falls through to the empty name.
  case InputField::Count:
    break;
  }
  return "";
}

namespace {

/// The revisions of one input field, as the engine asks for them when it
/// verifies a memo that read the field.
class InputFieldIngredient final : public Ingredient {
public:
  InputFieldIngredient(DatabaseShared &shared, InputField field) : shared_(shared), field_(field) {}
  Change last_changed(DatabaseHandle &db, std::uint32_t key) override {
    // Runs before the revision is read, so a checkpoint that throws gives no answer at all.
    db.checkpoint();
    return shared_.field_changed(field_, key);
  }

private:
  // A plain reference, so the shared state must outlive the ingredient.
  DatabaseShared &shared_;
  InputField field_;
};

} // namespace

// The base is initialised before the member, so `shared->engine` is read while `shared` still
// holds its pointer. The move into `shared_` comes after.
IncrementalDb::IncrementalDb(std::shared_ptr<DatabaseShared> shared, bool snapshot)
    : DatabaseHandle(shared->engine, snapshot), shared_(std::move(shared)) {}

IncrementalDb::~IncrementalDb() = default;

// The pointer is copied under the lock, so the caller's parse stays alive even if `store_parse`
// replaces the entry right after. Null means no parse is cached.
std::shared_ptr<const CachedParse> IncrementalDb::cached_parse(SourceFile file) const {
  const std::lock_guard lock(shared_->parse_mutex);
  const std::shared_ptr<const CachedParse> *found = shared_->parse_cache.find(file.id);
  return found == nullptr ? nullptr : *found;
}

void IncrementalDb::store_parse(SourceFile file, CachedParse parse, bool produced_incrementally,
                                bool produced_by_edits) {
  store_parse(file, std::make_shared<const CachedParse>(std::move(parse)), produced_incrementally,
              produced_by_edits);
}

void IncrementalDb::store_parse(SourceFile file, std::shared_ptr<const CachedParse> entry,
                                bool produced_incrementally, bool produced_by_edits) {
  // The two flags are counted independently, so one parse can raise both counters. Relaxed order
  // is enough because the counters guard no other data.
  if (produced_incrementally) {
    shared_->reparse_count.fetch_add(1, std::memory_order_relaxed);
  }
  if (produced_by_edits) {
    shared_->edit_reparse_count.fetch_add(1, std::memory_order_relaxed);
  }
  // Declared before the lock, and so destroyed after it is released. If this was the last
  // reference to the old parse, its tree is freed without holding up other users of the cache.
  std::shared_ptr<const CachedParse> replaced;
  const std::lock_guard lock(shared_->parse_mutex);
  auto &slot = shared_->parse_cache.at(file.id);
  replaced = std::move(slot);
  slot = std::move(entry);
}

void IncrementalDb::set_pending_edits(SourceFile file, std::vector<TextChange> edits) {
  // Outlives the lock for the same reason as `replaced` in `store_parse`.
  std::vector<TextChange> dropped;
  const std::lock_guard lock(shared_->edits_mutex);
  // An empty list removes the entry, so `take_pending_edits` then returns none instead of an empty
  // vector.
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
  // New edits replace the pending ones; they are not appended.
  slot = std::move(edits);
}

std::optional<std::vector<TextChange>> IncrementalDb::take_pending_edits(SourceFile file) {
  const std::lock_guard lock(shared_->edits_mutex);
  const auto found = shared_->pending_edits.find(file);
  if (found == shared_->pending_edits.end()) {
    return std::nullopt;
  }
  // Moved out before the erase, which destroys the stored vector. A second take gives none until
  // edits are set again.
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

std::optional<SourceFile> IncrementalDb::source_file_for_path(const Path &path) const {
  // Normalised before the lock is taken, so that a slow file system does
  // not hold up other lookups meanwhile.
  const Path key = shared_->normalizer(path);
  // The registry is keyed by the normalised text, so spellings the normaliser maps together find
  // the same file. The result is copied out while the lock is held.
  const std::lock_guard lock(shared_->source_mutex);
  const auto found = shared_->source_registry.find(key.str());
  return found == shared_->source_registry.end() ? std::nullopt : std::optional(found->second);
}

// Shared storage beats equal bytes, whatever the order. If file 2 has equal bytes and file 5 the
// same storage, the scan remembers 2, goes on and returns 5.
std::optional<SourceFile> IncrementalDb::pathless_source_file(const SharedText &text) const {
  std::uint32_t count = 0;
  {
    const std::lock_guard lock(shared_->source_mutex);
    // The lock covers reading the count alone. Files registered after that are not considered.
    count = shared_->next_id;
  }
  std::optional<SourceFile> same_bytes;
  for (std::uint32_t id = 0; id < count; ++id) {
    const SourceFileRecord &record = shared_->source_files.at(id);
    if (record.path) {
      continue;
    }
    if (record.text.same_storage(text)) {
      return SourceFile{id};
    }
    // Keeps the lowest id among files with equal bytes.
    if (!same_bytes && record.text.view() == text.view()) {
      same_bytes = SourceFile{id};
    }
  }
  return same_bytes;
}

std::optional<DescriptionFile> IncrementalDb::description_file_for_root(const Path &root) const {
  // The root is looked up exactly as given; unlike `source_file_for_path`, nothing is normalised
  // here.
  const PoisonMutex::Guard lock(shared_->description_mutex);
  const auto found = shared_->description_registry.find(root);
  return found == shared_->description_registry.end() ? std::nullopt : std::optional(found->second);
}

Path IncrementalDb::normalize_path(const Path &path) const { return shared_->normalizer(path); }

Revisits IncrementalDb::revisits() const noexcept { return shared_->revisits; }

Snapshot::Snapshot(std::shared_ptr<DatabaseShared> shared)
    : IncrementalDb(std::move(shared), true) {}

// The new snapshot shares this one's state instead of copying it.
std::unique_ptr<Snapshot> Snapshot::snapshot() const {
  return std::unique_ptr<Snapshot>(new Snapshot(shared_));
}

IncrementalDatabase::IncrementalDatabase(PathNormalizer normalizer, Revisits revisits)
    : IncrementalDb(std::make_shared<DatabaseShared>(), false) {
  // Set in the body because the shared state is created in the base initialiser. Path lookups call
  // the normaliser, so it has to be in place before the first one.
  shared_->normalizer = normalizer;
  shared_->revisits = revisits;
  // A field's number doubles as its ingredient id, so the enumerators must run from 0 to `Count`
  // without gaps.
  for (IngredientId id = 0; id < field_id(InputField::Count); ++id) {
    const auto field = static_cast<InputField>(id);
    name_input_field(id, input_field_name(field));
    // The factory captures `field` by reference, so it must run before this iteration ends.
    storage().table(id, [&] { return std::make_unique<InputFieldIngredient>(*shared_, field); });
  }
}

IncrementalDatabase::~IncrementalDatabase() = default;

std::unique_ptr<Snapshot> IncrementalDatabase::snapshot() const {
  return std::unique_ptr<Snapshot>(new Snapshot(shared_));
}

void IncrementalDatabase::synthetic_write() { begin_write(); }

void IncrementalDatabase::cancel_all_snapshots() {
  // Checked first, so a call from inside a running query throws before the storage is touched.
  if (local_.depth() != 0) {
    throw InvariantError("the snapshots of the database were cancelled while a query was running");
  }
  storage().exclusive_access();
}

// Does nothing beyond cancelling the snapshots, and throws in the same case.
void IncrementalDatabase::collect_garbage() { cancel_all_snapshots(); }

// Works on the text alone and never asks the file system, so links are not followed. `/a/./b/../c`
// becomes `/a/c`.
Path lexically_normal_path(const Path &path) {
  std::vector<std::string_view> result;
  bool absolute = false;
  for (const std::string_view part : path.components()) {
    if (part == "/") {
      absolute = true;
      continue;
    }
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      // A `..` removes the part before it unless that is itself a kept `..`, so `../../x` stays
      // whole. At the root there is nothing to climb to, so `/../x` becomes `/x`.
      if (!result.empty() && result.back() != "..") {
        result.pop_back();
      } else if (!absolute) {
        result.push_back(part);
      }
      continue;
    }
    result.push_back(part);
  }
  // When no parts are left, `/..` gives `/` and `a/..` gives the empty text.
  std::string text = absolute ? "/" : "";
  for (const std::string_view part : result) {
    // No separator goes before the first part or after the root's own slash, which avoids `//a`.
    if (!text.empty() && text != "/") {
      text += '/';
    }
    text += part;
  }
  return Path(text);
}

} // namespace orvex::incremental
