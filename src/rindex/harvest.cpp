#include "src/rindex/harvest.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "marlet/help_db.hpp"
#include "marlet/rds.hpp"
#include "marlet/topics.hpp"
#include "orvex-base/batch.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-base/log.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/dcf/fields.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "src/project/namespace_exports.hpp"
#include "src/rindex/base_primitives.hpp"
#include "src/rindex/deparse.hpp"
#include "src/rindex/help_harvest.hpp"
#include "src/rindex/index_meta.hpp"
#include "src/rindex/library_discovery.hpp"
#include "src/semantic/package_names.hpp"

namespace orvex::rindex {
namespace {

constexpr std::string_view kLog = "orvex::rindex::harvest";

/// The largest DESCRIPTION or NAMESPACE read: far above any real one.
constexpr std::uint64_t kMaxMetadataFileBytes = std::uint64_t{16} << 20;

/// The objects R keeps out of a namespace's exports.
constexpr std::array<std::string_view, 8> kNamespaceInternals = {
    ".__NAMESPACE__.", ".__S3MethodsTable__.", ".packageName", ".First.lib", ".onLoad",
    ".onAttach",       ".conflicts.OK",        ".noGenerics"};

/// The limits of the decode of the `.onAttach` companion list.
constexpr marlet::DecodeLimits kAttachDecodeLimits{16'000'000, 16'000'000, 8'000'000, 5000, false};

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) {
    utf8::append(out, static_cast<char32_t>(static_cast<unsigned char>(c)));
  }
  return out;
}

bool names_latin1(std::string_view encoding) {
  std::string value(trim(encoding));
  std::transform(value.begin(), value.end(), value.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return value == "latin1" || value == "latin-1" || value == "iso-8859-1" || value == "iso8859-1";
}

std::optional<std::string> field_value(cst::CstNode root, std::string_view name) {
  const std::optional<dcf::DcfField> field = dcf::find_dcf_field(root, name);
  if (!field) {
    return std::nullopt;
  }
  std::string value = field->value();
  if (trim(value).empty()) {
    return std::nullopt;
  }
  return value;
}

// The fields of a DESCRIPTION that the index records.
struct Description {
  std::string package;
  std::string version;
  std::optional<std::string> title;
  std::optional<std::string> r_version;
};

std::expected<Description, HarvestError> read_description(const Path &package_directory) {
  const Path path = package_directory.join(Path("DESCRIPTION"));
  if (file_kind(path, true) != FileKind::File) {
    return std::unexpected(HarvestError::not_a_package(package_directory.str()));
  }
  Result<std::string> bytes = read_regular_file(path, kMaxMetadataFileBytes);
  if (!bytes) {
    return std::unexpected(HarvestError::io(bytes.error().to_string()));
  }
  std::string text = std::move(*bytes);
  cst::ParseResult parsed = dcf::parser::parse(std::string_view(text));
  if (const std::optional<std::string> encoding =
          field_value(dcf::dcf_document(parsed), "Encoding");
      encoding && names_latin1(*encoding)) {
    text = latin1_to_utf8(text);
    parsed = dcf::parser::parse(std::string_view(text));
  } else if (const std::optional<std::size_t> bad = utf8::first_invalid(text)) {
    return std::unexpected(HarvestError::io(fmt::format(
        "{}: not valid UTF-8 at byte {} and no Latin-1 Encoding field", path.str(), *bad)));
  }
  // Throws "the DCF parser always roots the tree at ROOT" for any other root.
  const cst::CstNode root = dcf::dcf_document(parsed);

  Description description;
  std::optional<std::string> package = field_value(root, "Package");
  if (!package) {
    return std::unexpected(HarvestError::malformed_description("no Package field"));
  }
  description.package = std::string(trim(*package));
  if (!semantic::is_valid_package_name(description.package)) {
    return std::unexpected(HarvestError::malformed_description(
        fmt::format("invalid Package field `{}`", description.package)));
  }
  std::optional<std::string> version = field_value(root, "Version");
  if (!version) {
    return std::unexpected(HarvestError::malformed_description("no Version field"));
  }
  description.version = std::string(trim(*version));
  if (!is_valid_package_version(description.version)) {
    return std::unexpected(HarvestError::malformed_description(
        fmt::format("invalid Version field `{}`", description.version)));
  }
  if (const std::optional<std::string> title = field_value(root, "Title")) {
    description.title = normalize_title(*title);
  }
  if (const std::optional<std::string> built = field_value(root, "Built")) {
    description.r_version = r_version_from_built(*built);
  }
  return description;
}

// The export list of the package: what NAMESPACE declares, matched against
// the code names, or every code name when there is no NAMESPACE; and the
// methods among them that only `S3method` registers.
struct ExportedNames {
  std::vector<std::string> exports;
  std::set<std::string> registered_only;
};

// Whether `name` is one of the objects through which the methods package
// and R describe a namespace (`.__C__cls`, `.__T__gen:pkg`, `.__H__.cbind`,
// `.__NAMESPACE__.`, `.__S3MethodsTable__.`): R lists some among the
// exports, but no code refers to them by name.
bool is_hidden_internal(std::string_view name) {
  if (name == ".__NAMESPACE__." || name == ".__S3MethodsTable__.") {
    return true;
  }
  return name.size() > 6 && name.starts_with(".__") && name[3] >= 'A' && name[3] <= 'Z' &&
         name.substr(4, 2) == "__";
}

ExportedNames exported_names(const Path &package_directory,
                             const std::vector<std::string> &code_names,
                             const std::optional<std::string> &r_version,
                             std::span<const Path> libraries) {
  const Path path = package_directory.join(Path("NAMESPACE"));
  if (file_kind(path, true) != FileKind::File) {
    ExportedNames all;
    std::copy_if(code_names.begin(), code_names.end(), std::back_inserter(all.exports),
                 [](const std::string &name) { return !is_hidden_internal(name); });
    return all;
  }
  Result<std::string> text = read_regular_file(path, kMaxMetadataFileBytes);
  if (!text || !utf8::is_valid(*text)) {
    return {};
  }
  std::vector<std::string_view> candidates(code_names.begin(), code_names.end());
  // An installed package is loaded on this platform, by the R it was built
  // for: its platform and version tests are decided as R decides them.
#ifdef _WIN32
  constexpr std::string_view kOsType = "windows";
#else
  constexpr std::string_view kOsType = "unix";
#endif
  ns::NamespaceConditions conditions{.os_type = kOsType, .r_version = std::nullopt};
  if (r_version) {
    conditions.r_version = *r_version;
  }
  project::NamespaceExports directives = project::namespace_exports(*text, candidates, conditions);
  constexpr std::string_view kClassPrefix = ".__C__";
  std::set<std::string> names;
  ExportedNames out;
  for (const std::string &name : directives.exports) {
    // R never exports the objects that run or describe the namespace
    // itself, whatever the patterns match.
    if (std::find(kNamespaceInternals.begin(), kNamespaceInternals.end(), name) !=
        kNamespaceInternals.end()) {
      continue;
    }
    // R leaves out a name only `exportMethods` gives when the function is
    // base's (`[`, `+`, `as.vector`) and the namespace neither defines nor
    // imports it: the methods are dispatched from base's own function, and
    // the package exports no generic of that name. Another package's
    // generic (`show`) is exported.
    if (directives.method_only_exports.contains(name) &&
        !std::binary_search(code_names.begin(), code_names.end(), name) &&
        !directives.imported_names.contains(name) &&
        base_function_names(libraries).contains(name)) {
      continue;
    }
    if (is_hidden_internal(name)) {
      // An exported class object stands for its class.
      if (name.starts_with(kClassPrefix)) {
        names.insert(name.substr(kClassPrefix.size()));
      }
      continue;
    }
    if (!directives.declared_exports.contains(name)) {
      out.registered_only.insert(name);
    }
    names.insert(name);
  }
  out.exports.assign(names.begin(), names.end());
  return out;
}

std::vector<std::string> lazy_load_names_or_none(const Path &index_path) {
  auto names = lazy_load_names(index_path);
  if (!names) {
    ORVEX_DEBUG(kLog, "{}: names unavailable: {}", index_path.str(), names.error().to_string());
    return {};
  }
  return std::move(*names);
}

std::string_view cell_problem(const marlet::TopicCell &cell) {
  return cell.kind == marlet::TopicCell::Kind::Invalid ? std::string_view(cell.text)
                                                       : std::string_view();
}

// Whether either file of a database pair is present (as anything, a
// dangling link included).
bool exists_on_disk(const Path &index_path, const Path &data_path) {
  return file_kind(index_path, false) != FileKind::Missing ||
         file_kind(data_path, false) != FileKind::Missing;
}

// The help of the package. A help database that exists but cannot be
// opened is added to `unreadable` (when given) once.
HelpSource open_help(const Path &package_directory, const std::string &package,
                     std::vector<std::string> *unreadable) {
  HelpSource source;
  const Path help_directory = package_directory.join(Path("help"));
  const Path data_path = help_directory.join(Path(package + ".rdb"));
  const Path index_path = help_directory.join(Path(package + ".rdx"));
  source.data_file = data_path.str();

  const Path meta = package_directory.join(Path("Meta")).join(Path("Rd.rds"));
  if (file_kind(meta, false) != FileKind::Missing) {
    auto topics = marlet::read_rd_meta(meta);
    if (topics) {
      for (std::size_t row = 0; row < topics->rows.size(); ++row) {
        const marlet::TopicRow &cells = topics->rows[row];
        for (const auto &[column, cell] :
             {std::pair<std::string_view, const marlet::TopicCell *>("title", &cells.title),
              {"file", &cells.file}}) {
          if (const std::string_view problem = cell_problem(*cell); !problem.empty()) {
            ORVEX_DEBUG(kLog, "{}: help metadata row {} {}: {}", package_directory.str(), row,
                        column, problem);
          }
        }
      }
      source.topics = std::move(*topics);
    } else {
      ORVEX_DEBUG(kLog, "{}: help metadata unavailable: {}", package_directory.str(),
                  topics.error().message());
    }
  }

  const auto unavailable = [&](const std::string &reason) {
    ORVEX_DEBUG(kLog, "{}: compiled help unavailable: {}", package_directory.str(), reason);
    if (unreadable != nullptr && exists_on_disk(index_path, data_path)) {
      unreadable->push_back(fmt::format("could not open the help database: {}", reason));
    }
  };
  if (package_directory.file_name() == package) {
    auto database = marlet::open_help_database(index_path, data_path);
    if (database) {
      source.help_database = std::move(*database);
    } else {
      unavailable(database.error().message());
    }
  } else {
    auto database = marlet::open_lazy_load_db(index_path, data_path);
    if (database) {
      source.help_database = std::move(*database);
    } else {
      unavailable(database.error().message());
    }
  }
  return source;
}

// The kind and formals of the exported `name`. A binding that cannot be
// read stays a function without formals, and is added to `unreadable`. A
// name the database does not hold (an imported object exported again)
// is no failure: it stays a function without formals too.
void describe_binding(SymbolEntry &entry, const std::optional<CodeDb> &code,
                      std::vector<std::string> *unreadable) {
  entry.kind = SymbolKind::Function;
  if (!code || !std::binary_search(code->names.begin(), code->names.end(), entry.name.view())) {
    return;
  }
  auto object = read_code_binding(code->database, entry.name.view());
  if (!object) {
    ORVEX_DEBUG(kLog, "code binding {} unavailable: {}", entry.name.view(),
                object.error().to_string());
    if (unreadable != nullptr) {
      unreadable->push_back(fmt::format("could not read the object {}: {}", entry.name.view(),
                                        object.error().to_string()));
    }
    return;
  }
  switch (object->kind()) {
  case RObjectKind::Logical:
  case RObjectKind::Integer:
  case RObjectKind::Real:
  case RObjectKind::Str:
  case RObjectKind::List:
    entry.kind = SymbolKind::Data;
    return;
  case RObjectKind::Closure:
    entry.formals = closure_formals(*object->closure_parts());
    return;
  case RObjectKind::Builtin:
    return;
  default:
    entry.kind = SymbolKind::Other;
    return;
  }
}

// The packages that attaching this one attaches, as its `.onAttach`
// companion list `core` names them; empty whenever anything is in doubt.
std::vector<SharedText> static_attaches(const CodeDb &code, const std::string &package,
                                        std::span<const Path> libraries) {
  if (marlet::lazy_load_lookup(code.database.index, ".onAttach") == nullptr) {
    return {};
  }
  auto record = marlet::read_lazy_load_record(code.database, "core");
  if (!record) {
    return {};
  }
  auto value = marlet::decode_rds(record->decompressed, kAttachDecodeLimits);
  if (!value) {
    return {};
  }
  const marlet::RStrings *strings = value->as<marlet::RStrings>();
  if (strings == nullptr) {
    return {};
  }
  std::vector<std::string> candidates;
  for (const marlet::RString &element : strings->values) {
    auto text = marlet::r_string_to_utf8(element);
    if (!text) {
      return {};
    }
    if (*text) {
      candidates.emplace_back((*text)->view());
    }
  }
  return attached_packages_from_names(candidates, package, libraries)
      .value_or(std::vector<SharedText>());
}

std::optional<HelpDoc> help_of(const std::optional<HelpSource> &help, std::string_view name) {
  return help ? harvest_help_topic(*help, name) : std::nullopt;
}

} // namespace

std::optional<std::string> installed_package_version(const Path &package_directory) {
  auto description = read_description(package_directory);
  if (!description) {
    return std::nullopt;
  }
  return std::move(description->version);
}

std::optional<std::string> r_version_from_built(std::string_view built) {
  std::string_view text = trim(built.substr(0, built.find(';')));
  if (text.size() >= 2 && text.starts_with("R ")) {
    text = trim(text.substr(2));
  }
  if (text.empty()) {
    return std::nullopt;
  }
  return std::string(text);
}

std::string normalize_title(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  std::size_t i = 0;
  while (i < title.size()) {
    while (std::uint32_t space = white_space_length_at(title, i)) {
      i += space;
    }
    const std::size_t start = i;
    while (i < title.size() && white_space_length_at(title, i) == 0) {
      ++i;
    }
    if (i > start) {
      if (!out.empty()) {
        out += ' ';
      }
      out.append(title.substr(start, i - start));
    }
  }
  return out;
}

std::expected<PackageIndex, HarvestError> harvest_package(const Path &package_directory, bool help,
                                                          std::uint64_t harvest_time,
                                                          std::span<const Path> libraries,
                                                          std::vector<std::string> *unreadable) {
  auto description = read_description(package_directory);
  if (!description) {
    return std::unexpected(std::move(description.error()));
  }
  const std::string &package = description->package;
  const Path code_directory = package_directory.join(Path("R"));
  const Path code_index = code_directory.join(Path(package + ".rdx"));

  const std::vector<std::string> code_names = lazy_load_names_or_none(code_index);
  const ExportedNames named =
      exported_names(package_directory, code_names, description->r_version, libraries);
  const std::vector<std::string> &exports = named.exports;
  const std::vector<std::string> data_names =
      lazy_load_names_or_none(package_directory.join(Path("data")).join(Path("Rdata.rdx")));

  std::optional<HelpSource> help_source;
  if (help) {
    help_source = open_help(package_directory, package, unreadable);
  }

  std::optional<CodeDb> code;
  const Path code_data = code_directory.join(Path(package + ".rdb"));
  if (auto opened = open_code_db(code_index, code_data)) {
    code = std::move(*opened);
  } else {
    ORVEX_DEBUG(kLog, "{}: code database unavailable: {}", package_directory.str(),
                opened.error().to_string());
    // A package without compiled code has no database, which is no fault;
    // one that is there but cannot be opened leaves every object without
    // its formals, which the user should hear of.
    if (unreadable != nullptr && exists_on_disk(code_index, code_data)) {
      unreadable->push_back(
          fmt::format("could not open the code database: {}", opened.error().to_string()));
    }
  }

  PackageIndex index;
  index.package = SharedText(package);
  index.version = SharedText(description->version);
  if (const std::optional<Path> library = package_directory.parent()) {
    index.lib_path = utf8::replace_invalid(library->str());
  }
  if (description->title) {
    index.title = SharedText(*description->title);
  }
  if (description->r_version) {
    index.r_version = SharedText(*description->r_version);
  }
  index.harvested_at = harvest_time;
  index.help_harvested = help;

  const std::set<std::string_view> exported(exports.begin(), exports.end());
  index.symbols.reserve(exports.size() + data_names.size());
  for (const std::string_view name : exported) {
    SymbolEntry entry;
    entry.name = SharedText(name);
    entry.exported = true;
    entry.registered_method = named.registered_only.contains(std::string(name));
    describe_binding(entry, code, unreadable);
    entry.help = help_of(help_source, name);
    index.symbols.push_back(std::move(entry));
  }
  for (const std::string &name : data_names) {
    if (exported.contains(name)) {
      continue;
    }
    SymbolEntry entry;
    entry.name = SharedText(name);
    entry.kind = SymbolKind::Data;
    entry.exported = true;
    entry.help = help_of(help_source, name);
    index.symbols.push_back(std::move(entry));
  }
  if (package == "base" && code) {
    // R's primitives are in no code database; base's help documents them
    // and its argument stubs say which R has. The names and formals are
    // part of base whether or not the help was asked for, so the pages are
    // read either way.
    const std::map<std::string, std::vector<Formal>> stub_formals = argument_stubs(code->database);
    std::set<std::string> stubs;
    for (const auto &[name, formals] : stub_formals) {
      stubs.insert(name);
    }
    if (!stubs.empty()) {
      std::optional<HelpSource> pages_only;
      const HelpSource &pages_source =
          help_source ? *help_source
                      : pages_only.emplace(open_help(package_directory, package, nullptr));
      std::set<std::string> recorded;
      for (SymbolEntry &entry : harvest_base_primitives(pages_source, stubs, code->names, help)) {
        if (!exported.contains(entry.name.view())) {
          recorded.emplace(entry.name.view());
          index.symbols.push_back(std::move(entry));
        }
      }
      // The primitives no usage calls as a function (the operators, `[`,
      // `if`) are base's all the same, with the formals of their stubs;
      // the language's own have none. So are the objects R makes as it
      // starts.
      const auto add = [&](std::string_view name, SymbolKind kind,
                           std::optional<std::vector<Formal>> formals) {
        if (exported.contains(name) || !recorded.emplace(name).second) {
          return;
        }
        SymbolEntry entry;
        entry.name = SharedText(name);
        entry.kind = kind;
        entry.exported = true;
        entry.formals = std::move(formals);
        entry.help = help_of(help_source, name);
        index.symbols.push_back(std::move(entry));
      };
      for (const auto &[name, formals] : stub_formals) {
        add(name, SymbolKind::Function, formals);
      }
      for (const std::string_view name : kLanguagePrimitives) {
        add(name, SymbolKind::Function, std::vector<Formal>());
      }
      for (const std::string_view name : kBaseStartupObjects) {
        add(name, SymbolKind::Other, std::nullopt);
      }
    }
  }
  if (code) {
    index.attaches = static_attaches(*code, package, libraries);
  }
  std::sort(
      index.symbols.begin(), index.symbols.end(),
      [](const SymbolEntry &a, const SymbolEntry &b) { return a.name.view() < b.name.view(); });
  return index;
}

namespace {

// Whether a new file can be made in the index directory, creating it first.
CacheResult<void> check_cache_writable(const Path &cache_root) {
  const Path directory = index_dir(cache_root);
  if (CacheResult<void> created = create_cache_directory(directory); !created) {
    return created;
  }
  // Not empty: on a full disk an empty file may still be made, a block not.
  const Path probe = directory.join(Path(".write-probe"));
  CacheResult<void> written = write_file_atomic(probe, "orvex\n");
  std::error_code ignored;
  std::filesystem::remove(probe.fs(), ignored);
  return written;
}

// Runs the attach probe for the meta-packages (`is_meta_package`) whose
// stored index lists no attached package, and rewrites their files. A
// package installed in a library of the project is not probed: its outcome
// names the library instead.
void probe_attaches(std::vector<HarvestOutcome> &outcomes, const Path &cache_root,
                    std::span<const Path> libraries, const AttachProbeOptions &probe) {
  for (HarvestOutcome &outcome : outcomes) {
    const SharedText *version = nullptr;
    std::string *refused_library = nullptr;
    if (auto *indexed = std::get_if<Indexed>(&outcome)) {
      version = &indexed->version;
      refused_library = &indexed->probe_refused_library;
    } else if (auto *current = std::get_if<UpToDate>(&outcome)) {
      version = &current->version;
      refused_library = &current->probe_refused_library;
    } else {
      continue;
    }
    const std::string_view name = outcome_name(outcome).view();
    std::optional<PackageIndex> stored = read_package_index(cache_root, name, version->view());
    if (!stored || !stored->attaches.empty()) {
      continue;
    }
    const std::optional<Path> directory = find_installed_package(libraries, name);
    if (!directory) {
      continue;
    }
    auto names =
        lazy_load_names(directory->join(Path("R")).join(Path(fmt::format("{}.rdx", name))));
    if (!names || !is_meta_package(name, *names)) {
      continue;
    }
    if (const std::optional<Path> library = directory->parent();
        library && is_project_owned_library(*library, probe.project_owned)) {
      *refused_library = library->str();
      continue;
    }
    std::optional<std::vector<SharedText>> attached = run_attach_probe(name, libraries, probe);
    if (!attached) {
      continue;
    }
    stored->attaches = std::move(*attached);
    if (CacheResult<void> written = write_package_index(cache_root, *stored); !written) {
      ORVEX_DEBUG(kLog, "{}: attach probe result not written: {}", name,
                  written.error().to_string());
    }
  }
}

} // namespace

std::expected<std::vector<HarvestOutcome>, CacheError>
harvest_packages(std::span<const SharedText> names, const Path &cache_root,
                 std::span<const Path> libraries, const HarvestOptions &options,
                 std::uint64_t harvest_time) {
  const IndexJobContext context{options.help, options.force, libraries, harvest_time, cache_root};
  std::vector<HarvestOutcome> outcomes = batch::run_batch(
      names.size(),
      [&](std::size_t i) {
        HarvestOutcome outcome = index_package_job(context, names[i]);
        if (options.on_package_done) {
          options.on_package_done();
        }
        return outcome;
      },
      [&](std::size_t i, const batch::ItemFailure &failure) -> HarvestOutcome {
        return Failed{names[i],
                      failure.out_of_memory ? std::string("out of memory") : failure.message};
      });

  const auto first_write_failure =
      std::find_if(outcomes.begin(), outcomes.end(), [](const HarvestOutcome &outcome) {
        const auto *failed = std::get_if<Failed>(&outcome);
        return failed != nullptr && failed->write_failed;
      });
  if (first_write_failure != outcomes.end()) {
    if (CacheResult<void> writable = check_cache_writable(cache_root); !writable) {
      return std::unexpected(std::move(writable.error()));
    }
    // Small files may still fit where no package file did (a disk nearly
    // full): a run that wrote none of them has not written the cache.
    const bool none_written =
        std::none_of(outcomes.begin(), outcomes.end(), [](const HarvestOutcome &outcome) {
          return std::holds_alternative<Indexed>(outcome);
        });
    if (none_written) {
      // The failure's text is a cache error's display text: its message
      // follows the kind's prefix.
      std::string_view reason = std::get<Failed>(*first_write_failure).error;
      if (constexpr std::string_view kIoPrefix = "cache I/O error: ";
          reason.starts_with(kIoPrefix)) {
        reason.remove_prefix(kIoPrefix.size());
      }
      return std::unexpected(
          CacheError::io(fmt::format("no package could be written: {}", reason)));
    }
  }

  if (options.attach_probe) {
    probe_attaches(outcomes, cache_root, libraries, options.probe);
  }

  std::vector<std::pair<std::string, std::string>> indexed;
  indexed.reserve(4);
  for (const HarvestOutcome &outcome : outcomes) {
    if (const auto *done = std::get_if<Indexed>(&outcome)) {
      indexed.emplace_back(done->name.view(), done->version.view());
    }
  }
  if (CacheResult<void> merged = update_index_meta(cache_root, indexed); !merged) {
    ORVEX_DEBUG(kLog, "{}: catalogue not updated: {}", cache_root.str(),
                merged.error().to_string());
  }
  prune_old_index_dirs(cache_root);
  return outcomes;
}

std::uint64_t current_harvest_time() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

} // namespace orvex::rindex
