// The packages on one file's search path: those the file loads itself,
// those the project scope attaches to it (its package's NAMESPACE imports),
// and, for a package file, its DESCRIPTION's `Depends`. R's default
// packages and what an attached package attaches in turn are left to the
// package provider.
#pragma once

#include "src/incremental/database.hpp"
#include "src/incremental/file_values.hpp"

namespace orvex::project_graph {

/// The packages attached to `file`, ordered byte by byte, each once.
const incremental::NameSet &attached_names(incremental::IncrementalDb &db,
                                           incremental::SourceFile file);

} // namespace orvex::project_graph
