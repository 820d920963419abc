// The server's own messages to the client: the registration of its file
// watchers, work-done progress, and the refresh requests for diagnostics and
// inlay hints. Requests are numbered 1, 2, 3, … from one counter, whatever
// their method; the client's replies to them are never read.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/capabilities.hpp"

namespace orvex::lsp::protocol {

/// A request of the server: its id, its method and its parameters; null
/// parameters leave the `params` member out of the message.
struct OutgoingRequest {
  NumberOrString id;
  std::string method;
  Json params;
};

/// The ids of the server's own requests: the counter starts at 0 and each
/// request takes the count plus one, so the first id is 1. Used on the main
/// thread only.
class RequestIds {
public:
  RequestIds() = default;
  /// Goes on from `count` ids already taken.
  explicit RequestIds(std::int32_t count) : count_(count) {}

  /// The next id, stored back as the count.
  NumberOrString next();
  [[nodiscard]] std::int32_t count() const { return count_; }

private:
  std::int32_t count_ = 0;
};

struct FileSystemWatcher {
  std::string glob_pattern;
};

struct DidChangeWatchedFilesRegistrationOptions {
  std::vector<FileSystemWatcher> watchers;
};

struct Registration {
  std::string id;
  std::string method;
  std::optional<Json> register_options;
};

struct RegistrationParams {
  std::vector<Registration> registrations;
};

/// The `client/registerCapability` request that asks the client to report
/// created, changed and deleted R sources, TOML files (`orvex.toml`
/// included) and package `DESCRIPTION` and `NAMESPACE` files at any depth.
/// Sent once, right after the handshake, and only to a client whose
/// `workspace.didChangeWatchedFiles.dynamicRegistration` is true; none
/// otherwise.
std::optional<OutgoingRequest> watched_files_registration(const ClientFlags &flags,
                                                          RequestIds &ids);

struct WorkDoneProgressBegin {
  std::string title;
  std::optional<bool> cancellable;
  std::optional<std::string> message;
  std::optional<std::uint32_t> percentage;
};

struct WorkDoneProgressReport {
  std::optional<bool> cancellable;
  std::optional<std::string> message;
  std::optional<std::uint32_t> percentage;
};

struct WorkDoneProgressEnd {
  std::optional<std::string> message;
};

/// A choice with tag: written with `kind` "begin", "report" or "end".
using WorkDoneProgress =
    std::variant<WorkDoneProgressBegin, WorkDoneProgressReport, WorkDoneProgressEnd>;

struct ProgressParams {
  NumberOrString token;
  WorkDoneProgress value;
};

/// The tokens of the server's own progress: "orvex/progress/" and a
/// counter that starts at 0 and is taken atomically, so the jobs that report
/// progress from other threads never share one. The server keeps one for
/// the whole process.
class ProgressTokens {
public:
  std::string next();

private:
  std::atomic<std::uint64_t> next_{0};
};

/// "1 package", "12 packages", "0 packages".
std::string package_count(std::size_t count);

/// The begin of a job's progress: `cancellable` false, no percentage.
WorkDoneProgressBegin progress_begin(std::string title, std::optional<std::string> message);

/// The report before the package at `position` (counted from 1) of `total`
/// is fetched: the package's name and `position * 100 / total`, the
/// remainder dropped (33, 66, 100 for three), `cancellable` false.
WorkDoneProgressReport fetch_report(std::string package, std::size_t position, std::size_t total);

/// `workspace/inlayHint/refresh` without parameters, for a client whose
/// `workspace.inlayHint.refreshSupport` is true; none otherwise.
std::optional<OutgoingRequest> inlay_hint_refresh(const ClientFlags &flags, RequestIds &ids);

/// The requests of a diagnostic refresh: the inlay-hint refresh, then
/// `workspace/diagnostic/refresh` without parameters when the client pulls
/// diagnostics and declared `workspace.diagnostics.refreshSupport` (a client
/// that cannot take the request answers it with an error and keeps what it
/// had; the server lints its documents again instead, as for a pushing
/// client).
std::vector<OutgoingRequest> diagnostic_refresh(const ClientFlags &flags, RequestIds &ids);

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in server_messages_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_SERVER_MESSAGES_CODECS(X)                                                   \
  X(FileSystemWatcher)                                                                             \
  X(DidChangeWatchedFilesRegistrationOptions)                                                      \
  X(Registration)                                                                                  \
  X(RegistrationParams)                                                                            \
  X(WorkDoneProgressBegin)                                                                         \
  X(WorkDoneProgressReport)                                                                        \
  X(WorkDoneProgressEnd)                                                                           \
  X(WorkDoneProgress)                                                                              \
  X(ProgressParams)
ORVEX_PROTOCOL_SERVER_MESSAGES_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
