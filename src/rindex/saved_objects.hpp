// The names of the objects in a file R's `save()` wrote, such as a package's
// `R/sysdata.rda`: the file, plain or in a gzip, bzip2 or xz stream, holds
// the header "RDX2\n" or "RDX3\n" and then one serialised pair list whose
// tags are the objects' names. The values are read and dropped, so a
// function or an environment among them is no fault.
//
// The input is never trusted: decompression stops at a cap, the reader
// checks every count against the bytes that remain, and any fault gives an
// error value, never a crash.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::rindex {

/// The most a saved file may hold once decompressed: 256 MiB.
inline constexpr std::uint64_t kMaxSavedObjectsBytes = std::uint64_t{256} << 20;

/// The names of the objects saved in `bytes`, the whole content of the
/// file, in the order of the file. The error says what is wrong ("not a
/// file of saved R objects", "decompression failed: ...", the reader's own
/// text); ASCII saves (`ascii = TRUE`) are refused as not XDR.
std::expected<std::vector<std::string>, std::string>
saved_object_names(std::string_view bytes,
                   std::uint64_t max_decompressed_bytes = kMaxSavedObjectsBytes);

} // namespace orvex::rindex
