/*
 * Builds the requests and progress values that the server sends on its own initiative, and leaves
 * the sending to the caller. Each request takes its id from the caller's `RequestIds`, and only
 * after the client's flags have been checked, so a request that is not made uses up no number.
 */
#include "src/lsp/protocol/server_messages.hpp"
#include "src/lsp/protocol/server_messages_traits.hpp"

#include <fmt/format.h>

namespace orvex::lsp::protocol {

namespace {

// The watchers, in the order the client is given them: R sources with
// either case of the extension, the configuration file, every TOML file,
// and the package metadata files.
constexpr std::array<const char *, 5> kWatchedGlobs{"**/*.{R,r}", "**/orvex.toml", "**/*.toml",
                                                    "**/DESCRIPTION", "**/NAMESPACE"};

OutgoingRequest request(RequestIds &ids, std::string method, Json params) {
  return OutgoingRequest{ids.next(), std::move(method), std::move(params)};
}

} // namespace

NumberOrString RequestIds::next() {
  count_ += 1;
  return count_;
}

std::optional<OutgoingRequest> watched_files_registration(const ClientFlags &flags,
                                                          RequestIds &ids) {
  if (!flags.watched_files_registration) {
    return std::nullopt;
  }
  DidChangeWatchedFilesRegistrationOptions options;
  for (const char *glob : kWatchedGlobs) {
    options.watchers.push_back(FileSystemWatcher{glob});
  }
  // The options are encoded first because `register_options` holds a finished `Json` value. The id
  // names this registration, and an unregister request would have to repeat it.
  RegistrationParams params{
      {Registration{"orvex-watched-files", "workspace/didChangeWatchedFiles", encode(options)}}};
  return request(ids, "client/registerCapability", encode(params));
}

std::string ProgressTokens::next() {
  // `fetch_add` returns the value before the addition, so the first token is "orvex/progress/0".
  // Relaxed order is enough: the tokens need only differ, and no other data is published through
  // the counter.
  return fmt::format("orvex/progress/{}", next_.fetch_add(1, std::memory_order_relaxed));
}

std::string package_count(std::size_t count) {
  return fmt::format("{} package{}", count, count == 1 ? "" : "s");
}

WorkDoneProgressBegin progress_begin(std::string title, std::optional<std::string> message) {
  return WorkDoneProgressBegin{std::move(title), false, std::move(message), std::nullopt};
}

WorkDoneProgressReport fetch_report(std::string package, std::size_t position, std::size_t total) {
  // An empty job counts as done, which also avoids dividing by zero. Multiplying comes first
  // because 1 / 3 * 100 would give 0 in integers, where 1 * 100 / 3 gives 33. The result stays
  // within 100 only while `position` is at most `total`.
  const std::size_t percentage = total == 0 ? 100 : position * 100 / total;
  return WorkDoneProgressReport{false, std::move(package), static_cast<std::uint32_t>(percentage)};
}

std::optional<OutgoingRequest> inlay_hint_refresh(const ClientFlags &flags, RequestIds &ids) {
  if (!flags.inlay_hint_refresh) {
    return std::nullopt;
  }
  return request(ids, "workspace/inlayHint/refresh", nullptr);
}

std::vector<OutgoingRequest> diagnostic_refresh(const ClientFlags &flags, RequestIds &ids) {
  std::vector<OutgoingRequest> requests;
  // The inlay-hint request is made first and so gets the lower id: after 4 ids taken, it is 5 and
  // the diagnostic request 6. Without inlay-hint support the diagnostic request is 5. With
  // neither, the list is empty and the count unchanged.
  if (auto inlay = inlay_hint_refresh(flags, ids)) {
    requests.push_back(std::move(*inlay));
  }
  if (flags.pull_diagnostics && flags.diagnostic_refresh) {
    requests.push_back(request(ids, "workspace/diagnostic/refresh", nullptr));
  }
  return requests;
}

} // namespace orvex::lsp::protocol
