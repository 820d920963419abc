// What a test that stands in for the database owner does with each message
// the main loop sends it: a document request is taken as the owner takes
// it, with the newest text of its document, so that the main loop sends the
// document's next request instead of merging it into this one.
#pragma once

#include <memory>
#include <utility>
#include <variant>

#include "src/lsp/state/state.hpp"

namespace orvex::lsp::testing_support {

inline state::LintRequest taken(state::LintRequest request) {
  if (auto *document = std::get_if<std::unique_ptr<state::DocumentLint>>(&request)) {
    state::take_newest(**document);
  }
  return request;
}

} // namespace orvex::lsp::testing_support
