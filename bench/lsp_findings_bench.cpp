// What many findings cost the language server, against what the same
// findings cost the command line, both in the same run:
//
//   publish    a package file of 22,500 lines `print(c(T, F, T, F))`, 90,000
//              findings: from the didOpen of the file to the last byte of
//              its `publishDiagnostics` (the client's parse of the 18 MB
//              message left out), best of 3 servers, against the wall time
//              of `orvex lint --output json` of the same file (process
//              start to exit, output to /dev/null), best of 3: at most
//              1.5x. The peak resident size of both is printed beside,
//              and the publications the file got in the 10 s after its
//              first (one is right: the later lints find the same).
//
// A ratio above its bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_dir.hpp"

extern char **environ;

namespace {

using namespace orvex;
using namespace bench;
using testing::Json;
using testing::LspServer;

constexpr int kRepeats = 3;

std::string many_findings_text() {
  std::string text;
  for (int line = 0; line < 22'500; ++line) {
    text += "print(c(T, F, T, F))\n";
  }
  return text;
}

struct ProcessRun {
  double wall_ms = 0;
  long peak_kib = 0;
  int status = -1;
};

// Runs the built program with `arguments`, its output to /dev/null.
std::optional<ProcessRun> run_program(const std::vector<std::string> &arguments) {
  const std::string program = testing::orvex_program().string();
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &argument : arguments) {
    argv.push_back(const_cast<char *>(argument.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto begin = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return std::nullopt;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    return std::nullopt;
  }
  return ProcessRun{.wall_ms = milliseconds_of(Clock::now() - begin),
                    .peak_kib = usage.ru_maxrss,
                    .status = status};
}

// The peak resident size of a running process, from /proc.
long peak_kib_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

std::size_t publications_of(const std::vector<testing::Received> &received,
                            const std::string &uri) {
  return static_cast<std::size_t>(
      std::ranges::count_if(received, [&](const testing::Received &message) {
        return message.json.value("method", "") == "textDocument/publishDiagnostics" &&
               message.json["params"]["uri"] == uri &&
               !message.json["params"]["diagnostics"].empty();
      }));
}

struct ServerRun {
  double open_to_publish_ms = 0;
  long peak_kib = 0;
  std::size_t findings = 0;
  std::size_t publications = 0;
};

std::optional<ServerRun> open_in_server(const testing::TempDir &package, const std::string &file,
                                        const std::string &text) {
  testing::ServerOptions options;
  options.environment = testing::quiet_environment({"ORVEX_CACHE_DIR=" + (package / "cache")});
  LspServer server(std::move(options));
  Json params = LspServer::default_initialize_params();
  params["rootUri"] = "file://" + package.path();
  if (!server.handshake(params) || !server.call("orvex/ping")) {
    return std::nullopt;
  }
  const std::string uri = "file://" + file;
  const auto begin = Clock::now();
  server.notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
  std::optional<testing::Received> first;
  const bool published = server.wait_until(
      [&](const std::vector<testing::Received> &received) {
        for (const testing::Received &message : received) {
          if (message.json.value("method", "") == "textDocument/publishDiagnostics" &&
              message.json["params"]["uri"] == uri &&
              !message.json["params"]["diagnostics"].empty()) {
            first = message;
            return true;
          }
        }
        return false;
      },
      std::chrono::milliseconds(300'000));
  if (!published || !first) {
    return std::nullopt;
  }
  ServerRun run;
  run.open_to_publish_ms = milliseconds_of(first->arrival - begin);
  run.findings = first->json["params"]["diagnostics"].size();
  // Later lints of the same text (the workspace loaded, the index) must
  // not publish it again.
  (void)server.wait_until(
      [&](const std::vector<testing::Received> &received) {
        return publications_of(received, uri) > 1;
      },
      std::chrono::milliseconds(10'000));
  run.publications = publications_of(server.received(), uri);
  run.peak_kib = peak_kib_of(server.pid());
  server.close_input();
  server.wait_for_exit(std::chrono::milliseconds(60'000));
  return run;
}

void BM_PublishManyFindingsAgainstLintJson(benchmark::State &state) {
  testing::TempDir package;
  package.write("DESCRIPTION", "Package: pkg\nVersion: 1.0\n");
  const std::string text = many_findings_text();
  const std::string file = package.write("R/many.R", text);
  std::vector<double> cli_ms;
  std::vector<double> server_ms;
  long cli_kib = 0;
  long server_kib = 0;
  std::size_t findings = 0;
  std::size_t publications = 0;
  for (auto _ : state) {
    // The command runs first: a spawned child's peak counts the pages of
    // this process it started with, which the servers' 18 MB messages
    // would swell.
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
      const auto cli = run_program({"lint", "--output", "json", file});
      if (!cli) {
        state.SkipWithError("orvex lint did not run");
        return;
      }
      cli_ms.push_back(cli->wall_ms);
      cli_kib = std::max(cli_kib, cli->peak_kib);
    }
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
      const auto server = open_in_server(package, file, text);
      if (!server) {
        state.SkipWithError("no diagnostics for the opened file");
        return;
      }
      server_ms.push_back(server->open_to_publish_ms);
      server_kib = std::max(server_kib, server->peak_kib);
      findings = server->findings;
      publications = std::max(publications, server->publications);
    }
  }
  const double cli = *std::ranges::min_element(cli_ms);
  const double server = *std::ranges::min_element(server_ms);
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["lint_json_ms"] = cli;
  state.counters["lint_json_peak_mb"] = static_cast<double>(cli_kib) / 1024;
  state.counters["publish_ms"] = server;
  state.counters["server_peak_mb"] = static_cast<double>(server_kib) / 1024;
  state.counters["publications"] = static_cast<double>(publications);
  state.counters["ratio"] = server / cli;
  state.counters["bound"] = 1.5;
  if (server > 1.5 * cli) {
    const std::string why = "publish " + std::to_string(server) +
                            " ms against lint --output json " + std::to_string(cli) +
                            " ms: more than 1.5x";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_PublishManyFindingsAgainstLintJson)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
