// The database owner in process: bursts of edits, cancellation by a newer
// text, failing analyses, read jobs and their snapshots, closed and
// untitled documents. An analysis function stands in for the rules where a
// test needs to see or steer what the analysis does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "src/config/resolution.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/owner/owner.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/project_graph/project_queries.hpp"
#include "tests/lsp/nothing_installed.hpp"
#include "tests/lsp/owner_harness.hpp"
#include "tests/lsp/shared_buffer.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::lsp {
namespace {

using owner::OwnerState;
using owner::StartArgs;
using state::DocumentLint;
using state::LintRequest;
using state::ServerEvent;
using state::TextChange;
using testing_support::document;
using testing_support::Harness;
using testing_support::kPatience;
using testing_support::uri_of;
using transport::Json;

// A request handed to the thread that runs `handler` on `input` for
// `document` on the snapshot it is given.
template <typename Input>
state::ReadRequest read_request(state::ReplyGuard reply, handlers::Document document,
                                handlers::Answer (*handler)(const handlers::Context &, Input &),
                                Input input) {
  // The closure owns the document and the input, because it runs later on another thread, when the
  // caller's locals may be gone. It is mutable since the handler takes its input by non-const
  // reference. Whichever handler it carries, the request is labelled as a rename that reads the
  // current texts.
  return state::ReadRequest{
      std::move(reply), [document = std::move(document), handler,
                         input = std::move(input)](incremental::IncrementalDb *snapshot) mutable {
        // The context only points at the document, which lives in the closure and so lasts for the
        // whole call.
        const handlers::Context context{snapshot, &document, text::PositionEncoding::Utf16};
        return handlers::run(protocol::RequestMethod::Rename, handlers::Reads::CurrentTexts,
                             context, handler, input);
      }};
}

// Returns a copy, so a test can keep the text after a later write has replaced it in the database.
std::string text_of(incremental::IncrementalDb &db, incremental::SourceFile file) {
  return std::string(db.source_text(file).view());
}

// Keeps the package index cache of the machine out of every test.
class OwnerTest : public ::testing::Test {
protected:
  // Runs before the test body, hence before any owner exists that could look for the cache. The
  // last argument makes it replace a value already set in the environment.
  void SetUp() override { ::setenv("ORVEX_CACHE_DIR", cache_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("ORVEX_CACHE_DIR"); }

  // Also the index root in the test of the cached index.
  testing::TempDir cache_;
  testing::TempDir dir_;
};

// The runs of the parse query the log holds, as "name(key)" texts.
std::size_t parses_in(const std::vector<incremental::QueryRun> &runs) {
  // Each run is printed and searched for the query's name with its opening parenthesis, so a
  // longer name that only begins the same way does not count. Runs for all keys are added up, so
  // the count speaks for one document only when the log holds no other.
  return static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [](const auto &run) {
    std::ostringstream text;
    text << run;
    return text.str().find("parsed_document(") != std::string::npos;
  }));
}

// What an editor asks after each edit (folds, tokens, highlights,
// selection, links, colours, code actions, symbols, hover, completion,
// signature help, definition), answered on snapshots taken after the edit's
// message, reads the one parse the thread's database makes of the new
// text, which its lint reads too.
TEST_F(OwnerTest, EachEditIsParsedOnceWhateverReadsIt) {
  // The test and the thread take turns through this one gate. It must be shared before start(),
  // which moves the harness's arguments into the thread.
  auto gate = std::make_shared<handlers::SnapshotGate>();
  Harness harness({});
  harness.share_gate(gate);
  harness.start();
  const std::string path = dir_ / "a.R";
  const std::string uri = uri_of(path);
  std::string text = "f <- function(x) {\n  y <- x + 1\n  'red'\n}\nf(1)\n";
  {
    // No message has been sent yet, so there is none to wait for. The block lets the snapshot go
    // before the first edit, whose write would otherwise meet a snapshot still held.
    const std::unique_ptr<incremental::Snapshot> snapshot = gate->take_after(0);
    ASSERT_NE(snapshot, nullptr);
    snapshot->set_query_log_enabled(true);
  }
  // The URI is a fixed one: the handlers get the document itself through their context.
  const auto position = [](std::uint32_t line, std::uint32_t character) {
    return protocol::TextDocumentPositionParams{{protocol::Uri::parse("file:///a.R").value()},
                                                {line, character}};
  };
  std::uint64_t sent = 0;
  for (std::uint64_t revision = 1; revision <= 4; ++revision) {
    SCOPED_TRACE("revision " + std::to_string(revision));
    text.insert(text.find("  'red'"), "  z <- y\n");
    // The lint request and the handlers' document share this buffer, so both speak of exactly the
    // same text.
    const text::SharedTextBuffer buffer = buffer_of(text);
    ASSERT_FALSE(harness.lint.send(
        LintRequest(std::make_unique<DocumentLint>(DocumentLint{uri,
                                                                Path(path),
                                                                buffer,
                                                                {},
                                                                static_cast<std::int32_t>(revision),
                                                                revision,
                                                                state::DocumentKind::R,
                                                                {}}))));
    ++sent;
    const handlers::Document document{
        uri,      Path(path), handlers::DocumentKind::R,
        revision, buffer,     std::make_shared<handlers::DocumentOutline>()};
    // Declared outside the block below, so that the answers are checked after the snapshot has
    // been let go.
    std::vector<handlers::Answer> answers;
    {
      // Waits until the thread has taken `sent` messages, this edit's included. A snapshot taken
      // earlier could still hold the previous text, and the handlers would then read a parse of
      // that one.
      const std::unique_ptr<incremental::Snapshot> snapshot = gate->take_after(sent);
      ASSERT_NE(snapshot, nullptr);
      const handlers::Context context{snapshot.get(), &document, text::PositionEncoding::Utf16};
      protocol::FoldingRangeParams folds;
      answers.push_back(handlers::folding_ranges(context, folds));
      protocol::SemanticTokensParams tokens;
      answers.push_back(handlers::semantic_tokens(context, tokens));
      protocol::DocumentHighlightParams highlight;
      highlight.text_document_position = position(1, 2);
      answers.push_back(handlers::document_highlights(context, highlight));
      protocol::SelectionRangeParams selection;
      selection.positions = {{1, 3}};
      answers.push_back(handlers::selection_ranges(context, selection));
      handlers::LinkInput links{{}, 1U << 20U};
      answers.push_back(handlers::document_links(context, links));
      protocol::DocumentColorParams colours;
      answers.push_back(handlers::document_colors(context, colours));
      handlers::CodeActionInput actions;
      // An empty list instead of a lint's findings, so the request does not depend on whether the
      // lint has ended.
      actions.findings = std::make_shared<const linter::Diagnostics>();
      answers.push_back(handlers::code_actions(context, actions));
      protocol::DocumentSymbolParams symbols;
      answers.push_back(handlers::document_symbols(context, symbols));
      protocol::HoverParams hover;
      hover.text_document_position = position(4, 0);
      answers.push_back(handlers::hover(context, hover));
      protocol::CompletionParams completion;
      completion.text_document_position = position(1, 7);
      answers.push_back(handlers::completion(context, completion));
      protocol::SignatureHelpParams signature;
      signature.text_document_position = position(4, 2);
      answers.push_back(handlers::signature_help(context, signature));
      protocol::GotoDefinitionParams definition;
      definition.text_document_position = position(4, 0);
      answers.push_back(handlers::definition(context, definition));
    }
    // The streamed message is evaluated only when the check fails, so std::get is not reached for
    // an answer of another kind, where it would throw.
    for (const handlers::Answer &answer : answers) {
      EXPECT_FALSE(std::holds_alternative<handlers::ErrorAnswer>(answer))
          << std::get<handlers::ErrorAnswer>(answer).message;
    }
    // The lint of this text has read the same parse once it ends.
    const auto event = harness.next_lint_event();
    ASSERT_TRUE(event);
    std::vector<incremental::QueryRun> runs;
    {
      // Taken after the lint's event, so the lint's own reads are in the log. Taking it also
      // empties it, which is why the count below is one in every round instead of growing with the
      // revision.
      const std::unique_ptr<incremental::Snapshot> snapshot = gate->take();
      runs = snapshot->take_query_log();
    }
    // Twelve handlers and a lint, and one parse between them: a second would mean that one of them
    // read the text through a database of its own or parsed it apart.
    EXPECT_EQ(parses_in(runs), 1U);
  }
}

// While the files of a package are read for the first open of one of its
// documents, a read on a document open before is answered: the thread
// reads the disk with the gate let go. A read on the document being loaded,
// or on the whole workspace, waits until its package is installed.
TEST_F(OwnerTest, AReadOnAnotherDocumentIsAnsweredWhileAPackageIsRead) {
  // An output stream does not create missing directories, so they are made first. The stream is a
  // temporary that closes at the end of its statement, so the text is on disk before the next
  // step.
  const auto write = [&](const std::string &relative, const std::string &text) {
    const std::filesystem::path file = dir_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  };
  write("one/DESCRIPTION", "Package: one\nVersion: 1.0\n");
  write("one/R/a.R", "a <- function() 1\n");
  write("two/DESCRIPTION", "Package: two\nVersion: 1.0\n");
  write("two/R/b.R", "b <- function() helper()\n");
  // This file is never opened in the test: only the read of its package can bring it into the
  // database.
  write("two/R/c.R", "helper <- function() 2\n");
  const std::string a_path = dir_ / "one/R/a.R";
  const std::string b_path = dir_ / "two/R/b.R";
  const std::string c_path = dir_ / "two/R/c.R";

  auto gate = std::make_shared<handlers::SnapshotGate>();
  // `entered` tells the test that the thread is inside the read, and `release` lets it go on. The
  // hook holds a shared future because a std::function must be copyable, which a plain future is
  // not.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Harness harness({});
  harness.share_gate(gate);
  harness.before_workspace_read([&entered, released](const Path &path) {
    if (path.file_name() == "b.R") {
      entered.set_value();
      released.wait();
    }
  });
  // Let go on every way out of the test, before the harness joins the thread.
  struct Release {
    // Declared after the harness, so it is destroyed before it: the harness joins the thread,
    // which would otherwise still be waiting in the hook.
    std::promise<void> &release;
    ~Release() { release.set_value(); }
  } const releaser{release};
  harness.start();

  // The first document is opened and linted to the end, so it is known to the thread before the
  // second one starts the read that is held.
  ASSERT_FALSE(harness.lint.send(document(uri_of(a_path), a_path, "a <- function() 1\n", 1)));
  ASSERT_TRUE(harness.next_lint_event());
  ASSERT_FALSE(
      harness.lint.send(document(uri_of(b_path), b_path, "b <- function() helper()\n", 1)));
  // From here on the thread is known to be inside the hook, with the second message taken and its
  // package not yet installed.
  ASSERT_EQ(entered.get_future().wait_for(kPatience), std::future_status::ready);

  // Taken while the thread is held in the read of `two`.
  auto on_a = std::async(std::launch::async,
                         [&] { return gate->take_after(2, uri_of(a_path)) != nullptr; });
  ASSERT_EQ(on_a.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(on_a.get());

  // Asks for a snapshot as a read on b.R would, then looks for `path` among the workspace members.
  // False covers a file the database does not know, no members at all, and a known file that is
  // not a member.
  const auto members_hold = [&](const std::string &path) {
    const std::unique_ptr<incremental::Snapshot> snapshot = gate->take_after(2, uri_of(b_path));
    const std::optional<incremental::SourceFile> file = snapshot->source_file_for_path(Path(path));
    const std::vector<incremental::SourceFile> *members = snapshot->workspace_members();
    return file && members != nullptr && std::ranges::find(*members, *file) != members->end();
  };
  auto on_b = std::async(std::launch::async, [&] { return members_hold(c_path); });
  auto on_workspace =
      std::async(std::launch::async, [&] { return gate->take_after(2) != nullptr; });
  // Here a timeout is the pass. Both reads were started together, so the 200 milliseconds spent on
  // the first have been given to the second too, and its own wait can be zero.
  EXPECT_EQ(on_b.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(on_workspace.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  release.set_value();
  // The releaser sets this promise once more on the way out. A second set_value on the same
  // promise would throw, and from a destructor, so a fresh one takes its place. The hook's future
  // still belongs to the first.
  release = std::promise<void>();
  ASSERT_EQ(on_b.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(on_b.get()) << "the package's other file is a member once the read is installed";
  ASSERT_EQ(on_workspace.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(on_workspace.get());
  // The lint of b.R, held up until now, ends as well.
  ASSERT_TRUE(harness.next_lint_event());
}

TEST_F(OwnerTest, TheSameTextAskedForWhileItsLintRunsIsLintedOnce) {
  // A refresh that the main loop turns into a second request for the text
  // being linted, nothing written since: the running lint answers both, so
  // an edit typed next does not wait behind a second one.
  std::mutex mutex;
  // Used in both directions under one mutex: the analysis announces that it has started, and the
  // test announces that it may end.
  std::condition_variable changed;
  int started = 0;
  bool release = false;
  Harness harness([&](incremental::IncrementalDb &, incremental::SourceFile, const Path &,
                      const linter::RuleSet &, const semantic::PackageProvider &) {
    std::unique_lock hold(mutex);
    ++started;
    changed.notify_all();
    // Waiting gives the mutex back, so the test can read `started` and set `release` while the
    // analysis is held here.
    changed.wait(hold, [&] { return release; });
    return linter::Diagnostics{};
  });
  const std::string path = dir_ / "a.R";
  harness.start();
  ASSERT_FALSE(harness.lint.send(document(uri_of(path), path, "x <- 1\n", 1)));
  {
    std::unique_lock hold(mutex);
    // The second request must find the lint running. Sent earlier, it could be merged with the
    // first while both were still waiting, and the test would show nothing.
    ASSERT_TRUE(changed.wait_for(hold, kPatience, [&] { return started == 1; }));
  }
  ASSERT_FALSE(harness.lint.send(document(uri_of(path), path, "x <- 1\n", 1)));
  // The thread has taken the second request once it answers a read sent
  // after it; the lint is released only then.
  std::promise<void> read;
  // The pool has two workers: the held lint keeps one busy, and the other is free to run this
  // read. The read does not look at its snapshot; that it runs at all is the signal.
  ASSERT_FALSE(harness.reads.send(state::ReadRequest{state::ReplyGuard(harness.events_sender, 7, 1),
                                                     [&read](incremental::IncrementalDb *) {
                                                       read.set_value();
                                                       return handlers::Answer(Json(nullptr));
                                                     }}));
  ASSERT_EQ(read.get_future().wait_for(kPatience), std::future_status::ready);
  {
    const std::lock_guard hold(mutex);
    release = true;
  }
  changed.notify_all();
  std::size_t results = 0;
  // Ends after 300 milliseconds without an event. The reply to the read above comes through here
  // too, since only refreshes, progress and stale configurations are skipped, so lint results are
  // counted by their type.
  while (const auto event = harness.next_lint_event(std::chrono::milliseconds(300))) {
    results += std::holds_alternative<state::LintResult>(*event) ? 1 : 0;
  }
  EXPECT_EQ(results, 1U);
  const std::lock_guard hold(mutex);
  // The count of results alone would miss a second analysis that started and was cancelled before
  // it gave one.
  EXPECT_EQ(started, 1);
}

TEST_F(OwnerTest, ABurstOfEditsIsOneAnalysisOfTheNewestText) {
  std::mutex mutex;
  std::vector<std::string> analysed;
  // The analysis runs on a pool thread, so the list it fills is guarded by a mutex. It records the
  // text the database holds at that moment, not the one a message carried.
  Harness harness([&](incremental::IncrementalDb &db, incremental::SourceFile file, const Path &,
                      const linter::RuleSet &, const semantic::PackageProvider &) {
    const std::lock_guard hold(mutex);
    analysed.push_back(text_of(db, file));
    return linter::Diagnostics{};
  });
  const std::string path = dir_ / "a.R";
  constexpr std::uint64_t kEdits = 50;
  for (std::uint64_t revision = 1; revision <= kEdits; ++revision) {
    std::string text = "x <- " + std::to_string(revision) + "\n";
    ASSERT_FALSE(harness.lint.send(document(uri_of(path), path, text, revision)));
  }
  // All fifty messages are in the channel before the thread exists, so it finds them together.
  // Started before the loop, it could lint an early text first, and the number of analyses would
  // depend on timing.
  harness.start();
  auto event = harness.next_lint_event();
  ASSERT_TRUE(event);
  const auto *result = std::get_if<state::LintResult>(&*event);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->revision, kEdits);
  // Nothing else comes: the result was the only analysis.
  EXPECT_FALSE(harness.next_lint_event(std::chrono::milliseconds(200)).has_value());
  const std::lock_guard hold(mutex);
  EXPECT_EQ(analysed, std::vector<std::string>{"x <- 50\n"});
}

// A rename edits other files: it waits for the running lint, and is
// answered once the texts queued behind it are in the database.
TEST_F(OwnerTest, ARenameWaitsForTheTextsQueuedBehindALint) {
  // Set when the lint of a.R's second text begins; `release` ends that lint.
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Harness harness([&](incremental::IncrementalDb &db, incremental::SourceFile file, const Path &,
                      const linter::RuleSet &, const semantic::PackageProvider &) {
    // Only a text with this first line is held, so the lints before it pass at once. The wait has
    // a limit: if the test returns early without the release, the harness can still join its
    // threads.
    if (text_of(db, file).starts_with("# slow\n")) {
      started.set_value();
      (void)released.wait_for(kPatience);
    }
    return linter::Diagnostics{};
  });
  harness.start();
  // The files are written before the roots are sent, because that message is what has them read.
  std::filesystem::create_directories((dir_ / "R").c_str());
  std::ofstream(dir_ / "DESCRIPTION") << "Package: ren\nVersion: 0.1\n";
  const std::string a_path = dir_ / "R/a.R";
  const std::string b_path = dir_ / "R/b.R";
  const std::string a = "helper <- function(v) v\n";
  const std::string b = "run <- function(x) {\n  helper(x)\n}\n";
  std::ofstream(a_path) << a;
  std::ofstream(b_path) << b;
  ASSERT_FALSE(harness.lint.send(state::WorkspaceRoots{{Path(dir_.path())}}));
  ASSERT_FALSE(harness.lint.send(document(uri_of(a_path), a_path, a, 1)));
  ASSERT_FALSE(harness.lint.send(document(uri_of(b_path), b_path, b, 1)));

  // Serves as both the request's id and its sequence, so a late reply to an earlier attempt is not
  // taken for the present one.
  std::uint64_t sequence = 0;
  // The workspace edit of renaming `helper` at the start of `text` of a.R.
  const auto rename = [&](const std::string &text, std::uint64_t revision) -> Json {
    ++sequence;
    EXPECT_FALSE(harness.reads.send(read_request(
        state::ReplyGuard(harness.events_sender, static_cast<std::int64_t>(sequence), sequence),
        handlers::Document{uri_of(a_path), Path(a_path), handlers::DocumentKind::R, revision,
                           buffer_of(text), nullptr},
        &handlers::rename,
        handlers::RenameInput{static_cast<std::uint32_t>(text.find("helper")), "twice"})));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Reads the events directly and drops whatever is not the reply to this request, lint results
    // included. Silence until the deadline and an error reply both come back as strings, which the
    // callers can tell from the object of a real answer.
    for (;;) {
      auto received = harness.events.recv_until(deadline);
      auto *event = std::get_if<ServerEvent>(&received);
      if (event == nullptr) {
        return "no reply";
      }
      if (const auto *reply = std::get_if<state::Reply>(event);
          reply != nullptr && reply->sequence == sequence) {
        const auto *result = std::get_if<Json>(&reply->response.outcome);
        return result != nullptr ? *result : Json("error");
      }
    }
  };
  // Until the package is loaded, the rename stays in a.R.
  Json answer;
  // The package is read in the background, so the rename is asked again until its answer reaches
  // b.R: at most 400 times with 25 milliseconds between, ten seconds of pauses.
  for (int attempt = 0; attempt < 400; ++attempt) {
    answer = rename(a, 1);
    // The object test must come first: the strings for a failed attempt cannot be indexed by a
    // key.
    if (answer.is_object() && answer["changes"].contains(uri_of(b_path))) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(answer["changes"].contains(uri_of(b_path))) << answer.dump();

  // a.R's new text is being linted; b.R's new text waits behind it.
  const std::string a2 = "# slow\n" + a;
  ASSERT_FALSE(harness.lint.send(document(uri_of(a_path), a_path, a2, 2)));
  ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
  ASSERT_FALSE(harness.lint.send(document(uri_of(b_path), b_path, "# one\n# two\n" + b, 2)));
  // The call blocks until its reply arrives, so it gets a thread of its own while this one checks
  // that it waits and then releases the lint. Until it ends, that thread is the one that reads the
  // events.
  std::future<Json> renamed = std::async(std::launch::async, [&] { return rename(a2, 2); });
  // A timeout is expected: the rename must not be answered while the lint still runs.
  EXPECT_EQ(renamed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(renamed.wait_for(kPatience), std::future_status::ready);
  const Json edits = renamed.get()["changes"][uri_of(b_path)];
  ASSERT_TRUE(edits.is_array()) << edits.dump();
  ASSERT_EQ(edits.size(), 1U);
  EXPECT_EQ(edits[0]["range"]["start"], (Json{{"line", 3}, {"character", 2}}));
}

TEST_F(OwnerTest, TheRulesFindingsComeBackWithTheLintedText) {
  // With no analysis function given, the real rules run.
  Harness harness({});
  harness.start();
  const std::string path = dir_ / "a.R";
  const std::string text = "f <- function(x) {\n  x == NA\n}\n";
  // The revision need not start at 1: it is the sender's number, and the result must bring back
  // the same one.
  ASSERT_FALSE(harness.lint.send(document(uri_of(path), path, text, 4)));
  auto event = harness.next_lint_event();
  ASSERT_TRUE(event);
  const auto *result = std::get_if<state::LintResult>(&*event);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->uri, uri_of(path));
  EXPECT_EQ(result->revision, 4U);
  EXPECT_EQ(result->text->text().view(), text);
  std::vector<std::string_view> rules;
  for (const linter::LintDiagnostic &finding : *result->lint_diagnostics) {
    rules.push_back(finding.rule);
  }
  EXPECT_NE(std::ranges::find(rules, "equals-na"), rules.end());
  // The client's list is converted in the job, one entry per finding, in
  // the same order.
  ASSERT_EQ(result->diagnostics->size(), result->lint_diagnostics->size());
  // `rules` was filled from the findings one by one, so the place of a name in it is also the
  // place of the converted entry.
  const auto found = std::ranges::find(rules, "equals-na") - rules.begin();
  const protocol::Diagnostic &converted = (*result->diagnostics)[found];
  EXPECT_EQ(converted.code, protocol::NumberOrString(std::string("equals-na")));
  EXPECT_EQ(converted.source, "orvex");
  // The comparison `x == NA` stands on the second line, behind two spaces; lines and characters
  // count from zero.
  EXPECT_EQ(converted.range.start.line, 1U);
  EXPECT_EQ(converted.range.start.character, 2U);
}

TEST_F(OwnerTest, TheDocumentsConfigurationEntryDecidesTheRules) {
  Harness harness({});
  harness.start();
  const std::string path = dir_ / "a.R";
  const std::string text = "f <- function(x) {\n  x == NA\n}\n";
  state::DocumentConfig config;
  // The same text gives an equals-na finding in the test above, so its absence here shows that the
  // entry was used.
  config.lint.ignore = {"equals-na"};
  const Path directory(dir_.path());
  // Taken while the directory has no configuration file, so the stamps record that absence. This
  // is what makes the file written further down count as a change.
  auto stamps = config::config_file_stamps(directory, {});
  ASSERT_TRUE(stamps);
  const auto entry = std::make_shared<const state::ConfigCacheEntry>(
      state::ConfigCacheEntry{directory, std::move(config), std::move(*stamps), {}, {}});
  // A fatal assertion in here leaves only the lambda, not the test. Stale reports that arrive
  // before the lint's event are collected in the harness while it waits for that event.
  const auto lint_with_entry = [&](std::uint64_t revision) {
    auto request = document(uri_of(path), path, text, revision);
    std::get<std::unique_ptr<DocumentLint>>(request)->config = entry;
    ASSERT_FALSE(harness.lint.send(std::move(request)));
    auto event = harness.next_lint_event();
    ASSERT_TRUE(event);
    const auto *result = std::get_if<state::LintResult>(&*event);
    ASSERT_NE(result, nullptr);
    for (const linter::LintDiagnostic &finding : *result->lint_diagnostics) {
      EXPECT_NE(finding.rule, "equals-na");
    }
  };
  lint_with_entry(1);
  EXPECT_TRUE(harness.stale_configs.empty());

  // A configuration file appears where the entry saw none: the text is
  // still linted with the entry it came with, and the main loop is told
  // the entry is stale.
  dir_.write("orvex.toml", "[lint]\n");
  // The new file ignores no rule, so an equals-na finding here would mean that the thread had
  // taken its settings from the disk instead of from the entry.
  lint_with_entry(2);
  ASSERT_EQ(harness.stale_configs.size(), 1U);
  // Compares pointers: the report must name the very entry that came with the request, not an
  // equal copy.
  EXPECT_EQ(harness.stale_configs.front(), entry);
}

TEST_F(OwnerTest, ADescriptionDocumentIsLintedByTheDescriptionRules) {
  Harness harness({});
  harness.start();
  const std::string path = dir_.write("pkg/DESCRIPTION", "Package: pkg\n");
  auto request = document(uri_of(path), path, "Package: pkg\nVersion: 0.1\n", 1);
  // The helper makes every request an R one, so the kind is set by hand; this is what chooses the
  // rules.
  std::get<std::unique_ptr<DocumentLint>>(request)->kind = state::DocumentKind::Description;
  ASSERT_FALSE(harness.lint.send(std::move(request)));
  auto event = harness.next_lint_event();
  ASSERT_TRUE(event);
  const auto *result = std::get_if<state::LintResult>(&*event);
  ASSERT_NE(result, nullptr);
  ASSERT_FALSE(result->diagnostics->empty());
  const protocol::Diagnostic &first = result->diagnostics->front();
  // The text in the editor has a Version that the file on disk lacks, but other fields are still
  // missing from both.
  EXPECT_EQ(first.code, protocol::NumberOrString(std::string("description-missing-field")));
  EXPECT_EQ(first.source, "orvex");
  EXPECT_EQ(first.range.start.line, 0U);
}

// Steps are applied by direct calls and nothing flushes them, so the requests stay pending and can
// be looked at.
TEST_F(OwnerTest, PendingRequestsKeepTheNewestRevisionWithEveryEditInOrder) {
  struct Step {
    std::uint64_t revision;
    std::string edit;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    std::uint64_t pending_revision;
    std::vector<std::string> pending_edits;
  };
  // In the first case revision 3 waits with edit a. Revision 5 takes its place and puts a before
  // its own b. Revision 4 is then older than what waits, and is dropped together with its edit c.
  const std::vector<Case> cases = {
      {"newer replaces and inherits", {{3, "a"}, {5, "b"}, {4, "c"}}, 5, {"a", "b"}},
      {"older is dropped", {{8, "a"}, {7, "b"}}, 8, {"a"}},
      // A re-lint of the same text with new settings keeps the edits.
      {"same revision keeps the edits", {{2, "a"}, {2, ""}}, 2, {"a"}},
  };
  for (const Case &test_case : cases) {
    auto [jobs_tx, jobs_rx] = runtime::channel<task_pool::PoolJob>();
    // The state without its thread: the test calls the owner's functions itself. Jobs would go
    // into a channel that is not read here, so no job runs.
    OwnerState state(StartArgs{
        {}, jobs_tx, {}, {}, text::PositionEncoding::Utf16, {}, testing::nothing_installed});
    const std::string path = dir_ / "a.R";
    for (const Step &step : test_case.steps) {
      std::vector<TextChange> edits;
      if (!step.edit.empty()) {
        // The text of the change serves as its label; an empty one stands for a request without
        // edits.
        edits.push_back(TextChange{0, 0, step.edit});
      }
      owner::apply_lint_message(
          state, document(uri_of(path), path, "x\n", step.revision, std::move(edits)));
    }
    // However many messages came for the document, one request waits for it.
    ASSERT_EQ(state.documents.pending_lints.size(), 1U) << test_case.name;
    const DocumentLint &pending = *state.documents.pending_lints.begin()->second;
    EXPECT_EQ(pending.revision, test_case.pending_revision) << test_case.name;
    std::vector<std::string> edits;
    for (const TextChange &edit : pending.edits) {
      edits.push_back(edit.text);
    }
    EXPECT_EQ(edits, test_case.pending_edits) << test_case.name;
  }
}

TEST_F(OwnerTest, AnEditDuringAnAnalysisCancelsItAndTheNewestIsAnalysed) {
  std::promise<void> started;
  // Written on a pool thread and read by the test, hence atomic.
  std::atomic<bool> first_cancelled{false};
  Harness harness([&](incremental::IncrementalDb &db, incremental::SourceFile file, const Path &,
                      const linter::RuleSet &, const semantic::PackageProvider &) {
    if (text_of(db, file) == "slow <- 1\n") {
      started.set_value();
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      // The checkpoint is where a cancelled analysis is stopped: it throws once a newer text wants
      // to be written. Without a cancellation the loop ends at its deadline, and the test fails
      // instead of hanging.
      try {
        while (std::chrono::steady_clock::now() < deadline) {
          db.checkpoint();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      } catch (const incremental::Cancelled &) {
        first_cancelled = true;
        // The exception must go on to the caller. Swallowed here, the function would return an
        // empty list, as if the old text had been analysed and had no findings.
        throw;
      }
    }
    return linter::Diagnostics{};
  });
  harness.start();
  const std::string path = dir_ / "a.R";
  ASSERT_FALSE(harness.lint.send(document(uri_of(path), path, "slow <- 1\n", 1)));
  // The edit is sent only once the first analysis is running. Before that, the two requests could
  // become one, and there would be nothing to cancel.
  ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
  ASSERT_FALSE(harness.lint.send(document(uri_of(path), path, "fast <- 2\n", 2)));
  auto event = harness.next_lint_event();
  ASSERT_TRUE(event);
  const auto *result = std::get_if<state::LintResult>(&*event);
  ASSERT_NE(result, nullptr);
  // The first event is already that of the new text: the cancelled analysis sends neither a result
  // nor a failure.
  EXPECT_EQ(result->revision, 2U);
  EXPECT_TRUE(first_cancelled);
}

TEST_F(OwnerTest, AnAnalysisThatThrowsIsReportedAndOtherDocumentsAreStillLinted) {
  Harness harness([&](incremental::IncrementalDb &, incremental::SourceFile, const Path &path,
                      const linter::RuleSet &, const semantic::PackageProvider &) {
    // The path decides which document fails, so the same function serves both.
    if (path.str().ends_with("bad.R")) {
      throw std::runtime_error("the test rule broke");
    }
    return linter::Diagnostics{};
  });
  const std::string bad = dir_ / "bad.R";
  const std::string good = dir_ / "good.R";
  ASSERT_FALSE(harness.lint.send(document(uri_of(bad), bad, "x <- 1\n", 1)));
  ASSERT_FALSE(harness.lint.send(document(uri_of(good), good, "y <- 1\n", 2)));
  harness.start();
  bool failed = false;
  bool linted = false;
  // The order in which the two documents finish is not fixed, so either event may come first; the
  // flags make sure that both kinds came.
  for (int i = 0; i < 2; ++i) {
    auto event = harness.next_lint_event();
    ASSERT_TRUE(event);
    if (const auto *failure = std::get_if<state::LintFailed>(&*event)) {
      EXPECT_EQ(failure->uri, uri_of(bad));
      // The message is the exception's own text, passed on unchanged.
      EXPECT_EQ(failure->message, "the test rule broke");
      failed = true;
    } else {
      const auto *result = std::get_if<state::LintResult>(&*event);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->uri, uri_of(good));
      linted = true;
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(linted);
}

TEST_F(OwnerTest, AQueuedReadJobHoldsNoSnapshotSoWritesGoOn) {
  // With the manual pool each job lands in `queued_jobs` and runs when the test calls it, on the
  // test's own thread.
  Harness harness({}, /*manual_pool=*/true);
  harness.start();
  ASSERT_FALSE(harness.reads.send(state::ReadRequest{
      state::ReplyGuard(harness.events_sender, 7, 1),
      [](incremental::IncrementalDb * /*snapshot*/) -> handlers::Answer { return Json(); }}));
  // The job is queued and not run.
  auto queued = harness.queued_jobs.recv();
  ASSERT_TRUE(queued);
  // Registering a text is a write: it must not wait for the queued job. The
  // lint job of the text queues behind it, and finds the parse errors.
  const std::string path = dir_ / "a.R";
  ASSERT_FALSE(harness.lint.send(document(uri_of(path), path, "x <- (\n", 1)));
  // Has a deadline because a write stuck behind the queued read would never lead to a lint job;
  // the test then fails instead of waiting for ever.
  auto lint_job = harness.queued_jobs.recv_until(std::chrono::steady_clock::now() + kPatience);
  ASSERT_TRUE(std::holds_alternative<task_pool::PoolJob>(lint_job));
  std::get<task_pool::PoolJob>(lint_job)();
  auto event = harness.next_lint_event();
  ASSERT_TRUE(event);
  const auto *result = std::get_if<state::LintResult>(&*event);
  ASSERT_NE(result, nullptr);
  // The bracket that is never closed gives one finding, so the lint job did read the text
  // registered while the read was waiting.
  ASSERT_EQ(result->lint_diagnostics->size(), 1U);
  EXPECT_EQ(result->lint_diagnostics->front().rule, "syntax-error");
  // Run now, the read job answers null through its guard.
  (*queued)();
  event = harness.next_lint_event();
  ASSERT_TRUE(event);
  const auto *reply = std::get_if<state::Reply>(&*event);
  ASSERT_NE(reply, nullptr);
  // The id given to the guard when the request was made; the function itself never sees it.
  EXPECT_EQ(reply->response.id, std::optional<transport::RequestId>(7));
  const auto *result_value = std::get_if<transport::Json>(&reply->response.outcome);
  ASSERT_NE(result_value, nullptr);
  EXPECT_TRUE(result_value->is_null());
}

// Read requests among edits of the same document: each is answered once,
// from its snapshot or with "content modified" when a write cancelled it.
TEST_F(OwnerTest, ReadRequestsAmongEditsAreAnsweredOnceEach) {
  Harness harness({});
  harness.start();
  const std::string path = dir_ / "a.R";
  const std::string uri = uri_of(path);
  constexpr int kRequests = 60;
  // Every round writes a new text, so any read still running from an earlier round can be
  // cancelled by it. The round's number serves as revision, request id and sequence.
  for (int n = 1; n <= kRequests; ++n) {
    const std::string text = "y<-median(1:" + std::to_string(n) + ")\nmean(y, )\n";
    text::SharedTextBuffer buffer = buffer_of(text);
    ASSERT_FALSE(harness.lint.send(document(uri, path, text, static_cast<std::uint64_t>(n))));
    state::ReplyGuard reply(harness.events_sender, n, static_cast<std::uint64_t>(n));
    handlers::Document read{uri,
                            Path(path),
                            handlers::DocumentKind::R,
                            static_cast<std::uint64_t>(n),
                            std::move(buffer),
                            nullptr};
    // The three handlers take turns, so each gets 20 of the 60 requests.
    switch (n % 3) {
    case 0: {
      protocol::HoverParams hover;
      // Character 5 of the first line lies within the name `median`.
      hover.text_document_position.position = {0, 5};
      ASSERT_FALSE(harness.reads.send(
          read_request(std::move(reply), std::move(read), &handlers::hover, std::move(hover))));
      break;
    }
    case 1: {
      protocol::SignatureHelpParams signature;
      // Just before the closing bracket of `mean(y, )`, where the second argument would go.
      signature.text_document_position.position = {1, 8};
      ASSERT_FALSE(harness.reads.send(read_request(
          std::move(reply), std::move(read), &handlers::signature_help, std::move(signature))));
      break;
    }
    default:
      ASSERT_FALSE(harness.reads.send(read_request(
          std::move(reply), std::move(read), &handlers::formatting, handlers::FormattingInput{})));
      break;
    }
  }
  // Replies per sequence. The loop below ends when all 60 have been seen once, so a second reply
  // that arrives before then shows as a count of two.
  std::map<std::uint64_t, int> replies;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (replies.size() < kRequests) {
    // One deadline for all the replies together, not one for each. Lint results share the channel
    // and are passed over.
    auto received = harness.events.recv_until(deadline);
    auto *event = std::get_if<ServerEvent>(&received);
    ASSERT_NE(event, nullptr) << replies.size() << " replies";
    if (const auto *reply = std::get_if<state::Reply>(event)) {
      ++replies[reply->sequence];
      if (const auto *error = std::get_if<transport::ResponseError>(&reply->response.outcome)) {
        EXPECT_EQ(error->code, transport::kContentModified) << error->message;
      }
    }
  }
  for (const auto &[sequence, count] : replies) {
    EXPECT_EQ(count, 1) << sequence;
  }
}

TEST_F(OwnerTest, AClosedDocumentGoesBackToDiskOrLeavesTheMembers) {
  struct Case {
    const char *name;
    const char *file;
    bool on_disk;
  };
  // Both files belong in the package's R directory, but only the first is written to disk below.
  const Case cases[] = {
      {"a saved file takes its text on disk", "R/saved.R", true},
      {"a file never saved leaves the workspace", "R/unsaved.R", false},
  };
  dir_.write("pkg/DESCRIPTION", "Package: p\nVersion: 1.0\n");
  dir_.write("pkg/R/saved.R", "disk <- 1\n");
  for (const Case &test_case : cases) {
    auto [jobs_tx, jobs_rx] = runtime::channel<task_pool::PoolJob>();
    OwnerState state(StartArgs{
        {}, jobs_tx, {}, {}, text::PositionEncoding::Utf16, {}, testing::nothing_installed});
    const std::string path = dir_ / (std::string("pkg/") + test_case.file);
    // Applying the message only makes the request wait; the flush puts the text into the database.
    // Looked up between the two calls, the file might not be there yet.
    owner::apply_lint_message(state, document(uri_of(path), path, "editor <- 2\n", 1));
    owner::flush_pending_lints(state);
    const auto file = state.db.source_file_for_path(Path(path));
    ASSERT_TRUE(file) << test_case.name;
    EXPECT_EQ(text_of(state.db, *file), "editor <- 2\n") << test_case.name;
    ASSERT_NE(state.db.workspace_members(), nullptr) << test_case.name;
    // The binary search relies on the members being sorted. The second file counts as a member
    // while it is open, although the disk does not have it.
    EXPECT_TRUE(std::ranges::binary_search(*state.db.workspace_members(), *file)) << test_case.name;

    owner::apply_lint_message(state, state::Closed{Path(path), uri_of(path)});
    // Uses the handle found before the close, since the question is whether that same file is
    // still a member.
    const bool member = std::ranges::binary_search(*state.db.workspace_members(), *file);
    EXPECT_EQ(member, test_case.on_disk) << test_case.name;
    // For the file never saved there is no text on disk to go back to, so only its membership is
    // checked.
    if (test_case.on_disk) {
      EXPECT_EQ(text_of(state.db, *file), "disk <- 1\n") << test_case.name;
    }
  }
}

TEST_F(OwnerTest, TheCachedIndexIsLoadedAgainOnlyWhenItsRootOrStampChanged) {
  auto [jobs_tx, jobs_rx] = runtime::channel<task_pool::PoolJob>();
  OwnerState state(StartArgs{
      {}, jobs_tx, {}, {}, text::PositionEncoding::Utf16, {}, testing::nothing_installed});
  const testing::TempDir other;
  struct Step {
    const char *name;
    std::optional<Path> root;
    // Whether the call must write to the database, which shows as a new revision.
    bool writes;
    bool rewrite_index = false;
  };
  // The steps share one state and depend on their order. The last writes nothing because the one
  // before it has already installed the empty index, and the second because the first has loaded
  // the same root.
  const Step steps[] = {
      {"the first call loads", Path(cache_.path()), true},
      {"the same root and stamp", Path(cache_.path()), false},
      {"the index was written since", Path(cache_.path()), true, true},
      {"another root", Path(other.path()), true},
      {"no root after a root installs an empty index", std::nullopt, true},
      {"no root again", std::nullopt, false},
  };
  for (const Step &step : steps) {
    if (step.rewrite_index) {
      // Writing the index's meta file is enough to change the stamp of the root; the directory
      // above it may not exist yet.
      const Path meta = rindex::index_meta_path(Path(cache_.path()));
      std::filesystem::create_directories(meta.parent()->fs());
      std::ofstream(meta.fs()) << "{}";
    }
    const auto before = state.db.revision();
    owner::install_cached_index(state, step.root);
    EXPECT_EQ(state.db.revision() != before, step.writes) << step.name;
    // Holds after every step, the ones without a root included: no root means an index with
    // nothing in it, not a missing one.
    EXPECT_TRUE(state.db.library_data().has_value()) << step.name;
  }
}

// The process's working directory for one scope.
class WorkingDirectory {
public:
  // The old directory is saved by the member initializer, before the body changes it. The setting
  // belongs to the whole process, so it holds for every thread while the object lives.
  explicit WorkingDirectory(const std::string &path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  WorkingDirectory(const WorkingDirectory &) = delete;
  WorkingDirectory &operator=(const WorkingDirectory &) = delete;
  // A local of the test is destroyed before the fixture, so the process has left the temporary
  // directory by the time that is removed.
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }

private:
  std::filesystem::path saved_;
};

TEST_F(OwnerTest, ADocumentOutsideEveryPackageLoadsNothingBesideIt) {
  // A package in the working directory, where an untitled document's
  // placeholder path would point, and a loose file beside another one.
  dir_.write("pkg/DESCRIPTION", "Package: p\nVersion: 1.0\n");
  dir_.write("pkg/R/member.R", "m <- 1\n");
  dir_.write("loose/a.R", "a <- 1\n");
  dir_.write("loose/b.R", "b <- 1\n");
  const WorkingDirectory inside(dir_ / "pkg");
  struct Case {
    const char *name;
    std::string uri;
    std::string path;
  };
  // The untitled document has a relative path. Resolved against the working directory, it would be
  // pkg/untitled.R and would pull in the package there.
  const Case cases[] = {
      {"untitled", "untitled:Untitled-1", "untitled.R"},
      {"loose file", uri_of(dir_ / "loose/a.R"), dir_ / "loose/a.R"},
  };
  for (const Case &test_case : cases) {
    auto [jobs_tx, jobs_rx] = runtime::channel<task_pool::PoolJob>();
    OwnerState state(StartArgs{
        {}, jobs_tx, {}, {}, text::PositionEncoding::Utf16, {}, testing::nothing_installed});
    owner::apply_lint_message(state, document(test_case.uri, test_case.path, "y <- 1\n", 1));
    owner::flush_pending_lints(state);
    // The document is under analysis, and nothing else was read.
    ASSERT_TRUE(state.documents.current_analysis) << test_case.name;
    // No member list at all, which is different from an empty one: no workspace was set up for
    // this document.
    EXPECT_EQ(state.db.workspace_members(), nullptr) << test_case.name;
    EXPECT_FALSE(state.db.description_file_for_root(Path(dir_ / "pkg"))) << test_case.name;
    EXPECT_FALSE(state.db.source_file_for_path(Path(dir_ / "pkg/R/member.R"))) << test_case.name;
    // The placeholder must not have been turned into a file of the package either.
    EXPECT_FALSE(state.db.source_file_for_path(Path(dir_ / "pkg/untitled.R"))) << test_case.name;
    EXPECT_FALSE(state.db.source_file_for_path(Path(dir_ / "loose/b.R"))) << test_case.name;
  }
}

TEST_F(OwnerTest, AWorkspaceRootBringsItsFilesAndADocumentUnderItJoinsThem) {
  dir_.write("project/a.R", "a <- 1\n");
  dir_.write("project/sub/b.R", "b <- 1\n");
  dir_.write("elsewhere/c.R", "c <- 1\n");
  auto [jobs_tx, jobs_rx] = runtime::channel<task_pool::PoolJob>();
  OwnerState state(StartArgs{
      {}, jobs_tx, {}, {}, text::PositionEncoding::Utf16, {}, testing::nothing_installed});
  auto [chunks_tx, chunks_rx] = runtime::channel<owner::RootChunk>();
  // Must be set before the roots are sent, because the read that message starts delivers its
  // chunks to this channel. The test receives them and hands them on, in place of the thread.
  state.roots.root_chunks_tx = chunks_tx;
  owner::apply_lint_message(state, state::WorkspaceRoots{{Path(dir_ / "project")}});
  // The root's files are read off the thread and arrive in chunks.
  for (;;) {
    auto chunk = chunks_rx.recv_until(std::chrono::steady_clock::now() + kPatience);
    ASSERT_TRUE(std::holds_alternative<owner::RootChunk>(chunk));
    // Read before the chunk is moved into the call below, after which its fields can no longer be
    // relied on.
    const bool last = std::get<owner::RootChunk>(chunk).last;
    owner::take_root_chunk(state, std::move(std::get<owner::RootChunk>(chunk)));
    if (last) {
      break;
    }
  }
  const auto a = state.db.source_file_for_path(Path(dir_ / "project/a.R"));
  const auto b = state.db.source_file_for_path(Path(dir_ / "project/sub/b.R"));
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(state.db.source_file_for_path(Path(dir_ / "elsewhere/c.R")));
  ASSERT_NE(state.db.workspace_members(), nullptr);
  // Equality with exactly these two, in sorted order, shows that the subdirectory was searched and
  // that no file is listed twice.
  EXPECT_EQ(*state.db.workspace_members(), (std::vector<incremental::SourceFile>{*a, *b}));

  // A new file under the root is a workspace file; closed unsaved, it goes.
  const std::string fresh = dir_ / "project/fresh.R";
  owner::apply_lint_message(state, document(uri_of(fresh), fresh, "f <- 1\n", 1));
  owner::flush_pending_lints(state);
  const auto file = state.db.source_file_for_path(Path(fresh));
  ASSERT_TRUE(file);
  EXPECT_TRUE(std::ranges::binary_search(*state.db.workspace_members(), *file));
  owner::apply_lint_message(state, state::Closed{Path(fresh), uri_of(fresh)});
  EXPECT_FALSE(std::ranges::binary_search(*state.db.workspace_members(), *file));
  // Closing one document must leave the other members alone.
  EXPECT_TRUE(std::ranges::binary_search(*state.db.workspace_members(), *a));
}

// A NAMESPACE changed on disk is read once for its package, and every file
// of the package sees the new imports.
TEST_F(OwnerTest, ANamespaceEditReachesTheImportsOfEveryFileOfItsPackage) {
  dir_.write("pkg/DESCRIPTION", "Package: p\nVersion: 1.0\n");
  dir_.write("pkg/NAMESPACE", "import(cli)\n");
  const std::vector<std::string> names = {"a.R", "b.R", "c.R"};
  for (const std::string &name : names) {
    dir_.write("pkg/R/" + name, name.substr(0, 1) + " <- function() 1\n");
  }
  auto [jobs_tx, jobs_rx] = runtime::channel<task_pool::PoolJob>();
  OwnerState state(StartArgs{
      {}, jobs_tx, {}, {}, text::PositionEncoding::Utf16, {}, testing::nothing_installed});
  auto [chunks_tx, chunks_rx] = runtime::channel<owner::RootChunk>();
  state.roots.root_chunks_tx = chunks_tx;
  owner::apply_lint_message(state, state::WorkspaceRoots{{Path(dir_ / "pkg")}});
  // Installs every chunk of the root before anything is asked of the database; the last one is
  // marked.
  for (;;) {
    auto chunk = chunks_rx.recv_until(std::chrono::steady_clock::now() + kPatience);
    ASSERT_TRUE(std::holds_alternative<owner::RootChunk>(chunk));
    const bool last = std::get<owner::RootChunk>(chunk).last;
    owner::take_root_chunk(state, std::move(std::get<owner::RootChunk>(chunk)));
    if (last) {
      break;
    }
  }
  std::vector<incremental::SourceFile> files;
  for (const std::string &name : names) {
    const auto file = state.db.source_file_for_path(Path(dir_ / ("pkg/R/" + name)));
    ASSERT_TRUE(file) << name;
    files.push_back(*file);
    // Besides checking the start, this has the imports of all three files computed before the
    // edit, so the later answers must replace results the database already holds.
    EXPECT_EQ(project_graph::package_imports(state.db, *file).packages,
              std::vector<std::string>{"cli"})
        << name;
  }

  dir_.write("pkg/NAMESPACE", "import(cli)\nimport(glue)\n");
  // Switched on only now, so the log holds the runs that the edit causes and not those of the
  // first reads.
  state.db.set_query_log_enabled(true);
  // The change on disk reaches the database through this message, which names the file and says
  // that it is a package's NAMESPACE.
  owner::apply_lint_message(
      state,
      state::WatchedFilesChanged{
          {}, {}, {}, {{Path(dir_ / "pkg/NAMESPACE"), state::SpecialFileKind::PackageNamespace}}});
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(project_graph::package_imports(state.db, files[i]).packages,
              (std::vector<std::string>{"cli", "glue"}))
        << names[i];
  }
  std::size_t namespace_reads = 0;
  for (const incremental::QueryRun &run : state.db.take_query_log()) {
    // The comparison gives one for a run of this query and zero for any other.
    namespace_reads += static_cast<std::size_t>(
        run.query == project_graph::query_id(project_graph::QueryKind::package_root_imports));
  }
  // Three files asked for their imports, but the query belongs to the package's root, so one run
  // serves them all.
  EXPECT_EQ(namespace_reads, 1U);
}

TEST(LintResultAcceptanceTest, KeepsAResultOnlyForTheOpenDocumentsCurrentRevision) {
  struct Case {
    const char *name;
    std::string uri;
    std::uint64_t revision;
    bool kept;
  };
  // Only the first case matches the open document in both URI and revision; each of the others
  // differs in one of them.
  const Case cases[] = {
      {"current revision", "file:///a.R", 3, true},
      {"earlier revision", "file:///a.R", 2, false},
      {"closed document", "file:///gone.R", 3, false},
  };
  for (const Case &test_case : cases) {
    state::ServerState server;
    // The document is open at revision 3. The 9 is the same here and in every result below, so it
    // cannot be what decides.
    server.documents.emplace("file:///a.R",
                             state::OpenDocument{buffer_of("x\n"),
                                                 std::make_shared<state::DocumentOutline>(), 9,
                                                 state::DocumentKind::R, 3});
    state::handle_server_event(
        server, state::LintResult{test_case.uri, test_case.revision, 9,
                                  std::make_shared<const std::vector<protocol::Diagnostic>>(),
                                  std::make_shared<const linter::Diagnostics>(), buffer_of("x\n")});
    EXPECT_EQ(server.lint_results.contains(test_case.uri), test_case.kept) << test_case.name;
  }
}

} // namespace
} // namespace orvex::lsp
