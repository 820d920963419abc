// Library discovery: the sources of library paths, R's two answers, and the
// duplicate test by path components.
#include "src/rindex/library_discovery.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "orvex-base/file_system.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "src/semantic/package_names.hpp"

namespace orvex::rindex {

namespace {

// The components of `text` for the duplicate test; a leading separator is
// a component of its own, so "/a" and "a" differ.
std::vector<std::string_view> library_path_components(std::string_view text) {
  // The components are views into `text`, so they must not outlive it.
  std::vector<std::string_view> components;
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  if (!text.empty() && is_separator(text.front())) {
    components.emplace_back("/");
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) {
      ++end;
    }
    const std::string_view component = text.substr(start, end - start);
    // A "." stays only as the very first component: "./a/./b/" gives ".", "a", "b", while "/./a"
    // gives "/", "a". Empty components from doubled separators are dropped, so "//a" equals "/a".
    if (!component.empty() && (component != "." || (components.empty() && start == 0))) {
      components.push_back(component);
    }
    start = end + 1;
  }
  return components;
}

// The value of an environment variable that is set and valid UTF-8 (it may
// be empty).
std::optional<std::string> utf8_variable(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr || !utf8::is_valid(value)) {
    return std::nullopt;
  }
  return std::string(value);
}

// Every failure gives the same `nullopt`: no R program, a run that did not succeed, or output that
// is not UTF-8. Callers then go on without R's answer.
std::optional<std::string> run_r(const DiscoveryEnvironment &environment,
                                 std::vector<std::string> arguments) {
  if (!environment.r_program) {
    return std::nullopt;
  }
  ProcessRequest request;
  request.program = *environment.r_program;
  request.arguments = std::move(arguments);
  request.timeout = environment.r_timeout;
  Result<ProcessOutput> output = run_process(request);
  if (!output || !output->succeeded() || !utf8::is_valid(output->standard_output)) {
    return std::nullopt;
  }
  return std::move(output->standard_output);
}

bool is_directory(const Path &path) { return file_kind(path, true) == FileKind::Directory; }

} // namespace

bool same_library_path(std::string_view a, std::string_view b) {
  return library_path_components(a) == library_path_components(b);
}

// With "/usr/lib/R" in the list, "/usr//lib/R/" adds nothing. Each comparison splits both paths
// again, which suits short lists only.
void push_unique_path(std::vector<Path> &libraries, const Path &path) {
  const bool present = std::any_of(libraries.begin(), libraries.end(), [&](const Path &library) {
    return same_library_path(library.str(), path.str());
  });
  if (!present) {
    libraries.push_back(path);
  }
}

// Recursion is bounded by `depth`, which its one caller sets to 2.
void collect_subdirectories(const Path &directory, unsigned depth, std::vector<Path> &libraries) {
  namespace fs = std::filesystem;
  if (depth == 0) {
    return;
  }
  std::error_code error;
  // The overload with an error code keeps an unreadable directory from throwing.
  fs::directory_iterator entries(directory.fs(), error);
  if (error) {
    return;
  }
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) {
      return;
    }
    std::error_code kind_error;
    // This follows links, so a link back to a parent directory is entered again; only the depth
    // limit ends such a loop. An entry that cannot be examined gives false and is skipped.
    if (!fs::is_directory(entries->path(), kind_error)) {
      continue;
    }
    const Path child(entries->path());
    libraries.push_back(child);
    // From a depth of 2, children are walked with 1 and grandchildren with 0, which returns at
    // once, so exactly two levels are collected.
    collect_subdirectories(child, depth - 1, libraries);
  }
}

DiscoveryEnvironment DiscoveryEnvironment::from_process() {
  DiscoveryEnvironment environment;
  // An empty R_HOME is treated as unset, so that `find_r_home` asks R instead. The list variables
  // below may stay empty, as they then yield no entries.
  if (auto r_home = utf8_variable("R_HOME"); r_home && !r_home->empty()) {
    environment.r_home = std::move(r_home);
  }
  environment.r_libs_user = utf8_variable("R_LIBS_USER");
  environment.r_libs_site = utf8_variable("R_LIBS_SITE");
  environment.r_libs = utf8_variable("R_LIBS");
  environment.home = environment_value("HOME");
  if (!environment.home) {
    environment.home = environment_value("USERPROFILE");
  }
  environment.r_program = find_program_on_path("R");
  return environment;
}

std::vector<std::string> output_lines(std::string_view output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    // A last line without a newline runs to the end of the text; `start` then passes the size and
    // the loop ends. " /a\r\n\n/b" gives "/a" and "/b".
    if (end == std::string_view::npos) {
      end = output.size();
    }
    std::string_view line = output.substr(start, end - start);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    line = trim(line);
    if (!line.empty()) {
      lines.emplace_back(line);
    }
    start = end + 1;
  }
  return lines;
}

std::optional<std::string> find_r_home(const DiscoveryEnvironment &environment) {
  if (environment.r_home) {
    return environment.r_home;
  }
  const std::optional<std::string> output = run_r(environment, {"RHOME"});
  if (!output) {
    return std::nullopt;
  }
  const std::string_view home = trim(*output);
  // Blank output counts as no home, so no library path is made from it.
  if (home.empty()) {
    return std::nullopt;
  }
  return std::string(home);
}

std::vector<std::string> r_reported_libraries(const DiscoveryEnvironment &environment) {
  // With `--vanilla` R skips the profile and environment files, so they can neither print into
  // this output nor change the list. Libraries set only in those files are therefore not reported.
  const std::optional<std::string> output =
      run_r(environment, {"--vanilla", "-s", "-e", R"(cat(.libPaths(), sep="\n"))"});
  return output ? output_lines(*output) : std::vector<std::string>{};
}

std::vector<Path> r_library_paths(const DiscoveryEnvironment &environment,
                                  const std::optional<Path> &project_directory,
                                  std::span<const Path> configured) {
  const std::optional<std::string> r_home = find_r_home(environment);
  const std::vector<std::string> reported = r_reported_libraries(environment);

  // The order of the pushes below is the order of preference, since `find_installed_package` takes
  // the first library that holds the package. Moving a block changes which copy is found.
  std::vector<Path> libraries;
  for (const Path &path : configured) {
    if (!path.empty()) {
      push_unique_path(libraries, path);
    }
  }
  if (project_directory) {
    for (std::string_view relative : {kRenvLibrary, kPackratLibrary}) {
      const Path library = project_directory->join(Path(relative));
      if (!is_directory(library)) {
        continue;
      }
      // Collected in a list of its own because `collect_subdirectories` does not check for
      // duplicates. It starts with the library itself, which that function leaves out.
      std::vector<Path> found{library};
      collect_subdirectories(library, 2, found);
      for (const Path &path : found) {
        push_unique_path(libraries, path);
      }
    }
  }
  for (const std::string &library : reported) {
    push_unique_path(libraries, Path(library));
  }
  // Pointers avoid copying the optionals, hence the double dereference below.
  for (const std::optional<std::string> *variable :
       {&environment.r_libs_user, &environment.r_libs_site, &environment.r_libs}) {
    if (!*variable) {
      continue;
    }
    const std::string_view value = **variable;
    std::size_t start = 0;
    // The `<=` allows one pass at the very end of the value: "/a" followed by a separator gives
    // "/a" and then an empty piece, which is dropped. An empty value likewise takes one pass and
    // adds nothing.
    while (start <= value.size()) {
      std::size_t end = value.find(kLibraryListSeparator, start);
      if (end == std::string_view::npos) {
        end = value.size();
      }
      const std::string_view piece = trim(value.substr(start, end - start));
      if (!piece.empty()) {
        push_unique_path(libraries, Path(piece));
      }
      start = end + 1;
    }
  }
  if (environment.home) {
    const Path home(*environment.home);
    push_unique_path(libraries, home.join(Path(".R/library")));
    const Path home_r = home.join(Path("R"));
    if (is_directory(home_r)) {
      std::vector<Path> found;
      // Two levels fit R's usual per-user layout, a platform folder under "R" with a version
      // folder inside it.
      collect_subdirectories(home_r, 2, found);
      for (const Path &path : found) {
        push_unique_path(libraries, path);
      }
    }
  }
  if (r_home) {
    // If R has already reported its own library, this adds nothing and the earlier position
    // stands.
    push_unique_path(libraries, Path(*r_home).join(Path("library")));
  }
  return libraries;
}

std::vector<Path> r_library_paths(const std::optional<Path> &project_directory,
                                  std::span<const Path> configured) {
  // Reads the environment anew and may start R on every call, so a caller that needs the list
  // repeatedly should keep it.
  return r_library_paths(DiscoveryEnvironment::from_process(), project_directory, configured);
}

std::optional<Path> find_installed_package(std::span<const Path> libraries,
                                           std::string_view package) {
  // The name is checked before it becomes part of a path.
  if (!semantic::is_valid_package_name(package)) {
    return std::nullopt;
  }
  for (const Path &library : libraries) {
    const Path directory = library.join(Path(package));
    // A package folder without a DESCRIPTION file does not end the search: if the first library
    // has only an empty folder for the package, a complete copy in the second is still found.
    if (file_kind(directory.join(Path("DESCRIPTION")), true) == FileKind::File) {
      return directory;
    }
  }
  return std::nullopt;
}

} // namespace orvex::rindex
