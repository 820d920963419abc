// A database owner on its own channels for the tests that drive it in
// process: the document requests the main loop would send, and the events
// it posts back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "src/lsp/handlers/snapshot_gate.hpp"
#include "src/lsp/owner/owner.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "tests/lsp/nothing_installed.hpp"
#include "tests/lsp/shared_buffer.hpp"

namespace orvex::lsp::testing_support {

using owner::StartArgs;
using state::DocumentLint;
using state::LintRequest;
using state::ServerEvent;
using state::TextChange;

constexpr auto kPatience = std::chrono::seconds(20);

inline std::string uri_of(const std::string &path) {
  return protocol::path_to_file_uri(Path(path))->text();
}

inline LintRequest document(std::string uri, std::string path, std::string text,
                            std::uint64_t revision, std::vector<TextChange> edits = {}) {
  return LintRequest(
      std::make_unique<DocumentLint>(DocumentLint{std::move(uri),
                                                  Path(std::move(path)),
                                                  buffer_of(std::move(text)),
                                                  std::move(edits),
                                                  static_cast<std::int32_t>(revision),
                                                  revision,
                                                  state::DocumentKind::R,
                                                  {}}));
}

// A database owner on its own channels, with a pool whose jobs the test runs
// itself when `manual_pool`, else two workers.
class Harness {
public:
  explicit Harness(owner::AnalyzeFile analyze, bool manual_pool = false) {
    auto [events_tx, events_rx] = runtime::channel<ServerEvent>();
    auto [lint_tx, lint_rx] = runtime::channel<LintRequest>();
    auto [read_tx, read_rx] = runtime::channel<state::ReadRequest>();
    events = std::move(events_rx);
    events_sender = events_tx;
    lint = std::move(lint_tx);
    reads = std::move(read_tx);
    runtime::Sender<task_pool::PoolJob> jobs;
    if (manual_pool) {
      auto [jobs_tx, jobs_rx] = runtime::channel<task_pool::PoolJob>();
      jobs = std::move(jobs_tx);
      queued_jobs = std::move(jobs_rx);
    } else {
      pool.emplace("orvex-lsp-read", 2);
      jobs = pool->sender();
    }
    lint_rx_ = std::move(lint_rx);
    args_ =
        StartArgs{std::move(events_tx),          std::move(jobs),   lint_rx_, std::move(read_rx),
                  text::PositionEncoding::Utf16, std::move(analyze)};
    // No R runs here: every package the documents load is missing.
    args_.harvest = orvex::testing::nothing_installed;
  }
  Harness(const Harness &) = delete;
  Harness &operator=(const Harness &) = delete;

  // Jobs take their snapshots through `gate`, the test's too.
  void share_gate(std::shared_ptr<handlers::SnapshotGate> gate) { args_.gate = std::move(gate); }

  // Called before the files around a first-opened document are read.
  void before_workspace_read(std::function<void(const Path &)> hook) {
    args_.before_workspace_read = std::move(hook);
  }

  // Started apart from construction, so a test can queue a burst first.
  void start() {
    lint_rx_.release();
    thread_ = owner::start(std::move(args_));
  }

  ~Harness() {
    lint.release();
    // Nothing to wait for when the thread was never started.
    thread_.join();
    // No job outlives the test whose locals it may use.
    if (pool) {
      pool->join();
    }
  }

  // The next lint result or failure, skipping refreshes and keeping the
  // stale-configuration reports in `stale_configs`; none at the deadline.
  std::optional<ServerEvent> next_lint_event(std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      auto received = events.recv_until(deadline);
      auto *event = std::get_if<ServerEvent>(&received);
      if (event == nullptr) {
        return std::nullopt;
      }
      if (auto *stale = std::get_if<state::ConfigStale>(event)) {
        stale_configs.push_back(stale->entry);
      } else if (!std::holds_alternative<state::DiagnosticRefresh>(*event) &&
                 !std::holds_alternative<state::Progress>(*event) &&
                 !std::holds_alternative<state::InlayHintRefresh>(*event)) {
        return std::move(*event);
      }
    }
  }

  std::vector<state::SharedConfigEntry> stale_configs;

  runtime::Receiver<ServerEvent> events;
  runtime::Sender<ServerEvent> events_sender;
  runtime::Sender<LintRequest> lint;
  runtime::Sender<state::ReadRequest> reads;
  runtime::Receiver<task_pool::PoolJob> queued_jobs;
  std::optional<task_pool::TaskPool> pool;

private:
  runtime::Receiver<LintRequest> lint_rx_;
  StartArgs args_;
  runtime::NamedThread thread_;
};

} // namespace orvex::lsp::testing_support
