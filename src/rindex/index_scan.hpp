// The packages that R sources refer to, gathered before the index is
// harvested: the packages each file attaches with `library()` or
// `require()`, those it reaches through `pkg::name`, `pkg:::name`,
// `requireNamespace()` or `loadNamespace()`, and the dependencies declared
// by the DESCRIPTION of the package that holds it. Nothing here goes
// through the query database: each file is read and parsed once, and each
// package's DESCRIPTION read once per scan.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/file_discovery/discovery.hpp"
#include "src/project/description.hpp"
#include "src/project/native_routines.hpp"

namespace orvex::rindex {

/// Adds to `names` the packages that the R source `text` attaches or
/// reaches. Syntax errors do not stop it: a file whose text breaks early
/// still gives the calls its tree holds. Roxygen markdown plays no part.
void collect_file_names(std::string_view text, project::SortedNames &names);

/// DESCRIPTION facts by package root, read once per root.
using DescriptionCache =
    std::unordered_map<Path, std::shared_ptr<const project::description::DescriptionFacts>>;

/// The DESCRIPTION facts of the package holding `file`: the nearest
/// ancestor directory (parent first) that is a package root. Facts are read
/// once per root and kept in `cache`; a file in no package gets new empty
/// facts, not cached.
std::shared_ptr<const project::description::DescriptionFacts>
package_facts_for_file(DescriptionCache &cache, const Path &file);

/// The packages that the R files under `inputs` refer to, with the
/// dependencies of the packages holding them, in ascending byte order and
/// each once. Only R files are discovered (DESCRIPTION files count through
/// the package roots above the R files). A file that cannot be read or is
/// not valid UTF-8, and a DESCRIPTION that cannot be read, add nothing and
/// are not reported; a discovery error (a missing input path, say) is
/// returned as discovery gave it, with no names. No R file: an empty list.
std::expected<std::vector<std::string>, file_discovery::DiscoveryError>
scan_index_inputs(std::span<const Path> inputs, const file_discovery::DiscoverySettings &settings);

} // namespace orvex::rindex
