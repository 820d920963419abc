// A text parsed and modelled, for the tests of the model's queries.
#pragma once

#include <string_view>

#include "orvex-parser/parser/core.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::semantic::testing {

struct Analysed {
  cst::ParseResult parsed;
  SemanticModel model;
};

inline Analysed analyse(std::string_view text) {
  Analysed out{parser::core::parse(text, parser::core::ParseOptions{}), {}};
  out.model = build_semantic_model(out.parsed.root());
  return out;
}

} // namespace orvex::semantic::testing
