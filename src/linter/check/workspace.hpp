// Which files around a linted file or folder are loaded into the database.
//
// Project-wide rules need every R file of a package, not only the linted
// one: these operations find the configuration that governs a directory,
// discover the R files under a root with its exclude patterns, add the R
// files of each touched package that discovery left out (a generated
// `RcppExports.R`, say), and register the result as the database's
// `SourceFile` and `Workspace` inputs. Nothing here reports an error: a
// configuration that fails to load, a path that cannot be scanned and a file
// that cannot be read are passed over.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/file_discovery/discovery.hpp"
#include "src/incremental/database.hpp"
#include "src/project/native_routines.hpp"

namespace orvex::linter::check {

/// The discovery settings of the configuration that governs `directory`;
/// no exclude patterns when it cannot be resolved or built.
file_discovery::DiscoverySettings discover_config_for_path(const Path &directory);

/// The R files under `paths` (none when discovery fails) plus their package
/// siblings, sorted by path components, each once.
std::vector<Path> discover_workspace_files(std::span<const Path> paths,
                                           const file_discovery::DiscoverySettings &settings);

/// The further R files of the packages that enclose `files`: each package's
/// `R/` files and `Collate` entries that exist as regular files and are not
/// among `files`, package by package in root order.
std::vector<Path> package_sibling_files(std::span<const Path> files);

/// The other R files of the `tests/testthat` folders whose `helper*.R` or
/// `setup*.R` files are among `files`, in path order and not among `files`:
/// the tests that read a helper's definitions. Unlistable folders give none.
std::vector<Path> testthat_helper_readers(std::span<const Path> files);

/// `discover_workspace_files` of one folder with its own configuration.
std::vector<Path> load_workspace_for_path(const Path &path);

/// Adds `file` and the files of its package (or, outside every package, the
/// R files directly in its directory) to the `Workspace` input, and the
/// package root (or that directory) to its roots. `file`'s own text is
/// never re-read from disk, so a text the caller set survives.
void build_workspace_input(incremental::IncrementalDatabase &db, const Path &path,
                           incremental::SourceFile file,
                           const file_discovery::DiscoverySettings &settings);

/// `build_workspace_input` with the settings of the file's directory, unless
/// the file is already a workspace member.
void ensure_workspace_input(incremental::IncrementalDatabase &db, const Path &path,
                            incremental::SourceFile file);

/// The names the non-R files of each package at `roots` refer to, one
/// entry per root in the given order: the string literals and registered
/// routines of the C and C++ sources under `src` (at most
/// `project::kNativeScanDepth` levels down, `project::kNativeScanBudgetBytes`
/// read per package), and the `Binding:` fields of
/// `inst/rstudio/addins.dcf`. Only regular UTF-8 files are read; what cannot
/// be read is passed over, so a package without such files gets no names.
std::vector<std::pair<Path, project::SortedNames>>
read_package_external_reads(std::span<const Path> roots);

/// Reads the external names of the database's packages (its package
/// records' roots) and sets them as its input.
void load_package_external_reads(incremental::IncrementalDatabase &db);

/// A file's text when it reads and is valid UTF-8.
std::optional<std::string> read_utf8_file(const Path &path);

} // namespace orvex::linter::check
