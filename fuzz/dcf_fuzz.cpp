// Fuzzes the DCF parser and the readers on top of it: any input must give a
// tree that verifies (`cst::verify`, run by `check_dcf_parse`) and holds the
// input byte for byte in the documented line shape, one diagnostic per
// malformed line or nameless field, and field, dependency and
// comment-directive readers that stay within their spans. A broken invariant
// prints what broke and aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "orvex-parser/dcf/parser.hpp"
#include "tests/parser/dcf_tree_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const orvex::cst::ParseResult result = orvex::dcf::parser::parse(text);
  if (const auto problem = orvex::dcf::testing::check_dcf_parse(text, result)) {
    std::fprintf(stderr, "broken DCF invariant: %s\ninput: \"%s\"\n", problem->c_str(),
                 orvex::dcf::testing::escape_text(text).c_str());
    std::abort();
  }
  return 0;
}
