/*
 * Takes one requested package name through validation, lookup, harvest, cache check and write,
 * returning an outcome at the first step that settles it. The harvest comes before the cache check
 * because that check compares the version and library the harvest found. The lazy-load reads stand
 * apart from this path: they fetch the names, the database or one binding, and pass the reader's
 * failures through `code_db_error_from_lazy_load`, so that callers handle one error type.
 */
#include "src/rindex/index_job.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "marlet/rds.hpp"
#include "marlet/read_only_file.hpp"
#include "src/rindex/harvest.hpp"
#include "src/rindex/index_meta.hpp"
#include "src/rindex/library_discovery.hpp"
#include "src/semantic/package_names.hpp"

namespace orvex::rindex {
namespace {

/// The largest lazy-load index read: 256 MiB.
constexpr std::uint64_t kMaxLazyLoadIndexBytes = 268'435'456;

marlet::LazyLoadError io_error(const Path &path, int error_number) {
  return marlet::LazyLoadError::Io{path, std::generic_category().message(error_number)};
}

std::vector<std::string> sorted_names(const marlet::LazyLoadIndex &index) {
  std::vector<std::string> names;
  names.reserve(index.variables.size());
  for (const marlet::LazyLoadEntry &entry : index.variables) {
    names.push_back(entry.name);
  }
  // Sorting must come first, since `unique` drops only neighbouring repeats: b, a, b becomes a, b,
  // b and then a, b.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::expected<marlet::LazyLoadIndex, marlet::LazyLoadError> read_index(const Path &index_path) {
  const marlet::ReadOnlyFile file(index_path);
  if (!file.is_open()) {
    return std::unexpected(io_error(index_path, file.open_error()));
  }
  // Asks for one byte more than the limit so that an oversized file shows itself: 268435456 bytes
  // pass, while a result of 268435457 is refused below without reading the rest.
  auto bytes = file.read_up_to(kMaxLazyLoadIndexBytes + 1);
  if (!bytes) {
    return std::unexpected(io_error(index_path, bytes.error()));
  }
  if (bytes->size() > kMaxLazyLoadIndexBytes) {
    return std::unexpected(marlet::LazyLoadError::IndexTooLarge{kMaxLazyLoadIndexBytes});
  }
  auto decoded = marlet::read_rds_file(*bytes);
  if (!decoded) {
    return std::unexpected(marlet::LazyLoadError::InvalidIndex{decoded.error().message()});
  }
  return marlet::parse_lazy_load_index(*decoded);
}

} // namespace

const SharedText &outcome_name(const HarvestOutcome &outcome) {
  // Every alternative needs a `name` member for this to compile. The spelled-out return type keeps
  // the result a reference into `outcome`, so it is valid only as long as the outcome lives.
  return std::visit([](const auto &alternative) -> const SharedText & { return alternative.name; },
                    outcome);
}

HarvestOutcome index_package_job(const IndexJobContext &context, const SharedText &name) {
  // Checked ahead of the lookup, so a malformed name is reported as `Failed` and not as
  // `NotInstalled`.
  if (!semantic::is_valid_package_name(name.view())) {
    return Failed{name, fmt::format("`{}` is not a valid R package name", name.view())};
  }
  const std::optional<Path> directory = find_installed_package(context.libraries, name.view());
  if (!directory) {
    return NotInstalled{name};
  }
  std::vector<std::string> unreadable;
  std::expected<PackageIndex, HarvestError> index = harvest_package(
      *directory, context.help, context.harvest_time, context.libraries, &unreadable);
  if (!index) {
    return Failed{name, index.error().to_string()};
  }
  if (index->package.view() != name.view()) {
    return Failed{name, fmt::format("{} holds the package {}, not {}", directory->str(),
                                    index->package.view(), name.view())};
  }
  // `force` is tested first, so a forced run does not read the cache at all. An `UpToDate` result
  // drops the `unreadable` lines of this harvest.
  if (!context.force &&
      is_package_index_current(context.cache_root, name.view(), index->version.view(),
                               Path(index->lib_path), context.help)) {
    return UpToDate{name, index->version};
  }
  if (CacheResult<void> written = write_package_index(context.cache_root, *index); !written) {
    // The last member sets `write_failed`, which tells this apart from the failures above, where
    // it stays false.
    return Failed{name, written.error().to_string(), true};
  }
  return Indexed{name, index->version, index->symbols.size(), std::move(unreadable)};
}

std::expected<std::vector<std::string>, CodeDbError> lazy_load_names(const Path &index_path) {
  auto index = read_index(index_path);
  if (!index) {
    return std::unexpected(code_db_error_from_lazy_load(index.error()));
  }
  return sorted_names(*index);
}

std::expected<CodeDb, CodeDbError> open_code_db(const Path &index_path, const Path &data_path) {
  auto database = marlet::open_lazy_load_db(index_path, data_path);
  if (!database) {
    return std::unexpected(code_db_error_from_lazy_load(database.error()));
  }
  // The names are copied out before the next line moves the database away.
  std::vector<std::string> names = sorted_names(database->index);
  return CodeDb{std::move(*database), std::move(names)};
}

std::expected<RObject, CodeDbError> read_code_binding(const marlet::LazyLoadDb &database,
                                                      std::string_view name) {
  auto record = marlet::read_lazy_load_record(database, name);
  if (!record) {
    return std::unexpected(code_db_error_from_lazy_load(record.error()));
  }
  // From here the record's bytes were fetched and only their decoding can fail, which gives `Rds`;
  // a failed fetch above gives `Io` or `MalformedIndex`.
  auto object = read_rds(record->decompressed, kCodeRecordLimits);
  if (!object) {
    return std::unexpected(CodeDbError::rds(std::move(object.error())));
  }
  return std::move(*object);
}

} // namespace orvex::rindex
