// The catalogue: reading without failing, merging, the stamp, and pruning
// the directories of other schema versions.
#include "src/rindex/index_meta.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "orvex-base/file_io.hpp"
#include "src/rindex/json_shape.hpp"
#include "src/rindex/library_discovery.hpp"
#include "src/rindex/record_reader.hpp"

namespace orvex::rindex {

namespace {

using json_shape::Shape;
using nlohmann::json;
using nlohmann::ordered_json;

// The shapes refer to each other by address, so they are statics, built inner ones first, and the
// pointers stay valid for later calls.
const Shape &meta_shape() {
  static const Shape scalar = Shape::scalar();
  static const Shape packages = Shape::map(scalar);
  static const Shape file = Shape::record({{"schema_version", &scalar}, {"packages", &packages}});
  return file;
}

// Does not look at the schema version: `read_index_meta` checks it afterwards, while pruning
// accepts any version. An unreadable file and a malformed one give the same empty result.
std::optional<IndexMeta> read_index_meta_file(const Path &path) {
  Result<std::string> text = read_regular_file(path, kMaxIndexFileBytes);
  if (!text) {
    return std::nullopt;
  }
  return parse_index_meta(*text);
}

// With version 4 current, "v3", "v10" and "v04" match, while "v4" and "vtmp" do not. The length
// test is needed for a bare "v", whose empty rest would otherwise pass the digit search.
bool is_old_schema_name(std::string_view name) {
  if (name.size() < 2 || name.front() != 'v' || name == fmt::format("v{}", kIndexSchemaVersion)) {
    return false;
  }
  return name.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

// An exclusive `flock` on `<index directory>/meta.lock`, held while the
// catalogue is read, merged and replaced. Without it two runs that index
// different packages at once both read the old catalogue, and the one that
// renames its file last drops the other's packages. The lock belongs to the
// open file, so it serialises threads of one process as well as processes,
// and the system drops it when a holder dies. The lock file stays: removing
// it would let a third run lock a new file while the old one is held.
class CatalogueLock {
public:
  static CacheResult<CatalogueLock> acquire(const Path &directory) {
    const Path path = directory.join(Path("meta.lock"));
    // An existing lock file is reused, and a symbolic link in its place is refused. Close-on-exec
    // matters because a child program that inherited the descriptor would keep the lock held after
    // this process closed it.
    const int fd = ::open(path.str().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      return std::unexpected(CacheError::io(fmt::format("{}: could not open the catalogue lock: {}",
                                                        path.str(), std::strerror(errno))));
    }
    // Takes ownership before locking, so the descriptor is closed on the failure path too.
    CatalogueLock lock(fd);
    int locked = 0;
    do {
      // Blocks until the current holder lets go; a signal that interrupts the wait only starts it
      // again.
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      return std::unexpected(CacheError::io(
          fmt::format("{}: could not lock the catalogue: {}", path.str(), std::strerror(errno))));
    }
    return lock;
  }

  // Leaves -1 behind so that the moved-from object closes nothing. Otherwise returning the lock
  // from `acquire` would close the descriptor and release the lock early.
  CatalogueLock(CatalogueLock &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  CatalogueLock &operator=(CatalogueLock &&) = delete;
  CatalogueLock(const CatalogueLock &) = delete;
  CatalogueLock &operator=(const CatalogueLock &) = delete;
  ~CatalogueLock() {
    if (fd_ >= 0) {
      ::close(fd_); // closing the last descriptor releases the lock
    }
  }

private:
  explicit CatalogueLock(int fd) : fd_(fd) {}
  int fd_;
};

} // namespace

Path index_meta_path(const Path &cache_root) {
  return index_dir(cache_root).join(Path("meta.json"));
}

std::optional<IndexMeta> parse_index_meta(std::string_view text) {
  const json_shape::Parsed parsed = json_shape::parse(text, meta_shape());
  if (!parsed.ok()) {
    return std::nullopt;
  }
  // The reader remembers failures, so the steps below run on without checking each one, and `ok()`
  // decides once at the end. One bad version therefore discards the whole catalogue.
  RecordReader reader;
  if (reader.object(parsed.document, "catalogue") == nullptr) {
    return std::nullopt;
  }
  IndexMeta meta;
  meta.schema_version = static_cast<std::uint32_t>(
      reader.number(reader.required_member(parsed.document, "schema_version"), "schema_version",
                    std::numeric_limits<std::uint32_t>::max()));
  const json *packages = reader.required_member(parsed.document, "packages");
  if (packages != nullptr && reader.object(*packages, "packages") != nullptr) {
    for (const auto &[name, version] : packages->items()) {
      meta.packages.insert_or_assign(name, reader.text(&version, name));
    }
  }
  if (!reader.ok()) {
    return std::nullopt;
  }
  return meta;
}

IndexMeta read_index_meta(const Path &cache_root) {
  std::optional<IndexMeta> meta = read_index_meta_file(index_meta_path(cache_root));
  // A catalogue of another schema version counts as empty, so a later merge does not carry its
  // entries over.
  if (!meta || meta->schema_version != kIndexSchemaVersion) {
    return IndexMeta{};
  }
  return std::move(*meta);
}

std::optional<std::string> indexed_version(const Path &cache_root, std::string_view package) {
  IndexMeta meta = read_index_meta(cache_root);
  const auto found = meta.packages.find(package);
  if (found == meta.packages.end()) {
    return std::nullopt;
  }
  // Moving is fine because `meta` is this call's own copy.
  return std::move(found->second);
}

CacheResult<std::string> serialize_index_meta(const IndexMeta &meta) {
  // The ordered type keeps insertion order; plain `json` sorts its keys and would put `packages`
  // before `schema_version`.
  ordered_json file = ordered_json::object();
  file["schema_version"] = meta.schema_version;
  ordered_json packages = ordered_json::object();
  for (const auto &[name, version] : meta.packages) {
    packages[name] = version;
  }
  file["packages"] = std::move(packages);
  try {
    // `dump` throws on a string that is not valid UTF-8, for instance a package name with stray
    // bytes; the handler turns that into an error value.
    return file.dump(2);
  } catch (const ordered_json::exception &failure) {
    return std::unexpected(CacheError::serialization(failure.what()));
  }
}

CacheResult<void> update_index_meta(const Path &cache_root,
                                    std::span<const std::pair<std::string, std::string>> packages) {
  // Comes before the directory and the lock file are created, so an empty list leaves the disk
  // untouched.
  if (packages.empty()) {
    return {};
  }
  if (auto created = create_cache_directory(index_dir(cache_root)); !created) {
    return created;
  }
  // Held from the read to the rename, so that no other run's merge falls
  // in between; readers need no lock, since the rename is atomic.
  CacheResult<CatalogueLock> lock = CatalogueLock::acquire(index_dir(cache_root));
  if (!lock) {
    return std::unexpected(std::move(lock.error()));
  }
  IndexMeta meta = read_index_meta(cache_root);
  meta.schema_version = kIndexSchemaVersion;
  // Later pairs win: a catalogue of a 1, b 1 merged with b 2, c 1, b 3 becomes a 1, b 3, c 1.
  for (const auto &[name, version] : packages) {
    meta.packages.insert_or_assign(name, version);
  }
  // Serialised in full before the file is touched, so a failure here leaves the old catalogue in
  // place.
  CacheResult<std::string> bytes = serialize_index_meta(meta);
  if (!bytes) {
    return std::unexpected(std::move(bytes.error()));
  }
  // The lock is released when the function's locals are destroyed, after the replacement is done.
  return write_file_atomic(index_meta_path(cache_root), *bytes);
}

void prune_old_index_dirs(const Path &cache_root) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The `error_code` form does not throw when the directory cannot be opened; with no `index`
  // directory there is nothing to prune.
  fs::directory_iterator entries(cache_root.join(Path("index")).fs(), error);
  if (error) {
    return;
  }
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) {
      return;
    }
    const fs::directory_entry &entry = *entries;
    if (!is_old_schema_name(entry.path().filename().string())) {
      continue;
    }
    std::error_code kind_error;
    // A matching name is not enough to delete a directory: it must also hold a catalogue that
    // parses. `is_directory` follows links, so a linked directory gets this far.
    if (!fs::is_directory(entry.path(), kind_error) ||
        !read_index_meta_file(Path(entry.path()).join(Path("meta.json")))) {
      continue;
    }
    std::error_code ignored;
    // `symlink_status` examines the entry itself, not its target. A "v3" link to a directory
    // elsewhere loses just the link.
    if (fs::is_symlink(entry.symlink_status(ignored))) {
      fs::remove(entry.path(), ignored);
    } else {
      fs::remove_all(entry.path(), ignored);
    }
  }
}

std::optional<IndexMetaStamp> index_meta_stamp(const Path &cache_root) {
  struct stat info {};
  if (::stat(index_meta_path(cache_root).str().c_str(), &info) != 0) {
    return std::nullopt;
  }
  // Seconds and nanoseconds join into one count: 12 s and 5 ns give 12000000005. The size also
  // tells apart two writes with equal times but different lengths.
  return IndexMetaStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                            info.st_mtim.tv_nsec,
                        static_cast<std::uint64_t>(info.st_size)};
}

bool is_package_index_current(const Path &cache_root, std::string_view package,
                              std::string_view version, const Path &library, bool with_help) {
  // A package without an entry gives an empty optional, which equals no version. This test spares
  // reading the larger package file when the catalogue already disagrees.
  if (indexed_version(cache_root, package) != version) {
    return false;
  }
  const std::optional<PackageIndex> index = read_package_index(cache_root, package, version);
  // The help setting must match both ways: a file harvested with help is not current for a run
  // without it.
  return index && index->package.view() == package && index->version.view() == version &&
         index->help_harvested == with_help && same_library_path(index->lib_path, library.str());
}

} // namespace orvex::rindex
