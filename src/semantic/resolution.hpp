// The last step of building a file's name model: once the walk has recorded
// every scope, binding and read, each read is linked to the bindings it
// reaches and each binding to the reads that reach it.
#pragma once

#include <cstdint>
#include <span>

#include "src/semantic/model.hpp"

namespace orvex::semantic {

/// No read, entry or position: the value of a link that is absent.
inline constexpr std::uint32_t kNoLink = 0xFFFF'FFFFU;

/// Fills in what the walk leaves to the end: the bindings of each scope, the
/// (scope, name) index, the bindings each read reaches (in its own scope
/// once the construct that makes a binding has ended or from within one
/// loop; further out, any binding but one made by a construct around the
/// read) and the reads of each binding, which bindings are used, the
/// interpolated and looked-up names that reach none. `read_links` holds, for
/// each read, the read of the data-masking function around it (or
/// `kNoLink`): such a read becomes ordinary when that function is bound in
/// the file.
void resolve_reads(SemanticModel &model, std::span<const std::uint32_t> read_links);

} // namespace orvex::semantic
