// Formatter engine speed on nesting: value-position `if`s inside `if`s,
// `else if` ladders, and closures passed to calls inside closures, at
// growing depths. Each level's layout is built once and shared by the forms
// offered for it, so the time per level should stay flat as the depth grows.
#include <benchmark/benchmark.h>

#include <string>

#include "orvex-formatter/formatter/format.hpp"

namespace {

namespace formatter = orvex::formatter;

// `value <- if (condition_0) if (condition_1) ... result`.
std::string nested_ifs(int depth) {
  std::string text = "value <- ";
  for (int level = 0; level < depth; ++level) {
    text += "if (condition_" + std::to_string(level) + ") ";
  }
  return text + "result\n";
}

// `value <- if (c0) a0 else if (c1) a1 else ... otherwise`.
std::string else_if_ladder(int depth) {
  std::string text = "value <- ";
  for (int level = 0; level < depth; ++level) {
    const std::string id = std::to_string(level);
    text += "if (condition_" + id + ") answer_" + id + " else ";
  }
  return text + "otherwise\n";
}

// `lapply(xs, function(x0) lapply(x0, function(x1) ... f(x, y)))`, with a
// value-position `if` in each closure.
std::string nested_closures(int depth) {
  std::string text = "out <- ";
  std::string close;
  for (int level = 0; level < depth; ++level) {
    const std::string id = std::to_string(level);
    text += "lapply(xs_" + id + ", function(x" + id + ") if (is.null(x" + id + ")) NULL else ";
    close += ")";
  }
  return text + "f(x, y)" + close + "\n";
}

template <std::string (*Build)(int)> void BM_FormatNested(benchmark::State &state) {
  const std::string text = Build(static_cast<int>(state.range(0)));
  const formatter::FormatOptions options;
  std::size_t bytes = 0;
  for (auto _ : state) {
    formatter::FormatResult<std::string> formatted = formatter::format_source(text, options, {});
    if (!formatted) {
      state.SkipWithError(formatter::format_error_display(formatted.error()).c_str());
      return;
    }
    bytes = formatted->size();
    benchmark::DoNotOptimize(formatted->data());
  }
  state.counters["depth"] = static_cast<double>(state.range(0));
  state.counters["output_bytes"] = static_cast<double>(bytes);
  state.counters["ns_per_level"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FormatNested<nested_ifs>)
    ->Name("BM_FormatNestedIfs")
    ->Arg(10)
    ->Arg(40)
    ->Arg(160)
    ->Arg(480)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormatNested<else_if_ladder>)
    ->Name("BM_FormatElseIfLadder")
    ->Arg(10)
    ->Arg(40)
    ->Arg(160)
    ->Arg(480)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormatNested<nested_closures>)
    ->Name("BM_FormatNestedClosures")
    ->Arg(5)
    ->Arg(20)
    ->Arg(80)
    ->Arg(160)
    ->Unit(benchmark::kMicrosecond);

} // namespace
