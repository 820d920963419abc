// The document notifications in-process: what didOpen, didChange and
// didClose leave in `ServerState`, and what they send the database owner.
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/log.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {
namespace {

// Drives the document notifications against a real server state and checks both sides of their
// effect: the documents and rename targets left in the state, and the requests that come out of
// the lint channel. The harness builds the JSON params, hands them to the notification handler,
// and keeps the receiving end of the channel whose sender it gave to the state. A test usually
// opens a document, drains the request that brings, sends the notification under test and drains
// again. The drain in between matters, because a request still waiting absorbs later changes
// instead of being followed by a new one.
struct DocumentsHarness {
  ServerState state;
  runtime::Receiver<LintRequest> lint;

  // The state owns the sender and the harness the receiver, so a test can end either side on its
  // own: clearing the state's sender closes the channel, releasing the receiver leaves nobody to
  // send to.
  DocumentsHarness() {
    auto [sender, receiver] = runtime::channel<LintRequest>();
    state.lint_requests = std::move(sender);
    lint = std::move(receiver);
  }

  void notify(const std::string &method, Json params) {
    handle_notification(state, transport::Notification{method, std::move(params), true});
  }
  void open(const std::string &uri, const std::string &text, std::int32_t version = 1,
            const std::string &language_id = "r") {
    notify("textDocument/didOpen",
           {{"textDocument",
             {{"uri", uri}, {"languageId", language_id}, {"version", version}, {"text", text}}}});
  }
  // Braces around the change objects make a JSON array, even for a single change; the elements are
  // objects and not name and value pairs, so the list is not read as an object.
  void change(const std::string &uri, std::int32_t version, Json changes) {
    notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                      {"contentChanges", std::move(changes)}});
  }
  void close(const std::string &uri) {
    notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
  }

  // Every lint request sent since the last call, each taken as the
  // database owner takes it: with its document's newest text.
  std::vector<LintRequest> sent() {
    std::vector<LintRequest> requests;
    for (;;) {
      // Does not block: anything other than a request, whether the channel is empty or closed,
      // ends the drain.
      auto next = lint.try_recv();
      if (!std::holds_alternative<LintRequest>(next)) {
        return requests;
      }
      if (auto *document =
              std::get_if<std::unique_ptr<DocumentLint>>(&std::get<LintRequest>(next))) {
        // Taking the newest text settles the request: later changes no longer merge into it and
        // the next one sends a request of its own. Without this step the returned request would
        // not show what the database owner works from.
        take_newest(**document);
      }
      requests.push_back(std::move(std::get<LintRequest>(next)));
    }
  }
  // The one document request sent since the last call (the roots a
  // DESCRIPTION brings are not counted).
  std::unique_ptr<DocumentLint> sent_document() {
    auto requests = sent();
    std::erase_if(requests,
                  [](const LintRequest &r) { return std::holds_alternative<WorkspaceRoots>(r); });
    // An ASSERT cannot be used in a function that returns a value, so a wrong count is recorded
    // here and null is returned; callers stop on it with their own ASSERT_NE.
    EXPECT_EQ(requests.size(), 1U);
    if (requests.size() != 1 ||
        !std::holds_alternative<std::unique_ptr<DocumentLint>>(requests[0])) {
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<DocumentLint>>(requests[0]));
  }

  // Returns a copy, so the result stays valid when a later change replaces the document's text. A
  // URI that is not open throws from `at`.
  std::string text(const std::string &uri) const {
    return std::string(state.documents.at(uri).text.shared()->text().view());
  }
};

// Lines and columns count from zero. The ends are written as given, in no checked order, which
// lets tests build ranges that end before they start.
Json range(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1) {
  return {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}};
}
Json ranged(Json where, const std::string &text) {
  return {{"range", std::move(where)}, {"text", text}};
}
// The absence of a `range` key is what makes a change replace the whole text.
Json whole(const std::string &text) { return {{"text", text}}; }

const std::string kUri = "file:///w/a.R";

// Either sign is enough: the exact file name DESCRIPTION wins over language id `r`, and a DCF
// language id wins over the name `a.R`. Both comparisons respect case, so `description` and `DCF`
// leave the document as R.
TEST(DocumentKindTest, DescriptionByFileNameOrLanguageId) {
  const struct {
    const char *uri;
    const char *language_id;
    DocumentKind kind;
  } cases[] = {
      {"file:///pkg/DESCRIPTION", "r", DocumentKind::Description},
      {"file:///pkg/DESCRIPTION", "plaintext", DocumentKind::Description},
      {"file:///pkg/description", "r", DocumentKind::R},
      {"file:///pkg/DESCRIPTION.bak", "r", DocumentKind::R},
      {"file:///pkg/a.R", "dcf", DocumentKind::Description},
      {"untitled:Untitled-1", "debian-control", DocumentKind::Description},
      {"file:///pkg/a.R", "r-description", DocumentKind::Description},
      {"file:///pkg/a.R", "DCF", DocumentKind::R},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.uri) + " " + c.language_id);
    DocumentsHarness harness;
    harness.open(c.uri, "Package: x\n", 1, c.language_id);
    EXPECT_EQ(harness.state.documents.at(c.uri).kind, c.kind);
    // Opening a DESCRIPTION can also send workspace roots, which `sent_document` filters out
    // before counting.
    const auto lint = harness.sent_document();
    ASSERT_NE(lint, nullptr);
    EXPECT_EQ(lint->kind, c.kind);
  }
}

TEST(DidOpenTest, OpensAndSendsTheTextWithItsPath) {
  const struct {
    const char *uri;
    const char *language_id;
    const char *path;
  } cases[] = {
      {"file:///w/a.R", "r", "/w/a.R"},
      {"untitled:Untitled-1", "r", "untitled.R"},
      {"untitled:Untitled-2", "dcf", "DESCRIPTION"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.uri);
    DocumentsHarness harness;
    harness.open(c.uri, "x <- 1\r\n", 4, c.language_id);
    const OpenDocument &document = harness.state.documents.at(c.uri);
    EXPECT_EQ(harness.text(c.uri), "x <- 1\r\n");
    EXPECT_EQ(document.version, 4);
    // The cell calls its function only when it is still empty, so the flag tells whether something
    // had filled it before.
    bool computed = false;
    (void)document.outline->get_or_fill([&] {
      computed = true;
      return std::vector<protocol::DocumentSymbol>{};
    });
    EXPECT_TRUE(computed) << "a new text comes with an empty outline cell";
    const auto lint = harness.sent_document();
    ASSERT_NE(lint, nullptr);
    EXPECT_EQ(lint->uri, c.uri);
    EXPECT_EQ(lint->path, Path(c.path));
    EXPECT_EQ(lint->text->text().view(), "x <- 1\r\n");
    // Comparing storage and not just content shows that the text is shared with the request, not
    // copied for it.
    EXPECT_TRUE(lint->text->text().same_storage(document.text.shared()->text()));
    EXPECT_EQ(lint->version, 4);
    EXPECT_EQ(lint->revision, document.revision);
    EXPECT_TRUE(lint->edits.empty());
  }
}

TEST(DidOpenTest, ASecondOpenReplacesTheDocumentAndForgetsTheRenameTarget) {
  DocumentsHarness harness;
  harness.open("file:///w/DESCRIPTION", "Package: x\n", 7, "dcf");
  const std::uint64_t first_revision = harness.state.documents.at("file:///w/DESCRIPTION").revision;
  // Holding the old cell keeps it alive across the reopen, so a new cell cannot land on the same
  // address and the later comparison of pointers means what it says.
  const SharedOutline first_outline = harness.state.documents.at("file:///w/DESCRIPTION").outline;
  harness.state.rename_targets["file:///w/DESCRIPTION"] = RenameTarget{};
  // A target of another document, there to show that the reopen forgets the target of its own URI
  // and leaves the rest.
  harness.state.rename_targets["file:///w/other.R"] = RenameTarget{};
  (void)harness.sent();

  // A lower version and another kind: the reopen wins all the same. The
  // name still makes it a DESCRIPTION file.
  harness.open("file:///w/DESCRIPTION", "y <- 2\n", 2, "r");
  const OpenDocument &document = harness.state.documents.at("file:///w/DESCRIPTION");
  EXPECT_EQ(harness.text("file:///w/DESCRIPTION"), "y <- 2\n");
  EXPECT_EQ(document.version, 2);
  // The client's version went down from 7 to 2, yet the revision still grows: it is the server's
  // own order of texts and does not follow the client's numbers.
  EXPECT_GT(document.revision, first_revision);
  EXPECT_NE(document.outline, first_outline);
  EXPECT_FALSE(harness.state.rename_targets.contains("file:///w/DESCRIPTION"));
  EXPECT_TRUE(harness.state.rename_targets.contains("file:///w/other.R"));
  const auto lint = harness.sent_document();
  ASSERT_NE(lint, nullptr);
  EXPECT_EQ(lint->text->text().view(), "y <- 2\n");
  EXPECT_EQ(lint->revision, document.revision);
}

TEST(DidChangeTest, RangedChangesApplyInOrderAndTravelAsEdits) {
  DocumentsHarness harness;
  harness.open(kUri, "a <- 1\nb <- 2\n", 1);
  harness.state.rename_targets[kUri] = RenameTarget{};
  const std::uint64_t opened = harness.state.documents.at(kUri).revision;
  // Taken before the change, so that the change sends a second request with its own edits; left
  // waiting, this one would have absorbed them.
  const auto before = harness.sent_document();
  ASSERT_NE(before, nullptr);
  const SharedOutline old_outline = harness.state.documents.at(kUri).outline;

  // The second change's position is on the line the first one added.
  harness.change(kUri, 2,
                 {ranged(range(0, 5, 0, 6), "10\nc <- 3"), ranged(range(1, 6, 1, 6), "0")});
  const OpenDocument &document = harness.state.documents.at(kUri);
  EXPECT_EQ(harness.text(kUri), "a <- 10\nc <- 30\nb <- 2\n");
  EXPECT_EQ(document.version, 2);
  // One notification makes one revision, although it carried two changes.
  EXPECT_EQ(document.revision, opened + 1);
  EXPECT_NE(document.outline, old_outline);
  const std::vector<TextChange> edits{{5, 6, "10\nc <- 3"}, {14, 14, "0"}};
  EXPECT_EQ(harness.state.rename_targets.at(kUri).edits, edits);
  const auto lint = harness.sent_document();
  ASSERT_NE(lint, nullptr);
  EXPECT_EQ(lint->edits, edits);
  EXPECT_EQ(lint->version, 2);
  EXPECT_EQ(lint->revision, document.revision);
  EXPECT_EQ(lint->text->text().view(), "a <- 10\nc <- 30\nb <- 2\n");
  // The request sent at open still holds the text it was sent with.
  EXPECT_EQ(before->text->text().view(), "a <- 1\nb <- 2\n");
  // The index must describe the same text as the request holds: a new index beside the old text
  // would convert positions wrongly.
  EXPECT_EQ(before->text->index(), *text::LineIndex::create("a <- 1\nb <- 2\n"));
}

TEST(DidChangeTest, ChangesWhileARequestWaitsMergeIntoIt) {
  // Each step is an edit, a whole text, or the database owner taking what
  // waits; each take finds one request with the document's text as it is
  // then, and the edits since the text it took before (none after a new
  // text).
  struct Step {
    // `text` is used by the two kinds of change and `taken_edits` by a take, where it is the
    // number of edits the request should carry.
    enum { Edit, Whole, Take } kind;
    const char *text = "";
    std::size_t taken_edits = 0;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  };
  // In the first case the opening request is taken, then `a` and `b` merge into one request with
  // two edits. In the second the open itself still waits, so the edit is folded into its text and
  // no edits are listed. In the third the whole text discards `a`, and `b` after it is not listed
  // either, as the owner has no earlier text to apply it to.
  const Case cases[] = {
      {"edits while one waits",
       {{Step::Take}, {Step::Edit, "a"}, {Step::Edit, "b"}, {Step::Take, "", 2}}},
      {"edits after the open, not taken yet", {{Step::Edit, "a"}, {Step::Take, "", 0}}},
      {"a whole text among them",
       {{Step::Take}, {Step::Edit, "a"}, {Step::Whole, "w\n"}, {Step::Edit, "b"}, {Step::Take}}},
      {"one take each",
       {{Step::Take},
        {Step::Edit, "a"},
        {Step::Take, "", 1},
        {Step::Edit, "b"},
        {Step::Take, "", 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DocumentsHarness harness;
    harness.open(kUri, "x\n", 1);
    std::int32_t version = 1;
    for (const Step &step : c.steps) {
      switch (step.kind) {
      case Step::Edit:
        // Inserting at the very start is valid whatever the earlier steps left in the document.
        harness.change(kUri, ++version, {ranged(range(0, 0, 0, 0), step.text)});
        break;
      case Step::Whole:
        harness.change(kUri, ++version, {whole(step.text)});
        break;
      case Step::Take: {
        const auto lint = harness.sent_document();
        ASSERT_NE(lint, nullptr);
        EXPECT_EQ(lint->text->text().view(), harness.text(kUri));
        EXPECT_EQ(lint->edits.size(), step.taken_edits);
        // A merged request carries the version and revision of the last change folded into it, not
        // those of the change that first queued it.
        EXPECT_EQ(lint->version, version);
        EXPECT_EQ(lint->revision, harness.state.documents.at(kUri).revision);
        break;
      }
      }
    }
  }
}

TEST(DidChangeTest, AWholeTextChangeDropsTheEditsBeforeIt) {
  DocumentsHarness harness;
  harness.open(kUri, "a\n", 5);
  harness.state.rename_targets[kUri] = RenameTarget{};
  (void)harness.sent();
  harness.change(kUri, 3,
                 {ranged(range(0, 0, 0, 1), "A"), whole("w\nx\n"), ranged(range(1, 0, 1, 1), "X")});
  EXPECT_EQ(harness.text(kUri), "w\nX\n");
  EXPECT_EQ(harness.state.documents.at(kUri).version, 3); // lower than 5, stored all the same
  // Absent and not empty: an empty log would claim that nothing was edited since the target was
  // set.
  EXPECT_EQ(harness.state.rename_targets.at(kUri).edits, std::nullopt);
  const auto lint = harness.sent_document();
  ASSERT_NE(lint, nullptr);
  EXPECT_TRUE(lint->edits.empty());
  EXPECT_EQ(lint->version, 3);
}

TEST(DidChangeTest, ANotificationThatAppliesNothingChangesNothing) {
  const struct {
    const char *what;
    const char *uri;
    Json changes;
  } cases[] = {
      {"no changes", "file:///w/a.R", Json::array()},
      {"ranged change, not open", "file:///w/closed.R", {ranged(range(0, 0, 0, 0), "x")}},
      {"whole text, not open", "file:///w/closed.R", {whole("x")}},
      {"reversed range", "file:///w/a.R", {ranged(range(0, 3, 0, 1), "x")}},
      {"reversed on one line", "file:///w/a.R", {ranged(range(1, 0, 0, 9), "x")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    DocumentsHarness harness;
    harness.open(kUri, "abc\ndef\n", 1);
    const std::uint64_t revision = harness.state.documents.at(kUri).revision;
    (void)harness.sent();
    // The reversed ranges log a warning, which is silenced here to keep it out of the test output.
    log::install(log::Filter::parse("off"), log::Style::Never);
    // Version 9 differs from the opened version 1, so a version stored without any applied change
    // would show below.
    harness.change(c.uri, 9, c.changes);
    EXPECT_EQ(harness.state.documents.size(), 1U);
    EXPECT_EQ(harness.text(kUri), "abc\ndef\n");
    EXPECT_EQ(harness.state.documents.at(kUri).version, 1);
    EXPECT_EQ(harness.state.documents.at(kUri).revision, revision);
    EXPECT_TRUE(harness.sent().empty());
  }
}

TEST(DidChangeTest, AReversedRangeIsSkippedWithAWarningAndTheOthersApply) {
  DocumentsHarness harness;
  harness.open(kUri, "abc\n", 1);
  (void)harness.sent();
  // The filter has to let warnings of this module through before the change is sent, or there
  // would be nothing to capture.
  log::install(log::Filter::parse("orvex::lsp=warn"), log::Style::Never);
  ::testing::internal::CaptureStderr();
  // The first change gives `<abc`, the reversed one is skipped, and column 4 of the third is then
  // the end of that line. Had the skipped change moved or removed anything, the `>` would land
  // elsewhere.
  harness.change(kUri, 2,
                 {ranged(range(0, 0, 0, 0), "<"), ranged(range(0, 3, 0, 1), "?"),
                  ranged(range(0, 4, 0, 4), ">")});
  const std::string logged = ::testing::internal::GetCapturedStderr();
  // Turns logging off again, so the warning level does not outlast the capture.
  log::install(log::Filter::parse("off"), log::Style::Never);
  EXPECT_EQ(harness.text(kUri), "<abc>\n");
  EXPECT_NE(logged.find("ends (0:1) before it starts (0:3)"), std::string::npos) << logged;
  const auto lint = harness.sent_document();
  ASSERT_NE(lint, nullptr);
  EXPECT_EQ(lint->edits, (std::vector<TextChange>{{0, 0, "<"}, {4, 4, ">"}}));
}

TEST(DidChangeTest, PositionsConvertInTheNegotiatedEncodingAndProtocolLines) {
  // é is 2 UTF-8 bytes and 1 UTF-16 unit, 😀 4 bytes and 2 units.
  const std::string text = "\xC3\xA9\xF0\x9F\x98\x80x\ry\r\nz";
  const struct {
    bool utf16;
    Json range;
    const char *expected;
  } cases[] = {
      {true, range(0, 3, 0, 4), "\xC3\xA9\xF0\x9F\x98\x80_\ry\r\nz"},
      {false, range(0, 6, 0, 7), "\xC3\xA9\xF0\x9F\x98\x80_\ry\r\nz"},
      // A column inside the surrogate pair (UTF-16) or the character (UTF-8)
      // moves to the character's start.
      {true, range(0, 2, 0, 2), "\xC3\xA9_\xF0\x9F\x98\x80x\ry\r\nz"},
      {false, range(0, 3, 0, 3), "\xC3\xA9_\xF0\x9F\x98\x80x\ry\r\nz"},
      // The lone CR ends line 0; a column past a line's end stops before its
      // break, CR or CRLF.
      {true, range(1, 0, 1, 1), "\xC3\xA9\xF0\x9F\x98\x80x\r_\r\nz"},
      {true, range(0, 99, 0, 99), "\xC3\xA9\xF0\x9F\x98\x80x_\ry\r\nz"},
      {false, range(1, 99, 1, 99), "\xC3\xA9\xF0\x9F\x98\x80x\ry_\r\nz"},
      {true, range(2, 0, 2, 1), "\xC3\xA9\xF0\x9F\x98\x80x\ry\r\n_"},
      {true, range(9, 0, 9, 0), "\xC3\xA9\xF0\x9F\x98\x80x\ry\r\nz_"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.range.dump() + (c.utf16 ? " utf-16" : " utf-8"));
    DocumentsHarness harness;
    harness.state.encoding = c.utf16 ? text::PositionEncoding::Utf16 : text::PositionEncoding::Utf8;
    harness.open(kUri, text, 1);
    harness.change(kUri, 2, {ranged(c.range, "_")});
    EXPECT_EQ(harness.text(kUri), c.expected);
  }
}

// With `incremental` false the log is dropped even though the changes are passed along. Once
// absent it cannot be resumed, since the edits missing from it would shift the offsets of those
// added later.
TEST(RenameTargetTest, TheEditLogGrowsWithRangedChangesAndEndsAtAWholeText) {
  const std::vector<TextChange> earlier{{0, 1, "a"}};
  const std::vector<TextChange> changes{{2, 2, "b"}, {3, 4, ""}};
  const struct {
    std::optional<std::vector<TextChange>> log;
    bool incremental;
    std::optional<std::vector<TextChange>> expected;
  } cases[] = {
      {earlier, true, std::vector<TextChange>{{0, 1, "a"}, {2, 2, "b"}, {3, 4, ""}}},
      {earlier, false, std::nullopt},
      {std::nullopt, true, std::nullopt}, // an absent log stays absent
      {std::vector<TextChange>{}, true, changes},
  };
  for (const auto &c : cases) {
    RenameTarget target;
    target.edits = c.log;
    record_content_changes(target, changes, c.incremental);
    EXPECT_EQ(target.edits, c.expected);
  }
  // A new target starts with a present, empty log.
  EXPECT_EQ(RenameTarget{}.edits, std::vector<TextChange>{});
}

// The log may hold exactly `kMaxRenameEdits` entries. One more drops the whole log and not its
// oldest entry, because offsets are relative to the edits before them and a list without its start
// cannot be replayed.
TEST(RenameTargetTest, TheEditLogIsCappedAndThenAbsent) {
  RenameTarget target;
  const std::vector<TextChange> one{{0, 0, "a"}};
  for (std::size_t i = 0; i < kMaxRenameEdits; ++i) {
    record_content_changes(target, one, true);
  }
  ASSERT_TRUE(target.edits);
  EXPECT_EQ(target.edits->size(), kMaxRenameEdits);
  record_content_changes(target, one, true);
  EXPECT_FALSE(target.edits);
  record_content_changes(target, one, true);
  EXPECT_FALSE(target.edits);
}

// An R document sends its request even when untitled, and so does a DESCRIPTION with a file. An
// untitled DCF document has no file to go back to and sends nothing.
TEST(DidCloseTest, ClosingTellsTheLintThreadWhatToGoBackTo) {
  const struct {
    const char *uri;
    const char *language_id;
    int variant; // index in LintRequest, -1 for nothing sent
    const char *path;
  } cases[] = {
      {"file:///w/a.R", "r", 2, "/w/a.R"},
      {"untitled:Untitled-1", "r", 2, "untitled.R"},
      {"file:///w/DESCRIPTION", "dcf", 1, "/w/DESCRIPTION"},
      {"untitled:Untitled-2", "dcf", -1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.uri);
    DocumentsHarness harness;
    harness.open(c.uri, "x\n", 1, c.language_id);
    harness.state.rename_targets[c.uri] = RenameTarget{};
    (void)harness.sent();
    harness.close(c.uri);
    EXPECT_TRUE(harness.state.documents.empty());
    EXPECT_TRUE(harness.state.rename_targets.empty());
    auto requests = harness.sent();
    // Leaves before `requests[0]` is read, as the list is empty here.
    if (c.variant < 0) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1U);
    // Checked before the branch below, whose `std::get` would throw on any other kind of request.
    ASSERT_EQ(requests[0].index(), static_cast<std::size_t>(c.variant));
    if (const auto *closed = std::get_if<Closed>(&requests[0])) {
      EXPECT_EQ(closed->path, Path(c.path));
      EXPECT_EQ(closed->uri, c.uri);
    } else {
      const auto &description = std::get<DescriptionClosed>(requests[0]);
      EXPECT_EQ(description.path, Path(c.path));
      EXPECT_EQ(description.uri, c.uri);
    }
  }
}

// The rename target is dropped before or regardless of the lookup of the document, but the lint
// side hears nothing about a document it was never sent.
TEST(DidCloseTest, ClosingADocumentThatIsNotOpenStillForgetsItsRenameTarget) {
  DocumentsHarness harness;
  harness.state.rename_targets[kUri] = RenameTarget{};
  harness.close(kUri);
  EXPECT_TRUE(harness.state.rename_targets.empty());
  EXPECT_TRUE(harness.sent().empty());
}

// The rows cover null params, a missing language id, a URI that does not parse, a missing version,
// a range that is a number, missing changes, a missing document and a URI that is a number. Those
// that name the open document would alter its version or text if they were applied in part.
TEST(DocumentNotificationsTest, ParamsThatDoNotDecodeAreDropped) {
  const struct {
    const char *method;
    Json params;
  } cases[] = {
      {"textDocument/didOpen", nullptr},
      {"textDocument/didOpen",
       {{"textDocument", {{"uri", "file:///w/b.R"}, {"version", 1}, {"text", ""}}}}},
      {"textDocument/didOpen",
       {{"textDocument",
         {{"uri", "not a uri"}, {"languageId", "r"}, {"version", 1}, {"text", ""}}}}},
      {"textDocument/didChange",
       {{"textDocument", {{"uri", kUri}}}, {"contentChanges", Json::array()}}},
      {"textDocument/didChange",
       {{"textDocument", {{"uri", kUri}, {"version", 2}}},
        {"contentChanges", {{{"range", 1}, {"text", "x"}}}}}},
      {"textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 2}}}}},
      {"textDocument/didClose", Json::object()},
      {"textDocument/didClose", {{"textDocument", {{"uri", 7}}}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params.dump());
    DocumentsHarness harness;
    harness.open(kUri, "abc\n", 1);
    (void)harness.sent();
    harness.notify(c.method, c.params);
    ASSERT_EQ(harness.state.documents.size(), 1U);
    EXPECT_EQ(harness.text(kUri), "abc\n");
    EXPECT_EQ(harness.state.documents.at(kUri).version, 1);
    EXPECT_TRUE(harness.sent().empty());
  }
}

TEST(DocumentNotificationsTest, ALintThreadReadsEveryTextAsItWasSentWhileEditsGoOn) {
  // The database owner takes the texts it is sent while the main thread edits
  // the same documents: each text it sees is the one of its revision, and
  // the last one it sees is the document's last. Requests made while one
  // waits merge into it, so it may see fewer revisions than were made.
  DocumentsHarness harness;
  // Written by the reader thread alone and read here only after the join, so it needs no lock.
  std::map<std::uint64_t, std::string> seen;
  // The thread takes its own copy of the receiver, made before the harness gives up its own below.
  // No ASSERT may stand between here and the join: its early return would destroy a running thread
  // and end the process.
  std::thread reader([&, lint = harness.lint] {
    // Blocks until a request arrives and yields nothing once the channel is closed, which ends the
    // loop.
    while (auto request = lint.recv()) {
      if (auto *document = std::get_if<std::unique_ptr<DocumentLint>>(&*request)) {
        take_newest(**document);
        const DocumentLint &sent = **document;
        const std::string text(sent.text->text().view());
        // Rebuilding the index from the copied text catches a text and an index that belong to
        // different revisions.
        EXPECT_EQ(sent.text->index(), *text::LineIndex::create(text));
        seen.emplace(sent.revision, text);
      }
    }
  });
  harness.lint = {};
  std::map<std::uint64_t, std::string> expected;
  harness.open(kUri, "x <- 1\n", 1);
  expected.emplace(harness.state.documents.at(kUri).revision, harness.text(kUri));
  for (std::int32_t version = 2; version < 200; ++version) {
    harness.change(kUri, version,
                   {ranged(range(0, 0, 0, version % 3 == 0 ? 1 : 0), "\xC3\xA9\r\n")});
    expected.emplace(harness.state.documents.at(kUri).revision, harness.text(kUri));
  }
  // Dropping the sender closes the channel. It must come before the join, as the reader would
  // otherwise wait for requests forever.
  harness.state.lint_requests = {};
  reader.join();
  for (const auto &[revision, text] : seen) {
    ASSERT_TRUE(expected.contains(revision)) << revision;
    EXPECT_EQ(text, expected.at(revision)) << revision;
  }
  ASSERT_FALSE(seen.empty());
  // Both maps are ordered by revision, so this compares the newest revision and its text: merging
  // may skip steps in between but must not lose the last one.
  EXPECT_EQ(*seen.rbegin(), *expected.rbegin());
}

TEST(DocumentNotificationsTest, NobodyReceivingTheLintRequestsIsNoFault) {
  DocumentsHarness harness;
  // With the receiver gone, the sends made by the open and the change have nowhere to go, and the
  // document must still be kept up to date.
  harness.lint.release();
  harness.open(kUri, "a\n", 1);
  harness.change(kUri, 2, {ranged(range(0, 1, 0, 1), "b")});
  // This URI was never opened, so the close leaves the edited document in place for the check
  // below.
  harness.close("file:///w/DESCRIPTION");
  EXPECT_EQ(harness.text(kUri), "ab\n");
}

} // namespace
} // namespace orvex::lsp::state
