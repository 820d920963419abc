// The attach probe: R itself loads a meta-package and reports which
// packages appeared on the search path, for packages that attach companions
// when they are loaded. It runs the package's own code in a child process,
// so it is off unless the user asks for it, it loads meta-packages only, and
// the child gets neither standard input nor the project's private libraries
// unless the caller allows them.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/rindex/process.hpp"

namespace orvex::rindex {

/// The line the probe prints between R's own output and the package list.
inline constexpr std::string_view kAttachProbeMarker = "ORVEX-ATTACHES";

/// Whether a value of ORVEX_ATTACH_PROBE switches the probe on: unset, not
/// UTF-8, empty (after trimming), or one of "false", "no", "off" and "0"
/// in any case is off; anything else ("1", "yes", "on") is on.
bool attach_probe_value_enabled(std::optional<std::string_view> value);

/// `attach_probe_value_enabled` of this process's ORVEX_ATTACH_PROBE.
bool attach_probe_enabled();

/// How the probe runs.
struct AttachProbeOptions {
  /// The R program; none looks it up on PATH.
  std::optional<Path> r_program;
  std::chrono::milliseconds timeout = kRTimeout;
  /// Set only by a caller that was explicitly asked to load the project's
  /// private libraries ("renv/library", "packrat/lib") too.
  bool allow_project_libraries = false;
  /// Libraries that belong to the scanned project: those its own
  /// configuration names and its directory. A library that is one of them
  /// or lies below one is never handed to R, whatever
  /// `allow_project_libraries` says, and a package installed there is
  /// never probed: loading it would run code the project ships.
  std::vector<Path> project_owned = {};
};

/// Whether `library` is one of `owned` or lies below one, compared by
/// canonical form where the path has one (its absolute form otherwise).
bool is_project_owned_library(const Path &library, std::span<const Path> owned);

/// Whether `library` is or lies inside a project's private library: two of
/// its components in a row are "renv" "library" or "packrat" "lib". Other
/// folders of a project stay allowed, since a project may be the home
/// directory that holds the user's own library.
bool is_project_library(const Path &library);

/// Whether `package`, whose code database binds the sorted `code_names`, is
/// a meta-package, the only kind the probe loads: it binds `.onAttach` and
/// either the companion list `core` that such a hook attaches, or it is one
/// the built-in tables know to attach others ("tidyverse"). Any other
/// package with an `.onAttach` hook (a start-up message, options) is never
/// loaded: `library()` would run its hooks and attach nothing to learn.
bool is_meta_package(std::string_view package, std::span<const std::string> code_names);

/// The R code of the probe for `package` (which must be a valid package
/// name: it stands unquoted in the code).
std::string attach_probe_script(std::string_view package);

/// The packages `candidates` name, as the probe result: without `package`
/// itself, invalid names and repeats (the first stays). None when nothing
/// remains, or when any remaining name is not installed in `libraries`.
std::optional<std::vector<SharedText>>
attached_packages_from_names(std::span<const std::string> candidates, std::string_view package,
                             std::span<const Path> libraries);

/// The probe result in R's standard output: the lines after the first that
/// is the marker (trimmed; a "\r" before the "\n" dropped), blank ones left
/// out, through `attached_packages_from_names`. None without a marker line.
std::optional<std::vector<SharedText>> parse_attach_probe_output(std::string_view output,
                                                                 std::string_view package,
                                                                 std::span<const Path> libraries);

/// Starts `R --vanilla -s -e <script>` with R_LIBS set to `libraries`
/// (absolute, joined with `kLibraryListSeparator`), and returns the packages
/// that loading `package` attached, in the order R printed them. Without
/// `allow_project_libraries`, project libraries are left out of R_LIBS, of
/// R_LIBS_USER and R_LIBS_SITE as inherited, and of the installed test;
/// the libraries of `project_owned` always are.
/// R runs in the system's temporary directory with standard input closed,
/// and is stopped after `timeout`. Never fails: an invalid package name
/// (never passed to R), R missing, failing (the package does not load),
/// timing out or printing no marker, no new package, or a listed package
/// that is not installed all give none. Blocks until R ends.
std::optional<std::vector<SharedText>> run_attach_probe(std::string_view package,
                                                        std::span<const Path> libraries,
                                                        const AttachProbeOptions &options = {});

} // namespace orvex::rindex
