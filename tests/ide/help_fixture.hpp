// A parsed R text with its model and a small help index, for the tests of
// the features that show help: hover and signature help.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/ide/help.hpp"
#include "src/semantic/builder.hpp"
#include "tests/support/annotations.hpp"
#include "tests/support/help_index.hpp"

namespace orvex::ide::testing {

/// An annotated text, parsed, with its model and the test index; `defined`
/// is what the workspace defines at top level.
struct Parsed {
  explicit Parsed(std::string_view annotated, std::vector<std::string> defined = {})
      : code(annotated), parse(parser::core::parse(code.code(), parser::core::ParseOptions{})),
        model(semantic::build_semantic_model(parse.root())), workspace(std::move(defined)) {}

  [[nodiscard]] HelpContext context() const {
    return HelpContext{parse.root(), model, index, [this](std::string_view name) {
                         return std::find(workspace.begin(), workspace.end(), name) !=
                                workspace.end();
                       }};
  }
  /// The cursor, marked `^` in the text.
  [[nodiscard]] std::uint32_t cursor() const { return code.point(); }

  orvex::testing::Annotations code;
  cst::ParseResult parse;
  semantic::SemanticModel model;
  std::vector<std::string> workspace;
  std::shared_ptr<const rindex::InstalledIndex> index = orvex::testing::help_test_index();
};

} // namespace orvex::ide::testing
