// Shared pieces of the ide tests: small R texts whose cursors and expected
// ranges are marked in the text (tests/support/annotations.hpp), and a
// document held without a path.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-parser/cst/text_span.hpp"
#include "src/ide/document_features.hpp"
#include "tests/project_graph/graph_fixture.hpp"
#include "tests/support/annotations.hpp"

namespace orvex::ide::testing {

using orvex::testing::Annotations;
using project_graph::testing::kNowhere;
using project_graph::testing::Workspace;

/// The range named `name` of an annotated text, as the span the features
/// answer with; throws unless there is exactly one.
inline cst::TextSpan span(const Annotations &code, std::string_view name = "") {
  const orvex::testing::Span range = code.range(name);
  return {range.start, range.end};
}

/// Every range named `name`, in text order.
inline std::vector<cst::TextSpan> spans(const Annotations &code, std::string_view name = "") {
  std::vector<cst::TextSpan> out;
  for (const orvex::testing::Span range : code.ranges(name)) {
    out.push_back({range.start, range.end});
  }
  return out;
}

/// A text without a path in a database of its own, as the server holds an
/// untitled buffer.
struct LooseText {
  explicit LooseText(std::string text) : document{Path("untitled.R"), SharedText(std::move(text))} {
    (void)db.create_pathless_source_file(document.text);
  }
  incremental::IncrementalDatabase db;
  OpenText document;
};

} // namespace orvex::ide::testing
