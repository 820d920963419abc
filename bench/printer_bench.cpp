// Printer speed: nested conditional groups, whose candidates share their
// bodies the way the rules build `if` statements and closures passed to
// calls, at growing depths (the time per level should stay flat: decisions
// are made once per node and position), and the throughput of printing the
// layout of a large file, in megabytes of output per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "orvex-formatter/formatter/ir.hpp"
#include "orvex-formatter/formatter/printer.hpp"

namespace {

using orvex::formatter::GroupFlags;
using orvex::formatter::Ir;
using orvex::formatter::IrArena;
namespace ir = orvex::formatter::ir;
namespace printer = orvex::formatter::printer;

constexpr std::uint64_t kWidth = 80;
constexpr std::uint64_t kIndent = 2;

// `name(a, b, ...)`: flat when it fits, else one argument per line.
Ir call(IrArena &arena, std::string_view name, const std::vector<Ir> &args) {
  const Ir separator = ir::concat2(arena, arena.text(","), arena.line());
  return arena.group(ir::concat4(
      arena, arena.text(std::string(name) + "("),
      arena.indent(ir::concat2(arena, arena.soft_line(), ir::join_ir(arena, args, separator))),
      arena.soft_line(), arena.text(")")));
}

Ir braced(IrArena &arena, std::string_view head, Ir body, std::string_view tail) {
  return ir::concat4(arena, arena.text(head),
                     arena.indent(ir::concat2(arena, arena.hard_line(), body)), arena.hard_line(),
                     arena.text(tail));
}

// if (cond) <inner> on one line when its first line fits, else braced; both
// candidates share `inner`.
Ir nested_ifs(IrArena &arena, int depth) {
  Ir inner = call(arena, "do_something", {arena.text("value"), arena.text("other_value")});
  for (int level = 0; level < depth; ++level) {
    const std::string head = "if (condition_" + std::to_string(level) + ")";
    const std::vector<Ir> candidates{ir::concat2(arena, arena.text(head + " "), inner),
                                     braced(arena, head + " {", inner, "}")};
    inner = arena.conditional_group(candidates);
  }
  return inner;
}

// lapply(xs, function(x) { <body> }) hugging the call, or with the arguments
// on lines of their own; chosen by whether every line fits; both candidates
// share `body`.
Ir nested_closures(IrArena &arena, int depth) {
  Ir body = ir::concat2(arena, call(arena, "f", {arena.text("x"), arena.text("y")}),
                        arena.trailing_comment(" # innermost", false));
  for (int level = 0; level < depth; ++level) {
    const std::string fn = "function(x" + std::to_string(level) + ") {";
    const Ir hug = braced(arena, "lapply(xs, " + fn, body, "})");
    const Ir expanded =
        ir::concat4(arena, arena.text("lapply("),
                    arena.indent(ir::concat4(arena, arena.hard_line(), arena.text("xs,"),
                                             arena.hard_line(), braced(arena, fn, body, "}"))),
                    arena.hard_line(), arena.text(")"));
    const std::vector<Ir> candidates{hug, expanded};
    body = arena.conditional_group_all_lines(candidates);
  }
  return body;
}

template <Ir (*Build)(IrArena &, int)> void BM_PrinterNested(benchmark::State &state) {
  IrArena arena;
  const Ir root = Build(arena, static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = printer::print(root, kWidth, kIndent, 0, 0, printer::PrintMode::Break);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["depth"] = static_cast<double>(state.range(0));
  state.counters["output_bytes"] = static_cast<double>(bytes);
  state.counters["ns_per_level"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PrinterNested<nested_ifs>)
    ->Name("BM_PrinterNestedIfs")
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrinterNested<nested_closures>)
    ->Name("BM_PrinterNestedClosures")
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMicrosecond);

// The layout of a file of `n` functions, each a few statements: assignments
// of calls with nested calls, pipes broken over lines, an `if` offered as a
// one-liner or braced, trailing comments that align, and blank lines.
Ir large_file(IrArena &arena, int n_functions) {
  std::vector<Ir> statements;
  for (int f = 0; f < n_functions; ++f) {
    const std::string id = std::to_string(f);
    std::vector<Ir> body;
    body.push_back(ir::concat3(
        arena, arena.text("result_" + id + " <- "),
        call(arena, "compute_summary",
             {arena.text("data"), arena.text("group = \"region_" + id + "\""),
              call(arena, "list", {arena.text("na.rm = TRUE"), arena.text("weights = w")})}),
        arena.trailing_comment(" # summary per region", false)));
    body.push_back(ir::concat2(arena, arena.text("n <- length(result_" + id + ")"),
                               arena.trailing_comment(" # count", false)));
    const Ir pipe = arena.group(ir::concat3(
        arena, arena.text("result_" + id),
        arena.indent(ir::concat4(arena, arena.line(), arena.text("|> filter(n > 0)"), arena.line(),
                                 arena.text("|> arrange(desc(value), name)"))),
        arena.empty()));
    body.push_back(ir::concat2(arena, arena.text("out <- "), pipe));
    const Ir branch = call(arena, "warning", {arena.text("\"no rows in region " + id + "\"")});
    const std::vector<Ir> if_candidates{ir::concat2(arena, arena.text("if (n == 0) "), branch),
                                        braced(arena, "if (n == 0) {", branch, "}")};
    body.push_back(arena.conditional_group(if_candidates));
    body.push_back(arena.text("out"));
    const Ir joined = ir::join_ir(arena, body, arena.hard_line());
    statements.push_back(braced(arena, "summarise_" + id + " <- function(data, w) {", joined, "}"));
  }
  return ir::join_ir(arena, statements, arena.blank_line());
}

void BM_PrinterLargeFile(benchmark::State &state) {
  IrArena arena;
  const Ir root = large_file(arena, static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = printer::print(root, kWidth, kIndent, 0, 0, printer::PrintMode::Break);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
  state.counters["output_bytes"] = static_cast<double>(bytes);
  state.counters["layout_nodes"] = static_cast<double>(arena.node_count());
}
BENCHMARK(BM_PrinterLargeFile)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
