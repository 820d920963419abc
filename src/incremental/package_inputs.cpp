/*
 * Stores the package-level inputs of the database and turns them into the package records and
 * DESCRIPTION list that queries read. The per-root setters compare a new value with the stored
 * one, return false when it is equal, and otherwise store it and call `derive_package_records` if
 * the root is listed in `package_roots`. The derivation rebuilds both lists in full but takes a
 * new revision only for a list that differs. Inputs may arrive before their root is listed: they
 * wait in the shared state until `set_package_roots` derives from them.
 */
#include "src/incremental/database.hpp"

#include <algorithm>

#include "src/incremental/database_shared.hpp"
#include "src/project/description.hpp"

namespace orvex::incremental {

namespace {

// Sets one field of the package directory at `root`; whether it changed.
template <class T>
bool set_directory_field(std::map<Path, PackageDirectoryRecord> &directories, const Path &root,
                         T PackageDirectoryRecord::*field, T value) {
  // The lookup creates an empty record for a root not seen before. Setting such a root to a value
  // equal to the field's default still returns false, although the entry now exists.
  PackageDirectoryRecord &record = directories[root];
  if (record.*field == value) {
    return false;
  }
  record.*field = std::move(value);
  return true;
}

} // namespace

std::pair<DescriptionFile, bool> IncrementalDatabase::register_description_file(const Path &root,
                                                                                SharedText text) {
  std::optional<DescriptionFile> existing;
  {
    // The handle is copied out, so the mutex is held for the lookup alone and is released before
    // any write or derivation starts.
    const PoisonMutex::Guard lock(shared_->description_mutex);
    if (const auto found = shared_->description_registry.find(root);
        found != shared_->description_registry.end()) {
      existing = found->second;
    }
  }
  if (existing) {
    auto &record = shared_->description_files.at(existing->id);
    // An equal text returns before `begin_write`, so registering the same DESCRIPTION again leaves
    // `text_changed` as it was.
    if (record.text == text) {
      return {*existing, false};
    }
    const Revision revision = begin_write();
    record.text = std::move(text);
    record.text_changed = revision;
    // The binary search relies on `package_roots` being sorted, which `set_package_roots` ensures.
    // For a root not listed yet the text is only stored.
    if (std::ranges::binary_search(shared_->package_roots, root)) {
      derive_package_records();
    }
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
    // The handle is published after the record is filled, so whoever finds the root in the
    // registry finds its text too. It must also precede the derivation below, which looks the file
    // up by root.
    const PoisonMutex::Guard lock(shared_->description_mutex);
    shared_->description_registry.insert_or_assign(root, file);
  }
  if (std::ranges::binary_search(shared_->package_roots, root)) {
    derive_package_records();
  }
  return {file, true};
}

// `nullopt` is a value of its own, distinct from an empty text: the derivation passes it on as no
// text at all.
bool IncrementalDatabase::set_namespace_text(const Path &root, std::optional<SharedText> text) {
  if (!set_directory_field(shared_->package_directories, root,
                           &PackageDirectoryRecord::namespace_text, std::move(text))) {
    return false;
  }
  // No revision is taken here. The derivation takes one if the package records come out different,
  // so this method can return true while `packages.changed` stays put.
  if (std::ranges::binary_search(shared_->package_roots, root)) {
    derive_package_records();
  }
  return true;
}

bool IncrementalDatabase::set_r_directory_files(const Path &root, project::SortedNames names) {
  if (!set_directory_field(shared_->package_directories, root,
                           &PackageDirectoryRecord::r_directory_files, std::move(names))) {
    return false;
  }
  if (std::ranges::binary_search(shared_->package_roots, root)) {
    derive_package_records();
  }
  return true;
}

bool IncrementalDatabase::set_registered_routines(const Path &root, project::SortedNames routines) {
  if (!set_directory_field(shared_->package_directories, root,
                           &PackageDirectoryRecord::registered_routines, std::move(routines))) {
    return false;
  }
  if (std::ranges::binary_search(shared_->package_roots, root)) {
    derive_package_records();
  }
  return true;
}

bool IncrementalDatabase::set_internal_data(const Path &root, project::SortedNames names) {
  if (!set_directory_field(shared_->package_directories, root,
                           &PackageDirectoryRecord::internal_data, std::move(names))) {
    return false;
  }
  if (std::ranges::binary_search(shared_->package_roots, root)) {
    derive_package_records();
  }
  return true;
}

// Sorting and removing duplicates sets up the order the binary searches of the other setters need:
// {b, a, b} is stored as {a, b}.
bool IncrementalDatabase::set_package_roots(std::vector<Path> roots) {
  std::ranges::sort(roots);
  roots.erase(std::ranges::unique(roots).begin(), roots.end());
  bool changed = false;
  // A root without a DESCRIPTION input gets the empty text, as an unreadable
  // one would.
  for (const Path &root : roots) {
    if (!description_file_for_root(root)) {
      changed |= register_description_file(root, SharedText()).second;
    }
  }
  if (roots != shared_->package_roots) {
    shared_->package_roots = std::move(roots);
    changed = true;
  }
  // The derivation runs even when the roots are unchanged, since `|=` does not short-circuit.
  changed |= derive_package_records();
  return changed;
}

const std::vector<Path> &IncrementalDatabase::package_roots() const {
  return shared_->package_roots;
}

bool IncrementalDatabase::derive_package_records() {
  std::vector<project::PackageRecord> records;
  std::vector<DescriptionFile> files;
  records.reserve(shared_->package_roots.size());
  files.reserve(shared_->package_roots.size());
  // One shared empty record serves the roots without directory inputs. Using `find` instead of
  // `operator[]` keeps the derivation from adding entries to the map.
  static const PackageDirectoryRecord kNothingRead;
  for (const Path &root : shared_->package_roots) {
    const auto found = shared_->package_directories.find(root);
    const PackageDirectoryRecord &directory =
        found == shared_->package_directories.end() ? kNothingRead : found->second;
    project::description::DescriptionFacts facts;
    // `files` gets an entry only for a root with a DESCRIPTION, `records` one for every root.
    // Without a file the facts keep their defaults.
    if (const std::optional<DescriptionFile> file = description_file_for_root(root)) {
      files.push_back(*file);
      facts = project::description::description_facts_from_text(
          shared_->description_files.at(file->id).text.view());
    }
    std::optional<std::string> namespace_text;
    if (directory.namespace_text) {
      namespace_text.emplace(directory.namespace_text->view());
    }
    records.push_back(
        project::package_record(root, std::move(namespace_text), directory.r_directory_files, facts,
                                directory.registered_routines, directory.internal_data));
  }

  bool changed = false;
  auto &descriptions = shared_->descriptions;
  // The two lists are compared and stamped separately. A changed NAMESPACE text can move
  // `packages` while `descriptions` keeps its revision, and an edited DESCRIPTION keeps its
  // handle, so it does not count as a change of the file list. A list never derived before counts
  // as changed even if it is empty.
  if (!descriptions.value || *descriptions.value != files) {
    const Revision revision = begin_write();
    descriptions.value = std::move(files);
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

} // namespace orvex::incremental
