// The attach probe: the switch, the R script, the run and the reading of
// its output.
#include "src/rindex/attach_probe.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unordered_set>

#include <fmt/format.h>

#include "orvex-base/file_system.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "src/rindex/library_discovery.hpp"
#include "src/semantic/package_names.hpp"
#include "src/semantic/package_provider.hpp"

namespace orvex::rindex {

namespace {

// Decides which packages may be probed, runs R to load one of them, and reads back the packages
// that loading attached. run_attach_probe drives the run: it checks the name, filters the
// libraries, starts R with the text of attach_probe_script, and hands the output through
// parse_attach_probe_output to attached_packages_from_names. It consults neither
// attach_probe_enabled nor is_meta_package, so a caller has to ask those first. The same filtered
// library list serves as R_LIBS and as the place where reported packages must be installed. No
// state is kept between calls.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Empty pieces are kept, and the pieces are views into `value`. The `<=` lets a trailing separator
// yield a last empty piece: with ":" as separator, "a:" gives "a", then start is 2, equal to the
// size, and "" follows.
std::vector<std::string_view> split_list(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(kLibraryListSeparator, start);
    if (end == std::string_view::npos) {
      end = value.size();
    }
    pieces.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// The inherited R_LIBS_USER or R_LIBS_SITE without the libraries `drop`
// refuses; none when it is unset or keeps every entry (then it is inherited
// as it is).
template <typename Drop>
std::optional<std::string> without_libraries(const char *variable, const Drop &drop) {
  const char *value = std::getenv(variable);
  if (value == nullptr) {
    return std::nullopt;
  }
  std::string kept;
  bool dropped = false;
  for (std::string_view piece : split_list(value)) {
    const std::string_view trimmed = trim(piece);
    // An empty entry names no library, so it is never offered to `drop`.
    if (!trimmed.empty() && drop(Path(trimmed))) {
      dropped = true;
      continue;
    }
    if (!kept.empty()) {
      kept += kLibraryListSeparator;
    }
    // The test used the trimmed text, but the entry goes back exactly as the variable spelled it.
    kept += piece;
  }
  if (!dropped) {
    return std::nullopt;
  }
  // This may be an empty string when every entry was refused. It still counts as a value, so the
  // caller overrides the variable instead of letting the refused libraries be inherited.
  return kept;
}

} // namespace

bool attach_probe_value_enabled(std::optional<std::string_view> value) {
  if (!value || !utf8::is_valid(*value)) {
    return false;
  }
  const std::string_view trimmed = trim(*value);
  if (trimmed.empty()) {
    return false;
  }
  // Whole words are compared, so "0" is off while "00" is on.
  for (std::string_view off : {"false", "no", "off", "0"}) {
    if (equals_ignoring_ascii_case(trimmed, off)) {
      return false;
    }
  }
  return true;
}

bool attach_probe_enabled() {
  const char *value = std::getenv("ORVEX_ATTACH_PROBE");
  // A string_view must not be built from a null pointer, so an unset variable becomes nullopt
  // first.
  return attach_probe_value_enabled(value == nullptr ? std::nullopt
                                                     : std::optional<std::string_view>(value));
}

bool is_project_owned_library(const Path &library, std::span<const Path> owned) {
  if (owned.empty()) {
    return false;
  }
  const auto placed = [](const Path &path) {
    return canonical_path(path).value_or(absolute_path(path));
  };
  const Path candidate = placed(library);
  const Path absolute = absolute_path(library);
  for (const Path &root : owned) {
    const Path owner = placed(root);
    const Path owner_absolute = absolute_path(root);
    // Both forms of each side are compared because of symbolic links. With /w/proj owned and
    // /w/proj/lib linking to /opt/lib, the canonical form /opt/lib lies outside but the absolute
    // form matches; a link from outside into the project matches by its canonical form instead.
    if (candidate.starts_with(owner) || absolute.starts_with(owner_absolute) ||
        candidate.starts_with(owner_absolute) || absolute.starts_with(owner)) {
      return true;
    }
  }
  return false;
}

bool is_project_library(const Path &library) {
  const std::vector<std::string_view> components = library.components();
  // Writing the bound as `index + 1 < size` keeps an empty path from wrapping around, as `size() -
  // 1` would. /w/renv/library/x matches at "renv"; /w/library/renv does not, since the order
  // counts.
  for (std::size_t index = 0; index + 1 < components.size(); ++index) {
    if ((components[index] == "renv" && components[index + 1] == "library") ||
        (components[index] == "packrat" && components[index + 1] == "lib")) {
      return true;
    }
  }
  return false;
}

bool is_meta_package(std::string_view package, std::span<const std::string> code_names) {
  // The binary search needs `code_names` in ascending order; unsorted names could be missed.
  const auto binds = [code_names](std::string_view name) {
    return std::binary_search(code_names.begin(), code_names.end(), name);
  };
  if (!binds(".onAttach")) {
    return false;
  }
  return binds("core") || !semantic::BuiltinPackageProvider{}.package_attaches(package).empty();
}

// The search path is saved before library() runs, so setdiff leaves only what loading added. That
// includes `package` itself, which attached_packages_from_names removes later.
std::string attach_probe_script(std::string_view package) {
  // Remembers the search path, loads the package with its start-up
  // messages silenced, prints the marker on a line of its own, then the new
  // "package:" entries of the search path without that prefix, one a line.
  return fmt::format(
      R"r(before <- search(); suppressPackageStartupMessages(library({})); cat("{}\n"); nw <- setdiff(search(), before); cat(sub("^package:", "", grep("^package:", nw, value = TRUE)), sep = "\n"))r",
      package, kAttachProbeMarker);
}

std::optional<std::vector<SharedText>>
attached_packages_from_names(std::span<const std::string> candidates, std::string_view package,
                             std::span<const Path> libraries) {
  std::vector<SharedText> attached;
  std::unordered_set<std::string_view> seen;
  for (const std::string &name : candidates) {
    // The insertion into `seen` comes last, so only names that pass the other tests are recorded.
    // For package "m", the candidates a, m, a, b leave a, b.
    if (name == package || !semantic::is_valid_package_name(name) || !seen.insert(name).second) {
      continue;
    }
    attached.emplace_back(name);
  }
  if (attached.empty()) {
    return std::nullopt;
  }
  // One missing package voids the whole answer, so a caller never gets a partial list.
  for (const SharedText &name : attached) {
    if (!find_installed_package(libraries, name.view())) {
      return std::nullopt;
    }
  }
  return attached;
}

std::optional<std::vector<SharedText>> parse_attach_probe_output(std::string_view output,
                                                                 std::string_view package,
                                                                 std::span<const Path> libraries) {
  const std::vector<std::string> lines = output_lines(output);
  const auto marker = std::find(lines.begin(), lines.end(), kAttachProbeMarker);
  if (marker == lines.end()) {
    return std::nullopt;
  }
  return attached_packages_from_names(std::span(marker + 1, lines.end()), package, libraries);
}

std::optional<std::vector<SharedText>> run_attach_probe(std::string_view package,
                                                        std::span<const Path> libraries,
                                                        const AttachProbeOptions &options) {
  // This has to come before the script is built, because the name is pasted into R code without
  // quotes.
  if (!semantic::is_valid_package_name(package)) {
    return std::nullopt;
  }
  const std::optional<Path> r_program =
      options.r_program ? options.r_program : find_program_on_path("R");
  if (!r_program) {
    return std::nullopt;
  }
  // Absolute, since R runs in another directory.
  std::vector<Path> probe_libraries;
  for (const Path &library : libraries) {
    const Path absolute = absolute_path(library);
    // The absolute form is tested, so that a relative "library" seen from /w/renv is recognised as
    // /w/renv/library.
    if ((options.allow_project_libraries || !is_project_library(absolute)) &&
        !is_project_owned_library(absolute, options.project_owned)) {
      probe_libraries.push_back(absolute);
    }
  }
  std::string r_libs;
  for (const Path &library : probe_libraries) {
    if (!r_libs.empty()) {
      r_libs += kLibraryListSeparator;
    }
    r_libs += library.str();
  }

  ProcessRequest request;
  request.program = *r_program;
  request.arguments = {"--vanilla", "-s", "-e", attach_probe_script(package)};
  // Passed even when no library is left, since a variable that is not set here would be inherited.
  request.environment.emplace_back("R_LIBS", r_libs);
  // R also searches the libraries of these two variables, so filtering R_LIBS alone would let
  // refused ones back in.
  const auto refused = [&options](const Path &library) {
    return (!options.allow_project_libraries && is_project_library(library)) ||
           is_project_owned_library(library, options.project_owned);
  };
  for (const char *variable : {"R_LIBS_USER", "R_LIBS_SITE"}) {
    if (auto kept = without_libraries(variable, refused)) {
      request.environment.emplace_back(variable, std::move(kept));
    }
  }
  // The error_code form does not throw; on failure the request simply keeps its default working
  // directory.
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (!error) {
    request.working_directory = Path(temporary);
  }
  request.timeout = options.timeout;

  Result<ProcessOutput> output = run_process(request);
  if (!output || !output->succeeded() || !utf8::is_valid(output->standard_output)) {
    return std::nullopt;
  }
  // The filtered list is passed, not `libraries`: a package found only in a refused library makes
  // the result none.
  return parse_attach_probe_output(output->standard_output, package, probe_libraries);
}

} // namespace orvex::rindex
