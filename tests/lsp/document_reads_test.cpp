// The handlers that read the database: one answer per request, from the
// database's parse of the very text, run again when a write cancelled its
// snapshot, positions and label offsets in the negotiated encoding, and
// the document's kind (not its name) choosing the formatter.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/incremental/database.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "tests/lsp/shared_buffer.hpp"
#include "tests/support/handler_run.hpp"
#include "tests/support/help_index.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::lsp {
namespace {

using transport::Json;

using handlers::DocumentKind;

// The requests these tests make, each a handler with its input.
using Request = std::function<Json(incremental::IncrementalDb *, bool, const handlers::Document &)>;

template <typename Input>
Request request(protocol::RequestMethod method,
                handlers::Answer (*handler)(const handlers::Context &, Input &), Input input) {
  return [method, handler, input](incremental::IncrementalDb *db, bool utf16,
                                  const handlers::Document &document) {
    return testing::run_handler(db, utf16, document, method, handler, input);
  };
}

Request hover(std::uint32_t line, std::uint32_t character) {
  return request(protocol::RequestMethod::Hover, &handlers::hover,
                 testing::at_position<protocol::HoverParams>({line, character}));
}
Request signature(std::uint32_t line, std::uint32_t character) {
  return request(protocol::RequestMethod::SignatureHelp, &handlers::signature_help,
                 testing::at_position<protocol::SignatureHelpParams>({line, character}));
}
Request formatting() {
  return request(protocol::RequestMethod::Formatting, &handlers::formatting,
                 handlers::FormattingInput{});
}
Request range_formatting(protocol::Range range) {
  return request(protocol::RequestMethod::RangeFormatting, &handlers::range_formatting,
                 handlers::RangeFormattingInput{{}, range});
}

Json run(incremental::IncrementalDb *db, bool utf16, const handlers::Document &document,
         const Request &request) {
  return request(db, utf16, document);
}

class DocumentReadsTest : public ::testing::Test {
protected:
  void SetUp() override { db_.set_library_data(testing::help_test_index()); }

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

TEST_F(DocumentReadsTest, AnswersComeFromTheDatabasesTreeOfTheVeryText) {
  const std::string text = "\xcf\x80 <- 1; y <- median(\xcf\x80, )\n";
  for (const bool utf16 : {true, false}) {
    SCOPED_TRACE(utf16 ? "utf-16" : "utf-8");
    // `median` starts after the two-byte π: columns differ by the encoding.
    const int start = utf16 ? 13 : 14;
    const Request hover_median = hover(0, static_cast<std::uint32_t>(start + 2));
    const Request signature_median = signature(0, static_cast<std::uint32_t>(utf16 ? 23 : 25));
    const Json hover_json = run(&db_, utf16, open(text, true), hover_median);
    const Json signature_json = run(&db_, utf16, open(text, true), signature_median);
    ASSERT_TRUE(hover_json.is_object()) << hover_json;
    EXPECT_EQ(hover_json["contents"]["kind"], "markdown");
    EXPECT_TRUE(hover_json["contents"]["value"].get<std::string>().starts_with("```r\nmedian("));
    EXPECT_EQ(hover_json["range"], (Json{{"start", {{"character", start}, {"line", 0}}},
                                         {"end", {{"character", start + 6}, {"line", 0}}}}));
    ASSERT_TRUE(signature_json.is_object()) << signature_json;
    EXPECT_EQ(signature_json["activeParameter"], 1);
    EXPECT_EQ(signature_json["signatures"][0]["label"], "median(x, na.rm = FALSE, ...)");
    // The database holds another text of the document: it changed since the
    // request was made.
    (void)open(text + "\n", true);
    const Json changed{{"code", -32801}, {"message", "content modified"}};
    EXPECT_EQ(run(&db_, utf16, open(text, false), hover_median), changed);
    EXPECT_EQ(run(&db_, utf16, open(text, false), signature_median), changed);
  }
}

TEST_F(DocumentReadsTest, SignatureLabelOffsetsAreInTheNegotiatedEncoding) {
  const std::string text = "library(toy)\nuni(1, )\n";
  const Request at = signature(1, 7);
  const Json utf16 = run(&db_, true, open(text, true), at);
  const Json utf8 = run(&db_, false, open(text, true), at);
  ASSERT_TRUE(utf16.is_object() && utf8.is_object()) << utf16 << utf8;
  EXPECT_EQ(utf16["signatures"][0]["parameters"][0]["label"], Json::array({4, 13}));
  EXPECT_EQ(utf8["signatures"][0]["parameters"][0]["label"], Json::array({4, 16}));
  EXPECT_EQ(utf16["signatures"][0]["parameters"][1]["label"], Json::array({15, 16}));
}

TEST_F(DocumentReadsTest, SignatureHelpIsWrittenWhole) {
  // Legend: the case; the text; the position; the whole result. The documentation is
  // the help's title and description as Markdown, each parameter's the
  // help's text for its argument; an entry without formals has its usage
  // as the label, no parameters and no active parameter.
  const struct {
    const char *name;
    std::string text;
    protocol::Position at;
    const char *result;
  } cases[] = {
      {"formals and a help page",
       "median(1, )",
       {0, 10},
       R"js({"activeParameter": 1, "activeSignature": 0, "signatures": [{"activeParameter": 1,
         "documentation": {"kind": "markdown",
                           "value": "Median Value\n\nCompute the sample median."},
         "label": "median(x, na.rm = FALSE, ...)",
         "parameters": [{"documentation": "an object", "label": [7, 8]},
                        {"documentation": "remove NAs?", "label": [10, 23]},
                        {"label": [25, 28]}]}]})js"},
      {"no formals",
       "library(toy)\nempty()",
       {1, 6},
       R"js({"activeSignature": 0, "signatures": [{"label": "empty()"}]})js"},
      {"a usage without formals",
       "library(toy)\nusage_only(1)",
       {1, 12},
       R"js({"activeSignature": 0, "signatures": [{"label": "usage_only(...)",
         "documentation": {"kind": "markdown", "value": "Only a usage."}}]})js"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(run(&db_, true, open(c.text, true), signature(c.at.line, c.at.character)),
              Json::parse(c.result))
        << c.name;
  }
}

TEST_F(DocumentReadsTest, NothingToShowIsNull) {
  const struct {
    const char *name;
    std::string text;
    Request params;
  } cases[] = {
      {"past the end", "median(1)\n", hover(40, 3)},
      {"a local name", "median <- function(x) x\nmedian(1)\n", hover(1, 2)},
      {"after the call", "median(1)", signature(0, 9)},
      {"an error tree", "median(1))) + ]", hover(0, 14)},
      {"formatting what does not parse", "f(\n", formatting()},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(run(&db_, true, open(c.text, true), c.params), Json()) << c.name;
  }
  EXPECT_EQ(run(nullptr, true, open("median(1)\n", true), hover(0, 1)), Json())
      << "no database left";
}

TEST_F(DocumentReadsTest, ACancelledSnapshotAnswersContentModified) {
  const std::unique_ptr<incremental::Snapshot> snapshot = db_.snapshot();
  snapshot->cancellation_token().cancel();
  const handlers::Document document = open("median(1)\n", true);
  for (const Request &params : {hover(0, 1), signature(0, 7)}) {
    EXPECT_EQ(run(snapshot.get(), true, document, params),
              (Json{{"code", -32801}, {"message", "content modified"}}));
  }
}

// A write cancels a read's snapshot: the read runs again on a new one, up
// to `kSnapshotAttempts` runs. A read whose own document changed is not run
// again.
TEST_F(DocumentReadsTest, AReadCancelledByAWriteRunsAgainOnANewSnapshot) {
  const handlers::Document document = open("median(1)\n", true);
  const Request at = hover(0, 1);
  const Json changed{{"code", -32801}, {"message", "content modified"}};
  struct Case {
    const char *name;
    int cancelled_runs;
    bool document_changed;
    int runs;
    bool answered;
  };
  const Case cases[] = {
      {"one write", 1, false, 2, true},
      {"writes every time", handlers::kSnapshotAttempts + 5, false, handlers::kSnapshotAttempts,
       false},
      {"the document changed", 0, true, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    (void)open(c.document_changed ? "median(2)\n" : "median(1)\n", true);
    int runs = 0;
    const handlers::Answer answer = handlers::run_on_snapshots(
        [&] {
          std::unique_ptr<incremental::Snapshot> snapshot = db_.snapshot();
          if (++runs <= c.cancelled_runs) {
            snapshot->cancellation_token().cancel();
          }
          return snapshot;
        },
        [&](incremental::IncrementalDb *snapshot) {
          return testing::run_answer(snapshot, true, document, protocol::RequestMethod::Hover,
                                     &handlers::hover,
                                     testing::at_position<protocol::HoverParams>({0, 1}));
        });
    EXPECT_EQ(runs, c.runs);
    const Json json = testing::answer_json(answer);
    if (c.answered) {
      EXPECT_EQ(json, run(&db_, true, document, at));
      EXPECT_TRUE(json.is_object()) << json;
    } else {
      EXPECT_EQ(json, changed);
    }
  }
}

TEST_F(DocumentReadsTest, ARequestTheClientCancelledStopsItsWork) {
  const handlers::Document document = open("median(1)\n", true);
  const Json cancelled{{"code", -32800}, {"message", "request cancelled"}};
  struct Case {
    const char *name;
    bool before;
    int runs;
  };
  const Case cases[] = {
      {"before it runs", true, 0},
      {"while it runs", false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    handlers::RequestCancel cancel;
    if (c.before) {
      cancel.cancel();
    }
    int runs = 0;
    bool queries_stopped = false;
    const handlers::Answer answer = handlers::run_on_snapshots(
        [&] { return db_.snapshot(); },
        [&](incremental::IncrementalDb *snapshot) {
          ++runs;
          cancel.cancel();
          queries_stopped = snapshot->cancellation_token().cancelled();
          return testing::run_answer(snapshot, true, document, protocol::RequestMethod::Hover,
                                     &handlers::hover,
                                     testing::at_position<protocol::HoverParams>({0, 1}));
        },
        &cancel);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(queries_stopped, c.runs > 0) << "the snapshot's queries are cancelled with it";
    EXPECT_EQ(testing::answer_json(answer), cancelled);
  }
}

TEST_F(DocumentReadsTest, FormattingAnswersWholeLineEdits) {
  EXPECT_EQ(run(&db_, true, open("x <- 1\n", true), formatting()), Json::array());
  // CRLF kept; the edit's columns count UTF-16 units after the 😀 line.
  const std::string text = "s <- \"\xf0\x9f\x98\x80\"\r\ny<-2\r\n";
  EXPECT_EQ(run(&db_, true, open(text, false), formatting()),
            Json::array({{{"newText", "y <- 2\r\n"},
                          {"range",
                           {{"end", {{"character", 0}, {"line", 2}}},
                            {"start", {{"character", 0}, {"line", 1}}}}}}}));
  EXPECT_EQ(run(&db_, true, open(text, true), range_formatting(protocol::Range{{1, 3}, {1, 0}})),
            Json::array({{{"newText", "y <- 2"},
                          {"range",
                           {{"end", {{"character", 4}, {"line", 1}}},
                            {"start", {{"character", 0}, {"line", 1}}}}}}}));
}

TEST_F(DocumentReadsTest, TheDocumentKindChoosesTheFormatter) {
  const std::string dcf = "Package: foo\nVersion: 1.0\n";
  EXPECT_EQ(
      run(&db_, true, open(dcf, false, DocumentKind::Description, "/w/pkg/meta.dcf"), formatting()),
      Json::array())
      << "formatted as DESCRIPTION";
  // Opened as R, the same text is R code, whatever the file's name.
  EXPECT_EQ(run(&db_, true, open(dcf, false, DocumentKind::R, "/w/pkg/DESCRIPTION"),
                formatting())[0]["newText"],
            "Package:foo\nVersion:1.0\n");
  EXPECT_EQ(run(&db_, true,
                open("\xef\xbb\xbfPackage: foo\n", false, DocumentKind::Description,
                     "/w/pkg/DESCRIPTION"),
                formatting()),
            Json())
      << "left unformatted";
}

// Deep nesting and a large text, on a worker's stack: every kind answers
// once (what it answers is its own business here). Sanitizer builds take a
// tenth of the text, which is enough to show the same paths.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kLargeBytes = 1'000'000;
#else
constexpr std::size_t kLargeBytes = 10'000'000;
#endif
TEST_F(DocumentReadsTest, DeepAndLargeDocumentsAnswerOnceEach) {
  std::string deep;
  for (int i = 0; i < 100'000; ++i) {
    deep += "mean(";
  }
  deep += "x";
  deep += std::string(100'000, ')');
  std::string large;
  while (large.size() < kLargeBytes) {
    large += "y <- median(x, na.rm = TRUE) # a comment\n";
  }
  for (const std::string *text : {&deep, &large}) {
    for (const bool registered : {false, true}) {
      const handlers::Document document = open(*text, registered);
      const std::uint32_t middle = 100'000;
      const Request requests[] = {
          hover(0, middle),
          signature(0, middle),
          formatting(),
          range_formatting(protocol::Range{{0, middle}, {1, 0}}),
      };
      for (const Request &params : requests) {
        ::orvex::test::run_with_small_stack([&] { (void)run(&db_, true, document, params); });
      }
    }
  }
}

TEST_F(DocumentReadsTest, TheOutlineOfATextIsComputedOnceThroughItsCell) {
  const handlers::Document document = open("f <- function(x) {\n  y <- 1\n}\n", true);
  const Request symbols = request(protocol::RequestMethod::DocumentSymbol,
                                  &handlers::document_symbols, protocol::DocumentSymbolParams{});
  const auto cell = std::make_shared<handlers::DocumentOutline>();
  const auto with_outline = [&](handlers::SharedOutline outline) {
    handlers::Document held = document;
    held.outline = std::move(outline);
    return run(&db_, true, held, symbols);
  };
  const Json first = with_outline(cell);
  ASSERT_TRUE(first.is_array());
  bool computed_again = false;
  (void)cell->get_or_fill([&] {
    computed_again = true;
    return std::vector<protocol::DocumentSymbol>{};
  });
  EXPECT_FALSE(computed_again) << "the request filled the cell";
  EXPECT_EQ(first, with_outline(nullptr));
  // A filled cell is the answer: nothing is computed again.
  const auto filled = std::make_shared<handlers::DocumentOutline>();
  (void)filled->get_or_fill([] {
    protocol::DocumentSymbol symbol;
    symbol.name = "kept";
    return std::vector<protocol::DocumentSymbol>{std::move(symbol)};
  });
  const Json kept = with_outline(filled);
  ASSERT_TRUE(kept.is_array());
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0]["name"], "kept");
}

} // namespace
} // namespace orvex::lsp
