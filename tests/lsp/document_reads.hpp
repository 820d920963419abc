// The fixture of the tests that run the handlers which read the database:
// an open document, registered in the database or not, and each request
// made as the server makes it, with positions in UTF-16 units or bytes.
//
// The requests are members of the fixture, so that the test files of each
// feature share them without their names meeting the helpers of the other
// files compiled in the same unit.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "src/incremental/database.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "tests/lsp/shared_buffer.hpp"
#include "tests/support/handler_run.hpp"
#include "tests/support/help_index.hpp"

namespace orvex::lsp {

class DocumentReadsTest : public ::testing::Test {
protected:
  using Json = transport::Json;
  using DocumentKind = handlers::DocumentKind;

  /// A request with its input, made on a database (none: the database is
  /// gone) for a document, with UTF-16 positions when the flag is set.
  using Request =
      std::function<Json(incremental::IncrementalDb *, bool, const handlers::Document &)>;

  template <typename Input>
  static Request request(protocol::RequestMethod method,
                         handlers::Answer (*handler)(const handlers::Context &, Input &),
                         Input input) {
    return [method, handler, input](incremental::IncrementalDb *db, bool utf16,
                                    const handlers::Document &document) {
      return orvex::testing::run_handler(db, utf16, document, method, handler, input);
    };
  }

  static Request hover(std::uint32_t line, std::uint32_t character) {
    return request(protocol::RequestMethod::Hover, &handlers::hover,
                   orvex::testing::at_position<protocol::HoverParams>({line, character}));
  }
  static Request signature(std::uint32_t line, std::uint32_t character) {
    return request(protocol::RequestMethod::SignatureHelp, &handlers::signature_help,
                   orvex::testing::at_position<protocol::SignatureHelpParams>({line, character}));
  }
  static Request formatting() {
    return request(protocol::RequestMethod::Formatting, &handlers::formatting,
                   handlers::FormattingInput{});
  }
  static Request range_formatting(protocol::Range range) {
    return request(protocol::RequestMethod::RangeFormatting, &handlers::range_formatting,
                   handlers::RangeFormattingInput{{}, range});
  }

  static Json run(incremental::IncrementalDb *db, bool utf16, const handlers::Document &document,
                  const Request &request) {
    return request(db, utf16, document);
  }

  void SetUp() override { db_.set_library_data(orvex::testing::help_test_index()); }

  // An open document; registered in the database with the very same text
  // when `registered`.
  handlers::Document open(const std::string &text, bool registered,
                          DocumentKind kind = DocumentKind::R, std::string path = "/w/a.R") {
    text::SharedTextBuffer buffer = buffer_of(text);
    if (registered) {
      (void)db_.upsert_source_file(Path(path), buffer->text());
    }
    return handlers::Document{"file://" + path, Path(path), kind, 1, std::move(buffer), nullptr};
  }

  incremental::IncrementalDatabase db_;
};

} // namespace orvex::lsp
