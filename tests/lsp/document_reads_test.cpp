// The machinery every handler that reads the database goes through: the
// answer comes from the database's parse of the very text, positions in the
// negotiated encoding; a snapshot a write cancelled is run again, one the
// client cancelled stops; and every kind of read answers on deep and large
// texts. The answers of each feature are tested in its own file
// (hover_answers_test.cpp, signature_help_answers_test.cpp, …).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/lsp/document_reads.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::lsp {
namespace {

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

} // namespace
} // namespace orvex::lsp
