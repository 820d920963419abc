// What a database shares with its snapshots: the engine, the input
// records and the registries beside them. Private to the database's own
// sources (`database.cpp`, `inputs.cpp`, `package_inputs.cpp`).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvex-base/error.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/engine/poison_mutex.hpp"

namespace orvex::incremental {

constexpr IngredientId field_id(InputField field) { return static_cast<IngredientId>(field); }

struct SourceFileRecord {
  std::optional<Path> path;
  /// `path` in the owner's normal form, found once when the file was
  /// registered; null without a path, and null when it is `path` itself
  /// (a block of its own: most paths are given in normal form).
  std::unique_ptr<const std::optional<Path>> normal_path;
  SharedText text;
  Revision path_changed = 0;
  Revision text_changed = 0;
  Revision roxygen_changed = 0;
  bool roxygen_markdown = false;
  /// Durable until the file is first rewritten (an editor's text, a change
  /// on disk), volatile from then on: the files being edited are few, and
  /// what reads only the others stays valid through their edits.
  Durability durability = Durability::Durable;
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

/// What the loader read of one package directory beside its DESCRIPTION.
struct PackageDirectoryRecord {
  std::optional<SharedText> namespace_text;
  project::SortedNames r_directory_files;
  project::SortedNames registered_routines;
  project::SortedNames internal_data;
  friend bool operator==(const PackageDirectoryRecord &, const PackageDirectoryRecord &) = default;
};

/// The name the engine shows for an input field.
std::string_view input_field_name(InputField field);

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
  /// By normal path: views of the normal path the file's record holds.
  std::unordered_map<std::string_view, SourceFile> source_registry;
  std::uint32_t next_id = 0;

  std::mutex parse_mutex;
  /// By file id; null for a file not parsed yet.
  SegmentedArray<std::shared_ptr<const CachedParse>> parse_cache;

  std::mutex edits_mutex;
  std::unordered_map<SourceFile, std::vector<TextChange>> pending_edits;

  std::atomic<std::uint64_t> reparse_count{0};
  std::atomic<std::uint64_t> edit_reparse_count{0};

  PoisonMutex description_mutex{"description map mutex poisoned"};
  std::unordered_map<Path, DescriptionFile> description_registry;

  // The package inputs, written by the owner only (with exclusive access
  // once a snapshot could read what is derived from them).
  std::map<Path, PackageDirectoryRecord> package_directories;
  std::vector<Path> package_roots;

  PathNormalizer normalizer = lexically_normal_path;
  Revisits revisits = Revisits::AfterEdits;

  [[nodiscard]] Change field_changed(InputField field, std::uint32_t key) {
    switch (field) {
    case InputField::SourceFilePath: {
      const SourceFileRecord &record = source_files.at(key);
      return {record.path_changed, record.durability};
    }
    case InputField::SourceFileText: {
      const SourceFileRecord &record = source_files.at(key);
      return {record.text_changed, record.durability};
    }
    case InputField::SourceFileRoxygenMarkdown: {
      const SourceFileRecord &record = source_files.at(key);
      return {record.roxygen_changed, record.durability};
    }
    default:
      return {durable_field_changed(field, key), Durability::Durable};
    }
  }

  [[nodiscard]] Revision durable_field_changed(InputField field, std::uint32_t key) {
    switch (field) {
    case InputField::SourceFilePath:
    case InputField::SourceFileText:
    case InputField::SourceFileRoxygenMarkdown:
      break;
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

} // namespace orvex::incremental
