// The language server's spine: the connection on standard input and output,
// the initialize handshake, and the main loop that handles, one at a time on
// the main thread, every message of the editor and every event that work
// done elsewhere posts back, until the editor shuts the server down.
//
// Threads: this one (the main loop, sole owner of `state::ServerState`); the
// transport's reader "orvex-lsp-in", render thread "orvex-lsp-render" and
// writer "orvex-lsp-out"; the read pool "orvex-lsp-read" (one worker per
// logical processor unless `Options::pool_threads` says); the database owner
// "orvex-lint" with its one-worker pools "orvex-index", "orvex-fetch" and
// "orvex-roots"; and "orvex-watch" for a client that registers no file
// watchers. They meet only on channels, all unbounded, so no sender waits:
// client in and client out (the transport), server events (jobs and the
// owner to the main loop), read and lint requests (the main loop to the
// owner), and the owner's own analyze-done, index, remote-export and
// root-chunk channels.
#pragma once

#include "src/text/line_index.hpp"

#include <chrono>
#include <cstddef>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"
#include "src/lsp/protocol/capabilities.hpp"
#include "src/lsp/protocol/markup.hpp"
#include "src/lsp/state/document_config.hpp"
#include "src/lsp/state/settings.hpp"
#include "src/lsp/transport/transport.hpp"

namespace orvex::lsp::server {

/// How a server that did not fail stopped.
enum class Stop : unsigned char {
  /// `shutdown` then `exit`, or the end of the input after the handshake
  /// with no `shutdown` (an end of input after `shutdown` is an error).
  Clean,
  /// `exit` without `shutdown` first.
  ExitWithoutShutdown,
};

/// What can be tuned for in-process runs; the defaults are the server's.
struct Options {
  /// How long the server waits for `exit` after `shutdown`; also how long
  /// the work still in flight at the stop, and a failed run's writer, may
  /// go without progress before they are given up.
  std::chrono::milliseconds exit_timeout{30'000};
  /// Workers of the "orvex-lsp-read" pool; 0 means one per logical
  /// processor.
  std::size_t pool_threads = 0;
  /// Wait for the writer to write every queued answer also when the run
  /// fails, however long it takes (the reader is still left to itself).
  /// The command waits only while the writer makes progress: a client that
  /// stopped reading must not keep the process alive.
  bool wait_for_output = false;
  /// `--config FILE` or `--no-config`: one configuration for every document
  /// instead of the one found from its directory.
  state::ConfigChoice config;
};

/// What the handshake keeps of the `initialize` params.
struct ClientFacts {
  /// Decoded from `initializationOptions`; the default when it is absent
  /// or does not decode.
  state::EditorSettings settings;
  std::vector<Path> roots;
  /// Which of the server's own messages the client takes, and whether it
  /// pulls diagnostics and sends prepareRename.
  protocol::ClientFlags flags;
  text::PositionEncoding encoding = text::PositionEncoding::Utf16;
  /// The documentation formats the client prefers.
  protocol::MarkupFormats markup{};
};

/// Reads the facts from `params`; params that are not an object give the
/// defaults, no roots and UTF-16.
ClientFacts read_client_facts(const transport::Json &params);

/// The `initialize` result: the capabilities (the position encoding, the
/// document sync, the workspace's and one entry per row of the request
/// table) and the server's name and version.
transport::Json initialize_result(const ClientFacts &facts);

/// Runs the server on standard input and output until it stops. The error
/// of a failed run is the message the command prints after "error: language
/// server exited: ".
Result<Stop> run(const Options &options = {});

/// `run` on other descriptors, for in-process tests.
Result<Stop> run_on(int input_fd, int output_fd, const Options &options = {});

/// The handshake, then `main_loop`.
Result<Stop> initialize(transport::Connection connection, const Options &options = {});

/// Builds the channels, the pool and the state, registers the file
/// watchers when the client can take them, and runs the loop.
Result<Stop> main_loop(transport::Connection connection, ClientFacts facts,
                       const Options &options = {});

} // namespace orvex::lsp::server
