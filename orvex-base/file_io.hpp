// Reading files whole and replacing them atomically. A file that the program
// rewrites is never left half written: the new bytes go to a temporary file in
// the same directory, are flushed to disk, and the temporary file is renamed
// over the original. On any failure the original is untouched.
#pragma once

#include <string>
#include <string_view>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"

namespace orvex {

/// Reads the whole file. The error names the path and the system's reason,
/// e.g. "a.R: No such file or directory".
Result<std::string> read_file(const Path &path);

/// Reads standard input to its end. The error is "failed to read stdin"
/// when the stream reports a read error; an empty input is an empty text.
Result<std::string> read_standard_input();

/// Replaces the contents of `path` with `bytes` atomically. An existing file
/// keeps its permission bits; a new file gets 0666 less the umask. Symbolic
/// links are followed, so the link stays and its target is replaced. The error
/// names the path; the temporary file is removed on every failure.
Result<void> write_file_atomically(const Path &path, std::string_view bytes);

} // namespace orvex
