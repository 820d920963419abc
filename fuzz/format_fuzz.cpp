// Fuzzes the formatter through its entry point with the default options:
// no crash on any input; and when the input is valid UTF-8 (the only text
// the program hands the formatter: files and buffers that are not are
// refused first), parses cleanly and formats, the output parses cleanly to
// a tree that verifies (`cst::verify`), keeps the input's syntax and
// ordinary comments (the comparisons of the formatter's `verify` module),
// and formats to itself. A broken invariant prints what broke and aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-base/utf8.hpp"
#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/verify.hpp"
#include "orvex-parser/cst/verify.hpp"
#include "orvex-parser/parser/core.hpp"

namespace {

using namespace orvex;

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "format_fuzz: %.*s%s%.*s\n", static_cast<int>(what.size()), what.data(),
               detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const formatter::FormatOptions options;
  const parser::core::ParseOptions parse_options;
  const formatter::FormatResult<std::string> formatted =
      formatter::format_source(text, options, parse_options);
  if (!formatted || !utf8::is_valid(text)) {
    return 0; // parse diagnostics, a construct the formatter refuses, or not text
  }
  const cst::ParseResult input = parser::core::parse(text, parse_options);
  if (const auto verified = cst::verify(*input.tree); !verified) {
    fail("the input's tree", verified.error());
  }
  const cst::ParseResult output = parser::core::parse(*formatted, parse_options);
  if (!output.ok()) {
    fail("the output has parse diagnostics", output.errors.front().message);
  }
  if (const auto verified = cst::verify(*output.tree); !verified) {
    fail("the output's tree", verified.error());
  }
  if (const std::optional<std::string> difference =
          formatter::syntax_difference(input.root(), output.root())) {
    fail("the output changed the syntax", *difference);
  }
  if (const std::optional<std::string> difference =
          formatter::comment_difference(input.root(), output.root())) {
    fail("the output changed the comments", *difference);
  }
  const formatter::FormatResult<std::string> again =
      formatter::format_source(*formatted, options, parse_options);
  if (!again) {
    fail("the output does not format", formatter::format_error_display(again.error()));
  }
  if (*again != *formatted) {
    fail("formatting the output changes it", "");
  }
  return 0;
}
