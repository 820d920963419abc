// Fuzzes the name model: any text, parsed (`ERROR` nodes and all), must give
// a model that keeps its invariants (`verify_model`), and the queries over it
// must answer at any offset without failing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "orvex-parser/parser/core.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/queries.hpp"
#include "src/semantic/verify.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace orvex;
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  if (const auto checked = semantic::verify_model(model); !checked) {
    std::fprintf(stderr, "semantic_fuzz: %s\n", checked.error().c_str());
    std::abort();
  }
  // The queries at a spread of offsets, one past the end included, and for
  // a spread of bindings.
  const std::size_t step = size / 64 + 1;
  for (std::size_t offset = 0; offset <= size + 1; offset += step) {
    const auto at = static_cast<std::uint32_t>(offset);
    (void)semantic::visible_bindings_at(model, at);
    if (const auto resolved = semantic::resolve_identifier_at(parsed.root(), model, at)) {
      if (resolved->binding >= model.bindings().size()) {
        std::abort();
      }
      (void)semantic::symbol_occurrences(model, resolved->binding);
    }
  }
  for (const std::string_view name : semantic::free_read_names(model)) {
    (void)semantic::free_read_ranges(model, name);
    (void)semantic::top_level_definition_range(model, name);
  }
  return 0;
}
