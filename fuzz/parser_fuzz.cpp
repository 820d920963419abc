// Fuzzes lex + parse + build: no crash, no hang, the tree verifies
// (`cst::verify`) and gives back the input byte for byte, the depth stays
// bounded, and the dump of the tree can be written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "orvex-parser/parser/dump.hpp"
#include "tests/parser/parser_test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  // Roxygen blocks are parsed as markdown or as plain Rd text depending on
  // the option, so every input runs both ways.
  for (const bool markdown : {false, true}) {
    const orvex::cst::ParseResult result =
        orvex::parser::core::parse(text, orvex::parser::core::ParseOptions{markdown});
    // `check_tree` runs `cst::verify` first, then the parse's own checks.
    const std::string problem = orvex::parser::testing::check_tree(text, result);
    if (!problem.empty()) {
      std::fprintf(stderr, "parser_fuzz: %s (markdown %s)\n", problem.c_str(),
                   markdown ? "on" : "off");
      std::abort();
    }
    const std::string dump = orvex::parser::dump::dump_tree(result.root());
    if (dump.empty()) {
      std::abort();
    }
  }
  return 0;
}
