// The request handlers in process, on the 5,000-line generated file held by
// a database (as the database owner leaves it) with a small package index:
//
//   hover, signature help  median of warm requests, against P, the parse
//              of the same file in the same run: at most P/5; the first
//              request right after an edit of the file is recorded beside;
//   formatting the whole file as the server answers it (checked output and
//              line edits), against `orvex format`'s checked formatting of
//              the same text in process: at most 1.2x.
//
// Each prints the absolute figures beside its ratio; a ratio above its
// bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/timing.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/formatter/check/output_check.hpp"
#include "src/incremental/database.hpp"
#include "tests/support/handler_run.hpp"
#include "tests/support/help_index.hpp"

namespace {

using namespace orvex;
using namespace bench;

// The generated corpus grown to at least 5,000 lines, then a call the index
// knows on its last line.
std::uint32_t last_line(const std::string &text) {
  return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n') - 1);
}

text::SharedTextBuffer buffer_of(std::string text) {
  return text::SharedTextBuffer(*text::TextBuffer::create(std::move(text)));
}

// One request on the document `buffer` holds.
using Request = std::function<lsp::handlers::Answer(incremental::IncrementalDb &,
                                                    const lsp::handlers::Document &)>;

template <typename Input>
Request request(lsp::protocol::RequestMethod method,
                lsp::handlers::Answer (*handler)(const lsp::handlers::Context &, Input &),
                Input input) {
  return [method, handler, input](incremental::IncrementalDb &db,
                                  const lsp::handlers::Document &document) {
    return testing::run_answer(&db, true, document, method, handler, input);
  };
}

// Runs one request and returns its wall time; `answered`, when given, tells
// whether the answer was a result other than null.
double timed(incremental::IncrementalDb &db, const text::SharedTextBuffer &buffer,
             const Request &params, bool *answered = nullptr) {
  const lsp::handlers::Document document{
      "file:///bench/a.R", Path("/bench/a.R"), lsp::handlers::DocumentKind::R, 1, buffer, nullptr};
  const auto begin = Clock::now();
  const lsp::handlers::Answer answer = params(db, document);
  const double us = microseconds_of(Clock::now() - begin);
  if (answered != nullptr) {
    const auto *result = std::get_if<lsp::transport::Json>(&answer);
    *answered = std::holds_alternative<lsp::protocol::WrittenJson>(answer) ||
                (result != nullptr && !result->is_null());
  }
  return us;
}

// A trailing comment that makes each edit's text new.
std::string run_marker(std::size_t run) { return " # edit " + std::to_string(run); }

double parse_floor(const std::string &text) {
  std::vector<double> parse_us;
  for (int run = 0; run < 5; ++run) {
    const auto begin = Clock::now();
    auto tree = parser::core::parse(std::string_view(text), {});
    parse_us.push_back(microseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(tree);
  }
  return median(parse_us);
}

void position_request(benchmark::State &state, bool hover) {
  const std::string text = five_thousand_lines() + "y <- median(x, )\n";
  const std::uint32_t line = last_line(text);
  const Request params =
      hover ? request(lsp::protocol::RequestMethod::Hover, &lsp::handlers::hover,
                      testing::at_position<lsp::protocol::HoverParams>({line, 6}))
            : request(lsp::protocol::RequestMethod::SignatureHelp, &lsp::handlers::signature_help,
                      testing::at_position<lsp::protocol::SignatureHelpParams>({line, 15}));
  incremental::IncrementalDatabase db;
  db.set_library_data(testing::help_test_index());
  text::SharedTextBuffer buffer = buffer_of(text);
  (void)db.upsert_source_file(Path("/bench/a.R"), buffer->text());
  bool answered = false;
  (void)timed(db, buffer, params, &answered); // the database's parse and model
  if (!answered) {
    state.SkipWithError("the request found nothing to show");
    return;
  }
  std::vector<double> warm_us;
  std::vector<double> after_edit_us;
  double p = 0;
  for (auto _ : state) {
    p = parse_floor(text);
    for (int run = 0; run < 20; ++run) {
      warm_us.push_back(timed(db, buffer, params, &answered));
      if (!answered) {
        state.SkipWithError("a warm request found nothing to show");
        return;
      }
    }
    // An edit at the end of the first line: the next request meets a new
    // text, its lines where they were.
    std::string edited = text;
    edited.insert(edited.find('\n'), run_marker(after_edit_us.size()));
    buffer = buffer_of(std::move(edited));
    (void)db.upsert_source_file(Path("/bench/a.R"), buffer->text());
    after_edit_us.push_back(timed(db, buffer, params, &answered));
    if (!answered) {
      state.SkipWithError("the request after an edit found nothing to show");
      return;
    }
  }
  const double warm = median(warm_us);
  state.counters["p_us"] = p;
  state.counters["warm_us"] = warm;
  state.counters["after_edit_us"] = median(after_edit_us);
  state.counters["ratio"] = warm / p;
  state.counters["bound"] = 0.2;
  if (warm / p > 0.2) {
    const std::string why = "warm request " + std::to_string(warm) + " us against P " +
                            std::to_string(p) + " us: more than P/5";
    state.SkipWithError(why.c_str());
  }
}

void BM_HoverAgainstParse(benchmark::State &state) { position_request(state, true); }
BENCHMARK(BM_HoverAgainstParse)->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_SignatureHelpAgainstParse(benchmark::State &state) { position_request(state, false); }
BENCHMARK(BM_SignatureHelpAgainstParse)->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_FormattingAgainstFormat(benchmark::State &state) {
  const std::string &text = five_thousand_lines();
  incremental::IncrementalDatabase db;
  const text::SharedTextBuffer buffer = buffer_of(text);
  (void)db.upsert_source_file(Path("/bench/a.R"), buffer->text());
  std::vector<double> server_us;
  std::vector<double> format_us;
  for (auto _ : state) {
    const auto begin = Clock::now();
    auto formatted =
        formatter::check::format_for_rewrite(buffer->text(), formatter::FormatOptions{}, false);
    format_us.push_back(microseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(formatted);
    server_us.push_back(
        timed(db, buffer,
              request(lsp::protocol::RequestMethod::Formatting, &lsp::handlers::formatting,
                      lsp::handlers::FormattingInput{})));
  }
  const double server = median(server_us);
  const double format = median(format_us);
  state.counters["server_us"] = server;
  state.counters["format_us"] = format;
  state.counters["ratio"] = server / format;
  state.counters["bound"] = 1.2;
  if (server / format > 1.2) {
    const std::string why = "formatting " + std::to_string(server) + " us against format " +
                            std::to_string(format) + " us: more than 1.2x";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_FormattingAgainstFormat)->Iterations(5)->Unit(benchmark::kMicrosecond);

} // namespace
