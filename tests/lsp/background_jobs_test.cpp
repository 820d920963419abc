// The database owner's background jobs with a fake harvest and a fake HTTP
// client: which packages an index job is given, its progress and what it
// sends back, the retry of packages that failed, the remote export job
// with its progress, back-off and merge, and the workspace's limits on
// where the server writes and what the attach probe loads.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/lsp/owner/owner.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/rindex/index_meta.hpp"
#include "src/rindex/package_index.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::lsp {
namespace {

using owner::HarvestReport;
using owner::HarvestRequest;
using owner::IndexInstall;
using owner::OwnerState;
using owner::SidecarInstall;
using state::ServerEvent;
using Names = std::vector<std::string>;

constexpr auto kPatience = std::chrono::seconds(20);
// The names a job asks for ahead of those the document loads. Job lists are compared in order, so
// this order matters, and its seven names enter the counts in the progress messages: one
// `library(dplyr)` makes 8 packages.
const Names kDefaults = {"base", "utils", "stats", "methods", "datasets", "grDevices", "graphics"};

// `a` is taken by value, so a shared constant such as kDefaults can be extended without changing
// it.
Names concat(Names a, const Names &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Puts `name` into the package index cached under `root`, as a harvest would.
void write_indexed(const Path &root, const std::string &name, const Names &attaches = {}) {
  rindex::PackageIndex index;
  index.package = SharedText(name);
  index.version = SharedText("1.0");
  index.lib_path = "/nowhere";
  for (const std::string &attached : attaches) {
    index.attaches.emplace_back(attached);
  }
  // The cache takes two writes, the package's own file and its entry in the index meta, both with
  // the same name and version. An ASSERT that fails here leaves only this helper; the calling test
  // goes on, marked as failed.
  ASSERT_TRUE(rindex::write_package_index(root, index).has_value());
  const std::vector<std::pair<std::string, std::string>> entry = {{name, "1.0"}};
  ASSERT_TRUE(rindex::update_index_meta(root, entry).has_value());
}

// Answers from a table of URLs; at each request it notes the progress
// reports posted so far, to show they come before the fetch.
class FakeFetcher final : public rindex::HttpFetcher {
public:
  // A job gets its own FakeFetcher from the factory in SetUp, so the answers and the log live in
  // this block, which the fixture holds too and can read after the fetcher is gone. The mutex is
  // there because requests arrive on a pool thread.
  struct Shared {
    std::mutex mutex;
    // The transparent comparator lets find() take the string_view of the URL without building a
    // string.
    std::map<std::string, std::string, std::less<>> answers;
    std::vector<std::string> calls;
    // Left empty by tests that do not follow progress, hence the check before the call, as calling
    // an empty std::function throws. It runs with the mutex above held, so it must not lock that
    // mutex again.
    std::function<std::size_t()> reports_so_far;
    // When the callback is set, entry i is the number of reports already posted when request i of
    // `calls` arrived.
    std::vector<std::size_t> reports_at_call;
  };
  explicit FakeFetcher(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  rindex::FetchResult http_get_conditional(std::string_view url,
                                           std::optional<std::string_view>) override {
    const std::lock_guard hold(shared_->mutex);
    // Logged before the lookup, so requests that fail are in the list too.
    shared_->calls.emplace_back(url);
    if (shared_->reports_so_far) {
      shared_->reports_at_call.push_back(shared_->reports_so_far());
    }
    const auto found = shared_->answers.find(url);
    if (found == shared_->answers.end()) {
      // A URL missing from the table is a failed fetch, the error side of the result, and not a
      // response with a status. Tests make a package fail by leaving its URL out.
      return std::unexpected(std::string("HTTP 404"));
    }
    return rindex::FetchResponse{200, std::nullopt, found->second};
  }

private:
  std::shared_ptr<Shared> shared_;
};

class BackgroundJobsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("ORVEX_CACHE_DIR", cache_.path().c_str(), 1);
    ::unsetenv("ORVEX_ATTACH_PROBE");
    // The owner gets the sending ends and the fixture keeps the receiving ones, so a test plays
    // the part of the owner's event loop: it reads what was posted and decides when an install is
    // applied.
    auto [events_tx, events_rx] = runtime::channel<ServerEvent>();
    auto [jobs_tx, jobs_rx] = runtime::channel<task_pool::PoolJob>();
    auto [index_tx, index_rx] = runtime::channel<IndexInstall>();
    auto [sidecar_tx, sidecar_rx] = runtime::channel<SidecarInstall>();
    events_ = std::move(events_rx);
    lint_jobs_ = std::move(jobs_rx);
    installs_ = std::move(index_rx);
    sidecars_ = std::move(sidecar_rx);
    state_ = std::make_unique<OwnerState>(
        owner::StartArgs{std::move(events_tx),
                         std::move(jobs_tx),
                         {},
                         {},
                         text::PositionEncoding::Utf16,
                         {},
                         [this](const HarvestRequest &request) {
                           {
                             // The lock covers just the log entry. The harvest itself runs
                             // unlocked, so a slow one does not block harvests(). `harvest_` is
                             // looked up at the time of the call, which is why a test can replace
                             // it after SetUp, but it has to do so before it spawns a job, as
                             // nothing guards it.
                             const std::lock_guard hold(mutex_);
                             harvests_.push_back(request);
                           }
                           return harvest_(request);
                         },
                         [fetcher = fetcher_] { return std::make_unique<FakeFetcher>(fetcher); }});
    // The jobs' results go to channels of the test, so nothing reaches the database until the test
    // passes them to install_index or install_sidecar.
    state_->index_jobs.index_install_tx = std::move(index_tx);
    state_->export_jobs.sidecar_install_tx = std::move(sidecar_tx);
    // Unless a test says otherwise no package is installed anywhere.
    harvest_ = [](const HarvestRequest &request) {
      HarvestReport report;
      for (const SharedText &name : request.packages) {
        report.outcomes.emplace_back(rindex::NotInstalled{name});
      }
      return report;
    };
  }
  void TearDown() override {
    // The state goes first, while the environment variable and the members its callbacks use are
    // still in place.
    state_.reset();
    ::unsetenv("ORVEX_CACHE_DIR");
  }

  Path cache() const { return Path(cache_.path()); }

  // Waits for both job pools to run dry.
  void drain() {
    // A joined pool takes no more work. A test that needs another job after this has to assign a
    // new TaskPool first.
    state_->index_jobs.index_pool.join();
    state_->export_jobs.fetch_pool.join();
  }

  // Returns a copy made under the lock, so the caller can look through it while a job may still
  // add to the log.
  std::vector<HarvestRequest> harvests() {
    const std::lock_guard hold(mutex_);
    return harvests_;
  }

  void spawn(std::string_view text, const Names &extra = {}) {
    // The cached index is loaded before the job is started, so the database already holds what the
    // cache has when the job's packages are worked out.
    owner::install_cached_index(*state_, cache());
    owner::spawn_index_job(*state_, Path(dir_.path()), cache(), config::IndexConfig{}, text, extra,
                           {});
  }

  // Every progress event posted so far, in order, with the others kept
  // apart.
  std::vector<state::Progress> progress() {
    // Empties the event channel without waiting and stops when try_recv has no event to give. Each
    // event is handed out once, so a second call returns just what was posted since the first, and
    // steps still being produced by a running job may be missed.
    std::vector<state::Progress> out;
    for (;;) {
      auto next = events_.try_recv();
      auto *event = std::get_if<ServerEvent>(&next);
      if (event == nullptr) {
        return out;
      }
      if (auto *step = std::get_if<state::Progress>(event)) {
        out.push_back(std::move(*step));
      } else {
        // Kept and not dropped, because refreshes() and warnings() look for their events here.
        others_.push_back(std::move(*event));
      }
    }
  }

  std::size_t refreshes() {
    (void)progress();
    // The call above moves pending events into `others_` and throws away any progress steps among
    // them, so a test that needs those steps must call progress() first. The count covers all
    // events since SetUp, which is why tests compare it with an earlier value.
    return static_cast<std::size_t>(std::ranges::count_if(others_, [](const ServerEvent &event) {
      return std::holds_alternative<state::DiagnosticRefresh>(event);
    }));
  }

  std::optional<IndexInstall> take_install() {
    // Does not wait: nullopt means nothing is queued at this moment, so it proves that a job sent
    // nothing only after drain().
    auto next = installs_.try_recv();
    auto *install = std::get_if<IndexInstall>(&next);
    return install ? std::optional(std::move(*install)) : std::nullopt;
  }

  testing::TempDir cache_;
  testing::TempDir dir_;
  std::shared_ptr<FakeFetcher::Shared> fetcher_ = std::make_shared<FakeFetcher::Shared>();
  // Stands in for the real harvest and runs on the index pool's thread.
  std::function<HarvestReport(const HarvestRequest &)> harvest_;
  std::mutex mutex_;
  std::vector<HarvestRequest> harvests_;
  runtime::Receiver<ServerEvent> events_;
  runtime::Receiver<task_pool::PoolJob> lint_jobs_;
  runtime::Receiver<IndexInstall> installs_;
  runtime::Receiver<SidecarInstall> sidecars_;
  std::vector<ServerEvent> others_;
  // Declared last and therefore destroyed first, while the mutex, the log and the harvest function
  // that its callbacks reach through `this` still exist.
  std::unique_ptr<OwnerState> state_;
};

Names names_of(const std::vector<SharedText> &packages) {
  Names out;
  for (const SharedText &name : packages) {
    out.emplace_back(name.view());
  }
  return out;
}

std::optional<std::string> begin_message(const state::Progress &step) {
  // std::get throws when the step is of another kind, so a begin that is out of place fails the
  // test and is not read as a missing message.
  return std::get<protocol::WorkDoneProgressBegin>(step.value).message;
}

std::optional<std::string> end_message(const state::Progress &step) {
  return std::get<protocol::WorkDoneProgressEnd>(step.value).message;
}

TEST_F(BackgroundJobsTest, TheJobListHoldsWhatTheDocumentNeedsAndTheIndexLacks) {
  const Names tidyverse_core = {"dplyr", "forcats", "ggplot2", "lubridate", "purrr",
                                "readr", "stringr", "tibble",  "tidyr"};
  struct Case {
    const char *name;
    std::string text;
    // Further package names handed to the job apart from the document's text, where the
    // dependencies of the project go.
    Names extra;
    Names indexed;
    Names expected;
    const char *begin;
  };
  // The expected lists fix order, duplicates and filtering. In the fourth case `zoo` is both
  // loaded and a dependency: it appears once, at its place as a loaded name, and 7 + 4 gives 11.
  // For tidyverse the sum is 7 + 9 + 1 = 17. In the last case all the defaults are indexed, and
  // `../up`, `a b` and the one-letter `x` are not valid R package names, which leaves `ok` and the
  // singular message.
  const Case cases[] = {
      {"dplyr on an empty index",
       "library(dplyr)\n",
       {},
       {},
       concat(kDefaults, {"dplyr"}),
       "8 packages"},
      {"what the index holds is left out",
       "library(dplyr)\n",
       {},
       {"base", "stats", "graphics"},
       {"utils", "methods", "datasets", "grDevices", "dplyr"},
       "5 packages"},
      {"tidyverse attaches its core when the index does not say",
       "library(tidyverse)\n",
       {},
       {},
       concat(concat(kDefaults, tidyverse_core), {"tidyverse"}),
       "17 packages"},
      {"the dependencies follow the loaded names",
       "requireNamespace('zoo')\n",
       {"xts", "zoo", "ab", "cd"},
       {},
       concat(kDefaults, {"zoo", "xts", "ab", "cd"}),
       "11 packages"},
      {"twelve",
       "",
       {"p1", "p2", "p3", "p4", "p5"},
       {},
       concat(kDefaults, {"p1", "p2", "p3", "p4", "p5"}),
       "12 packages"},
      {"only valid package names", "", {"../up", "ok", "a b", "x"}, kDefaults, {"ok"}, "1 package"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    // Each case needs a new state, since names already given to a job are not given out again. The
    // cache is wiped between TearDown and SetUp so that no index of the previous case counts as
    // present.
    TearDown();
    std::filesystem::remove_all(cache_.path());
    std::filesystem::create_directories(cache_.path());
    harvests_.clear();
    others_.clear();
    SetUp();
    // Written before spawn(), which loads the cached index first; packages added later would not
    // be left out of the job.
    for (const std::string &name : test.indexed) {
      write_indexed(cache(), name);
    }
    spawn(test.text, test.extra);
    drain();
    const std::vector<HarvestRequest> asked = harvests();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(names_of(asked[0].packages), test.expected);
    // The packages to retry go to the thread, which ends the progress once
    // it has them.
    std::vector<state::Progress> steps = progress();
    ASSERT_EQ(steps.size(), 1U);
    std::optional<IndexInstall> install = take_install();
    ASSERT_TRUE(install);
    owner::install_index(*state_, std::move(*install));
    // Adds the end step, which is posted during install_index. Before the install the begin was
    // the only step.
    for (state::Progress &step : progress()) {
      steps.push_back(std::move(step));
    }
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_EQ(std::get<protocol::WorkDoneProgressBegin>(steps[0].value).title,
              "Indexing R packages");
    EXPECT_EQ(begin_message(steps[0]), test.begin);
    // The default harvest finds no package installed, so the count is 0 whatever the job asked
    // for.
    EXPECT_EQ(end_message(steps[1]), "Indexed 0 packages");
    // The token is what lets a client match the end to its begin.
    EXPECT_EQ(steps[0].token, steps[1].token);
  }
}

TEST_F(BackgroundJobsTest, AnAttachListInTheIndexWidensTheJob) {
  write_indexed(cache(), "meta", {"aa", "bb"});
  spawn("library(meta)\n");
  drain();
  ASSERT_EQ(harvests().size(), 1U);
  // `meta` is in the index and is not asked for again, but the packages it attaches are missing
  // there and join the job after the defaults.
  EXPECT_EQ(names_of(harvests()[0].packages), concat(kDefaults, {"aa", "bb"}));
}

TEST_F(BackgroundJobsTest, StartingAJobReadsNoExportSummaryOnTheThread) {
  // The thread starts the job holding the gate: the summaries it needs are
  // files of the cache, read by the job. The one index worker is held until
  // the thread has returned, so what it read is seen before the job runs.
  write_indexed(cache(), "meta", {"aa", "bb"});
  // If an ASSERT below ends the test early, destroying the promise also makes the future ready, so
  // the held worker is still let go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Takes up the pool's one worker, so the index job queued by spawn() cannot run before the
  // checks are done. The assertion makes sure the blocking job was accepted.
  ASSERT_FALSE(state_->index_jobs.index_pool.sender().send(
      task_pool::PoolJob([released] { released.wait(); })));
  spawn("library(meta)\n");
  const std::optional<incremental::LibraryData> index = state_->db.library_data();
  ASSERT_TRUE(index && *index);
  // Without this, an empty index would pass the loop below without a single check.
  ASSERT_FALSE((*index)->packages.empty());
  for (const auto &[name, package] : (*index)->packages) {
    // A null pointer here shows that the package is listed in the index but its export summary has
    // not been read.
    EXPECT_EQ(package.exports.get(), nullptr) << name;
  }
  // Must come before drain(): joining the pool would otherwise wait forever for the held worker.
  release.set_value();
  drain();
  ASSERT_EQ(harvests().size(), 1U);
  EXPECT_EQ(names_of(harvests()[0].packages), concat(kDefaults, {"aa", "bb"}));
}

TEST_F(BackgroundJobsTest, NamesHandedToAJobAreNotHandedToAnother) {
  spawn("library(dplyr)\n");
  spawn("library(dplyr)\n");
  drain();
  // After drain() both spawns are settled, and the second one, left with no names of its own,
  // never called the harvest.
  EXPECT_EQ(harvests().size(), 1U);
  // Nothing was installed and no library changed: still no second job.
  if (auto install = take_install()) {
    owner::install_index(*state_, std::move(*install));
  }
  spawn("library(dplyr)\nlibrary(tidyr)\n");
  ASSERT_EQ(harvests().size(), 1U);
}

TEST_F(BackgroundJobsTest, WhatAJobIndexedIsInstalledAndRefreshesTheDiagnostics) {
  harvest_ = [](const HarvestRequest &request) {
    HarvestReport report;
    for (const SharedText &name : request.packages) {
      if (name.view() == "dplyr") {
        // The package is written to the cache the request names, as the harvest is expected to do,
        // so the job has a changed index to load and send.
        write_indexed(request.cache_root, "dplyr");
        report.outcomes.emplace_back(rindex::Indexed{name, SharedText("1.0"), 3});
      } else {
        report.outcomes.emplace_back(rindex::UpToDate{name, SharedText("1.0")});
      }
    }
    return report;
  };
  spawn("library(dplyr)\n");
  drain();
  // The progress ends once the index is in the database, not before.
  const std::vector<state::Progress> begun = progress();
  ASSERT_EQ(begun.size(), 1U);
  std::optional<IndexInstall> install = take_install();
  ASSERT_TRUE(install && install->index);
  // Every package was either indexed or up to date, so there is nothing to try again.
  EXPECT_TRUE(install->retry.empty());

  // Taken just before the install, so that the difference below counts the refresh caused by it.
  const std::size_t before = refreshes();
  owner::install_index(*state_, std::move(*install));
  EXPECT_NE(rindex::lookup_package_exports(**state_->db.library_data(), "dplyr"), nullptr);
  const std::vector<state::Progress> ended = progress();
  ASSERT_EQ(ended.size(), 1U);
  // Eight packages were asked for, but those reported as up to date are not counted.
  EXPECT_EQ(end_message(ended[0]), "Indexed 1 package");
  EXPECT_EQ(refreshes(), before + 1);
  EXPECT_NE(rindex::lookup_package_exports(**state_->db.library_data(), "dplyr"), nullptr);
  // The next analysis sees the index's new stamp: loaded again, refreshed again.
  owner::install_cached_index(*state_, cache());
  EXPECT_EQ(refreshes(), before + 2);
  owner::install_cached_index(*state_, cache());
  // A repeated load with an unchanged stamp must not refresh, or every analysis of a document
  // would set off another round of diagnostics.
  EXPECT_EQ(refreshes(), before + 2);
}

TEST_F(BackgroundJobsTest, AJobWithNothingNewSendsNothing) {
  harvest_ = [](const HarvestRequest &request) {
    HarvestReport report;
    for (const SharedText &name : request.packages) {
      report.outcomes.emplace_back(rindex::UpToDate{name, SharedText("1.0")});
    }
    return report;
  };
  spawn("library(dplyr)\n");
  drain();
  // With no index to install and nothing to retry, the job ends its own progress. Here the end
  // step is present without a call to install_index, unlike in the tests where packages were
  // missing.
  EXPECT_EQ(end_message(progress().at(1)), "Indexed 0 packages");
  EXPECT_FALSE(take_install().has_value());
}

TEST_F(BackgroundJobsTest, AMissingPackageIsTriedAgainOnceALibraryChanges) {
  const Path library = Path(dir_.path()).join("lib");
  std::filesystem::create_directories(library.fs());
  harvest_ = [library](const HarvestRequest &request) {
    HarvestReport report;
    // The report names the library directories that were searched; a later change to one of them
    // is what allows another try.
    report.libraries = {library};
    for (const SharedText &name : request.packages) {
      report.outcomes.emplace_back(rindex::NotInstalled{name});
    }
    return report;
  };
  spawn("library(dplyr)\n");
  drain();
  std::optional<IndexInstall> install = take_install();
  ASSERT_TRUE(install.has_value());
  // Nothing was written, so there is no index to load. The install is sent just for the names to
  // retry: the seven defaults and `dplyr`.
  EXPECT_EQ(install->index, nullptr);
  EXPECT_EQ(install->retry.size(), 8U);
  owner::install_index(*state_, std::move(*install));

  // A new state's pool: the first one was joined.
  const auto rewind = [&] {
    // Makes the last look at the libraries appear long past, so the next spawn checks them again
    // at once and the test does not have to wait.
    state_->index_jobs.index_retry.last_check = std::chrono::steady_clock::time_point{};
  };
  rewind();
  state_->index_jobs.index_pool = task_pool::TaskPool("orvex-index", 1);
  spawn("library(dplyr)\n");
  // The job runs to its end before the library changes: one still queued
  // would find the names released by the spawn below and take some of them.
  drain();
  EXPECT_EQ(harvests().size(), 1U) << "nothing changed";

  // Installing a package touches its library.
  std::filesystem::last_write_time(library.fs(), std::filesystem::file_time_type::clock::now() +
                                                     std::chrono::hours(1));
  // The spawn before this one has looked at the libraries, so the time has to be set back again.
  rewind();
  state_->index_jobs.index_pool = task_pool::TaskPool("orvex-index", 1);
  spawn("library(dplyr)\n");
  drain();
  ASSERT_EQ(harvests().size(), 2U);
  // The library's new time frees all the names that failed, and the second job asks for the same
  // eight in the same order.
  EXPECT_EQ(names_of(harvests()[1].packages), concat(kDefaults, {"dplyr"}));
}

TEST_F(BackgroundJobsTest, NoCacheRootNoJob) {
  // Without a cache root the job would have nowhere to write, so it is not started and no progress
  // is begun that would need an end.
  owner::spawn_index_job(*state_, Path(dir_.path()), std::nullopt, config::IndexConfig{},
                         "library(dplyr)\n", {}, {});
  drain();
  EXPECT_TRUE(harvests().empty());
  EXPECT_TRUE(progress().empty());
}

// The analysis of a document decides the job's directories and limits.
class DocumentJobsTest : public BackgroundJobsTest {
protected:
  // Lints `path` (relative to the test directory) with the settings of an
  // orvex.toml at `config_file` (none: the defaults).
  void analyse(const std::string &path, const std::string &text,
               std::optional<config::IndexConfig> index = std::nullopt,
               std::optional<std::string> config_file = std::nullopt) {
    const Path file = Path(dir_.path()).join(path);
    std::filesystem::create_directories(file.parent()->fs());
    std::ofstream(file.fs()) << text;
    state::SharedConfigEntry entry;
    // Without settings the entry stays null, which stands for the defaults. A `config_file` passed
    // without `index` has no effect.
    if (index) {
      state::DocumentConfig config;
      config.index = *index;
      auto made = std::make_shared<state::ConfigCacheEntry>();
      made->directory = *file.parent();
      made->outcome = config;
      if (config_file) {
        // Records which file the settings come from, so that a limit on workspace settings can
        // apply and a warning can name the file.
        made->extend_chain.push_back(Path(dir_.path()).join(*config_file));
      }
      entry = std::move(made);
    }
    // Braced initialisers are evaluated from left to right, so the revision is read after the
    // version was raised: the first call gives 1 for both, the next one 2.
    auto request = std::make_unique<state::DocumentLint>(
        state::DocumentLint{protocol::path_to_file_uri(file)->text(),
                            file,
                            text::SharedTextBuffer(*text::TextBuffer::create(text)),
                            {},
                            ++version_,
                            static_cast<std::uint64_t>(version_),
                            state::DocumentKind::R,
                            std::move(entry)});
    // Copied out now, because the request is moved away in the next step and the deferred jobs are
    // found by these two values.
    const std::string uri = request->uri;
    const std::uint64_t revision = request->revision;
    (void)owner::sync_and_dispatch_lint(*state_, std::move(request));
    // The jobs start when the document's lint job ends.
    owner::start_deferred_jobs(*state_, uri, revision);
    // Waits for the index job and then replaces the joined pool, so a test can call analyse()
    // several times and read harvests() right after each.
    state_->index_jobs.index_pool.join();
    state_->index_jobs.index_pool = task_pool::TaskPool("orvex-index", 1);
  }

  void package(const std::string &root, const std::string &description) {
    const Path directory = Path(dir_.path()).join(root);
    // Creates the package root along with its `R` directory, so DESCRIPTION can be written next.
    std::filesystem::create_directories(directory.join("R").fs());
    std::ofstream(directory.join("DESCRIPTION").fs()) << description;
  }

  std::vector<std::string> warnings() {
    (void)progress();
    // The drain above moves pending events into `others_`, where they stay, so the result holds
    // all warnings since SetUp and not just new ones.
    std::vector<std::string> out;
    for (const ServerEvent &event : others_) {
      if (const auto *warning = std::get_if<state::UserWarning>(&event)) {
        out.push_back(warning->text);
      }
    }
    return out;
  }

  std::int32_t version_ = 0;
};

TEST_F(DocumentJobsTest, APackageFileLooksForProjectLibrariesAtThePackageRoot) {
  package("pkg", "Package: pkg\nVersion: 1.0\nImports: rlang, R6\nDepends: R (>= 4.0)\n");
  analyse("pkg/R/a.R", "library(dplyr)\n");
  ASSERT_EQ(harvests().size(), 1U);
  const HarvestRequest request = harvests()[0];
  // The file is in `pkg/R`, but the directory with the DESCRIPTION counts as the project.
  EXPECT_EQ(request.project_directory, Path(dir_.path()).join("pkg"));
  // The Imports follow the loaded package. `R` in Depends is the language and not a package, so it
  // is not asked for.
  EXPECT_EQ(names_of(request.packages), concat(kDefaults, {"dplyr", "rlang", "R6"}));
  EXPECT_EQ(request.cache_root, cache());
  // The workspace's own directories are never loaded by the attach probe.
  EXPECT_NE(std::ranges::find(request.project_owned, Path(dir_.path()).join("pkg")),
            request.project_owned.end());
}

TEST_F(DocumentJobsTest, AutoBuildOffStartsNoJobButTheCacheIsStillRead) {
  write_indexed(cache(), "dplyr");
  config::IndexConfig index;
  // Turns off just the building of the index. What an earlier run left in the cache is still
  // loaded and can answer lookups.
  index.auto_build = false;
  analyse("a.R", "library(dplyr)\n", index);
  EXPECT_TRUE(harvests().empty());
  ASSERT_TRUE(state_->db.library_data().has_value());
  EXPECT_NE(rindex::lookup_package_exports(**state_->db.library_data(), "dplyr"), nullptr);
}

TEST_F(DocumentJobsTest, AWorkspaceCacheDirOutsideTheWorkspaceIsIgnoredWithOneWarning) {
  const testing::TempDir outside;
  // Makes the test directory the workspace, the boundary against which a `cache-dir` from a
  // workspace file is judged.
  state_->db.set_workspace({}, {Path(dir_.path())});
  struct Case {
    const char *name;
    Path cache_dir;
    bool honoured;
  };
  // The second path begins with the workspace's own path and leaves it through `..`, so comparing
  // the leading text would accept it; the path has to be resolved first.
  const Case cases[] = {
      {"outside", Path(outside.path()).join("cache"), false},
      {"outside through ..", Path(dir_.path()).join("..").join("elsewhere-cache"), false},
      {"inside", Path(dir_.path()).join("own-cache"), true},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    // Forgets the names given out in the previous case, which asks for the same packages;
    // otherwise this case would start no job. The pool was joined in analyse(), so no worker is
    // using the set.
    state_->index_jobs.indexed_packages->clear();
    config::IndexConfig index;
    index.cache_dir = test.cache_dir;
    index.library_paths = {Path(dir_.path()).join("mylib")};
    const std::size_t before = harvests().size();
    analyse("proj/a.R", "library(dplyr)\n", index, "proj/orvex.toml");
    // Analyses a changed text with the same packages: it must start no second job and repeat no
    // warning.
    analyse("proj/a.R", "library(dplyr)\n#\n", index, "proj/orvex.toml");
    ASSERT_EQ(harvests().size(), before + 1);
    const HarvestRequest request = harvests().back();
    // A refused directory does not stop the job; it falls back to the cache set by the environment
    // variable.
    EXPECT_EQ(request.cache_root, test.honoured ? test.cache_dir : cache());
    EXPECT_NE(std::ranges::find(request.project_owned, Path(dir_.path()).join("mylib")),
              request.project_owned.end());
  }
  // The refused directory must not even be created.
  EXPECT_FALSE(std::filesystem::exists(Path(outside.path()).join("cache").fs()));
  const std::vector<std::string> shown = warnings();
  // Two refused directories, each analysed twice, still give a single warning, which names the
  // file and the setting to look at.
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_NE(shown[0].find("orvex.toml"), std::string::npos);
  EXPECT_NE(shown[0].find("cache-dir"), std::string::npos);
}

// The remote export job.
constexpr std::string_view kEndpoint = "https://exports.example.test";

class RemoteExportsJobTest : public BackgroundJobsTest {
protected:
  void SetUp() override {
    BackgroundJobsTest::SetUp();
    const std::string base(kEndpoint);
    // The manifest lists two packages, but only betapkg's list has an answer below. A fetch of
    // alphapkg therefore fails, which gives the tests a failure and a success in one job.
    fetcher_->answers[base + "/v1/manifest.json"] =
        R"({"packages":{"alphapkg":{"version":"1.0"},"betapkg":{"version":"2.0"}}})";
    fetcher_->answers[base + "/v1/betapkg/2.0.txt"] = "b_one\nb_two\n";
    // Called by the fake fetcher on the fetch thread. It drains the event channel there, so a test
    // must not call progress() itself until drain() has returned.
    fetcher_->reports_so_far = [this] {
      const std::lock_guard hold(seen_mutex_);
      for (state::Progress &step : progress()) {
        if (std::holds_alternative<protocol::WorkDoneProgressReport>(step.value)) {
          ++reports_;
        }
        // The drain removes the steps from the channel, so they are kept here for the checks on
        // the whole sequence.
        seen_.push_back(std::move(step));
      }
      return reports_;
    };
  }

  void spawn_fetch(std::string_view text, std::optional<std::string> endpoint) {
    // Loads the lists already in the cache before the job is started, so the job has to ask only
    // for packages that are still unknown.
    owner::install_cached_remote_exports(*state_, cache(), endpoint);
    owner::spawn_sidecar_job(*state_, cache(), endpoint, text, {});
  }

  std::mutex seen_mutex_;
  std::vector<state::Progress> seen_;
  std::size_t reports_ = 0;
};

TEST_F(RemoteExportsJobTest, FetchesTheUnknownPackagesReportingBeforeEachFetch) {
  // The slashes at the end of the endpoint must be trimmed, as the expected URLs have a single one
  // before `v1`. `stats` is a default package and is not counted or fetched.
  spawn_fetch("library(alphapkg)\nlibrary(betapkg)\nlibrary(stats)\n",
              std::string(kEndpoint) + "//");
  drain();
  const std::string base(kEndpoint);
  EXPECT_EQ(fetcher_->calls, (Names{base + "/v1/manifest.json", base + "/v1/alphapkg/1.0.txt",
                                    base + "/v1/betapkg/2.0.txt"}));
  // The manifest and alpha's list come after the first report, beta's
  // after the second.
  EXPECT_EQ(fetcher_->reports_at_call, (std::vector<std::size_t>{1, 1, 2}));
  // Collects what was posted after the last fetch, when the callback no longer ran. The four steps
  // are a begin, one report for each of the two packages and an end.
  for (state::Progress &step : progress()) {
    seen_.push_back(std::move(step));
  }
  ASSERT_EQ(seen_.size(), 4U);
  EXPECT_EQ(std::get<protocol::WorkDoneProgressBegin>(seen_[0].value).title,
            "Fetching R package exports");
  EXPECT_EQ(begin_message(seen_[0]), "2 packages");
  const auto &first = std::get<protocol::WorkDoneProgressReport>(seen_[1].value);
  const auto &second = std::get<protocol::WorkDoneProgressReport>(seen_[2].value);
  EXPECT_EQ(first.message, "alphapkg");
  // The percentage counts the package about to be fetched: 1 of 2 gives 50 and 2 of 2 gives 100,
  // before the last fetch has finished.
  EXPECT_EQ(first.percentage, 50U);
  EXPECT_EQ(second.message, "betapkg");
  EXPECT_EQ(second.percentage, 100U);
  EXPECT_EQ(end_message(seen_[3]), std::nullopt);

  auto next = sidecars_.try_recv();
  auto *install = std::get_if<SidecarInstall>(&next);
  ASSERT_NE(install, nullptr);
  // A failed package is named in `failed` and gets no empty list, so "not known" stays distinct
  // from "exports nothing".
  EXPECT_EQ(install->lists.size(), 1U);
  EXPECT_EQ(install->lists.at("betapkg"), (Names{"b_one", "b_two"}));
  EXPECT_EQ(install->failed, Names{"alphapkg"});
  const std::size_t before = refreshes();
  owner::install_sidecar(*state_, std::move(*install));
  EXPECT_EQ(refreshes(), before + 1);
  ASSERT_TRUE(state_->db.library_remote() && *state_->db.library_remote());
  EXPECT_EQ((*state_->db.library_remote())->lists().count("betapkg"), 1U);
}

TEST_F(RemoteExportsJobTest, AFailedFetchWaitsForItsBackOffOrAnotherEndpoint) {
  const std::string text = "library(alphapkg)\n";
  // Counts requests for alphapkg's list alone; the manifest may be asked for as well and must not
  // affect the number.
  const auto jobs = [&] {
    std::size_t count = 0;
    for (const std::string &call : fetcher_->calls) {
      count += call.ends_with("alphapkg/1.0.txt") ? 1 : 0;
    }
    return count;
  };
  const auto settle = [&] {
    drain();
    // The pools were joined by drain(), so new ones are needed for the next round. The result is
    // then handed to the owner, failed names included.
    state_->export_jobs.fetch_pool = task_pool::TaskPool("orvex-fetch", 1);
    state_->index_jobs.index_pool = task_pool::TaskPool("orvex-index", 1);
    auto next = sidecars_.try_recv();
    if (auto *install = std::get_if<SidecarInstall>(&next)) {
      owner::install_sidecar(*state_, std::move(*install));
    }
  };
  spawn_fetch(text, std::string(kEndpoint));
  settle();
  ASSERT_EQ(jobs(), 1U);
  spawn_fetch(text, std::string(kEndpoint));
  settle();
  EXPECT_EQ(jobs(), 1U) << "within the back-off";
  ASSERT_EQ(state_->export_jobs.fetch_retry.due.count("alphapkg"), 1U);
  // Moves the due time to now instead of waiting, so the next spawn finds it passed.
  state_->export_jobs.fetch_retry.due["alphapkg"] = std::chrono::steady_clock::now();
  spawn_fetch(text, std::string(kEndpoint));
  settle();
  EXPECT_EQ(jobs(), 2U) << "after the back-off";
  // Two failures have brought the delay to four times kFirstBackoff, in line with a doubling at
  // each failure.
  EXPECT_EQ(state_->export_jobs.fetch_retry.backoff, 2 * owner::FetchRetry::kFirstBackoff * 2);
  // The new endpoint has the manifest but no list for alphapkg either. The request itself is the
  // proof: it is made although the back-off from the second failure is still running.
  fetcher_->answers["https://other.example.test/v1/manifest.json"] =
      fetcher_->answers[std::string(kEndpoint) + "/v1/manifest.json"];
  spawn_fetch(text, "https://other.example.test");
  settle();
  EXPECT_EQ(fetcher_->calls.back(), "https://other.example.test/v1/alphapkg/1.0.txt")
      << "another endpoint is asked at once";
}

TEST_F(RemoteExportsJobTest, NoEndpointNoJob) {
  for (const std::optional<std::string> &endpoint :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    spawn_fetch("library(alphapkg)\n", endpoint);
  }
  drain();
  EXPECT_TRUE(fetcher_->calls.empty());
  EXPECT_TRUE(progress().empty());
  // The remote lists stay unset, which differs from a set but empty collection.
  EXPECT_FALSE(state_->db.library_remote().has_value());
}

TEST_F(RemoteExportsJobTest, CachedListsAreLoadedOncePerCacheRoot) {
  const testing::TempDir other;
  const Path sidecar = cache().join("sidecar").join("v1");
  std::filesystem::create_directories(sidecar.fs());
  std::ofstream(sidecar.join("manifest.json").fs())
      << R"({"packages":{"betapkg":{"version":"2.0"}}})";
  std::ofstream(sidecar.join("betapkg@2.0.txt").fs()) << "b_one\n";
  const std::optional<std::string> endpoint = std::string(kEndpoint);
  owner::install_cached_remote_exports(*state_, cache(), endpoint);
  ASSERT_TRUE(state_->db.library_remote().has_value());
  EXPECT_EQ((*state_->db.library_remote())->lists().count("betapkg"), 1U);
  // The database's revision moves when an input is set, so an equal value after the second call
  // shows that the lists were not loaded again.
  const auto revision = state_->db.revision();
  owner::install_cached_remote_exports(*state_, cache(), endpoint);
  EXPECT_EQ(state_->db.revision(), revision);
  // Another root without lists: its (empty) lists replace the others.
  owner::install_cached_remote_exports(*state_, Path(other.path()), endpoint);
  // Keeping the old lists would answer lookups from a cache that is no longer in use. Loading
  // cached lists also makes no request at all, as the last check confirms.
  EXPECT_TRUE((*state_->db.library_remote())->empty());
  EXPECT_TRUE(fetcher_->calls.empty());
}

} // namespace
} // namespace orvex::lsp
