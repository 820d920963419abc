// One R text parsed for the tests of the features that read a document's
// tree alone: its parse, its model and its line index.
#pragma once

#include <string>

#include "orvex-parser/parser/core.hpp"
#include "src/semantic/builder.hpp"
#include "src/text/line_index.hpp"

namespace orvex::ide::testing {

/// `text` parsed, with its semantic model and line index.
struct ParsedText {
  explicit ParsedText(const std::string &text)
      : parse(parser::core::parse(SharedText(text), parser::core::ParseOptions{})),
        model(semantic::build_semantic_model(parse.root())),
        index(text::LineIndex::create(text).value()) {}
  cst::ParseResult parse;
  semantic::SemanticModel model;
  text::LineIndex index;
  [[nodiscard]] cst::CstNode root() const { return parse.root(); }
};

} // namespace orvex::ide::testing
