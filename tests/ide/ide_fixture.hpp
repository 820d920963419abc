// Places in the small R texts of the ide tests, named by the text they
// hold rather than by numbers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "orvex-parser/cst/text_span.hpp"
#include "src/ide/document_features.hpp"
#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::ide::testing {

using project_graph::testing::kNowhere;
using project_graph::testing::Workspace;

/// The span of the `nth` occurrence (from 0) of `needle` in `text`.
inline cst::TextSpan span_of(std::string_view text, std::string_view needle, int nth = 0) {
  std::size_t at = text.find(needle);
  for (int i = 0; i < nth && at != std::string_view::npos; ++i) {
    at = text.find(needle, at + 1);
  }
  if (at == std::string_view::npos) {
    throw std::logic_error("needle not in text");
  }
  return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + needle.size())};
}

/// Where in a needle a cursor stands.
enum class At : std::uint8_t { Start, Inside, End };

/// A cursor on the `nth` occurrence of `needle`.
struct Cursor {
  std::string_view needle;
  int nth = 0;
  At at = At::Start;

  [[nodiscard]] std::uint32_t offset(std::string_view text) const {
    const cst::TextSpan span = span_of(text, needle, nth);
    switch (at) {
    case At::Start:
      return span.start;
    case At::Inside:
      return span.start + span.length() / 2;
    case At::End:
      return span.end;
    }
    return span.start;
  }
};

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
