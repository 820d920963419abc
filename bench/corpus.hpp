// A generator of realistic R source for benchmarks: package-style files with
// roxygen blocks, function definitions, pipes, calls with named arguments,
// control flow, comments, strings with escapes and raw strings. The output is
// a pure function of the seed, so runs are comparable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvex::bench {

/// About `target_bytes` of R code (it stops after the first top-level
/// definition that reaches the target). Deterministic for a given seed.
std::string generate_corpus(std::size_t target_bytes, std::uint64_t seed = 1);

} // namespace orvex::bench
