// Text utilities: line index construction and conversions, buffer edits and
// the line diff.
//
// Conversions must not allocate, so this program counts calls to operator
// new; the `allocs` counter of a conversion benchmark is the number of
// allocations per conversion and must read 0. The counting replacement
// forwards to malloc, which is the process allocator in these builds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "src/text/buffer.hpp"
#include "src/text/line_diff.hpp"
#include "src/text/line_index.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

void *counted_allocation(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size) { return counted_allocation(size); }
void *operator new[](std::size_t size) { return counted_allocation(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void *memory, const std::nothrow_t &) noexcept { std::free(memory); }
void operator delete[](void *memory, const std::nothrow_t &) noexcept { std::free(memory); }

namespace {

using orvex::text::LineIndex;
using orvex::text::Position;
using orvex::text::PositionEncoding;

// Corpus code with a comment holding 2-, 3- and 4-byte characters on every
// fourth line, so that UTF-16 conversions walk real multibyte entries.
std::string text_with_multibyte(std::size_t bytes) {
  const std::string corpus = orvex::bench::generate_corpus(bytes);
  std::string text;
  text.reserve(corpus.size() + corpus.size() / 8);
  std::size_t line_idx = 0;
  for (const char c : corpus) {
    if (c == '\n' && ++line_idx % 4 == 0) {
      text += "  # \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    }
    text += c;
  }
  return text;
}

// The first `n_lines` lines of the corpus.
std::string corpus_lines(std::size_t n_lines) {
  const std::string corpus = orvex::bench::generate_corpus(n_lines * 60);
  std::size_t end = 0;
  for (std::size_t line = 0; line < n_lines && end != std::string::npos; ++line) {
    end = corpus.find('\n', end);
    end = end == std::string::npos ? end : end + 1;
  }
  return corpus.substr(0, end);
}

void BM_LineIndexCreate(benchmark::State &state) {
  const std::string text = text_with_multibyte(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto index = LineIndex::create(text);
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LineIndexCreate)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_OffsetToPosition(benchmark::State &state) {
  const auto encoding = static_cast<PositionEncoding>(state.range(0));
  const std::string text = text_with_multibyte(1 << 20);
  const LineIndex index = *LineIndex::create(text);
  std::mt19937_64 random(1);
  std::vector<std::uint64_t> offsets(4096);
  for (auto &offset : offsets) {
    offset = random() % (text.size() + 1);
  }
  const std::uint64_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    for (const std::uint64_t offset : offsets) {
      benchmark::DoNotOptimize(index.offset_to_position(offset, encoding));
    }
  }
  const auto conversions = static_cast<double>(state.iterations() * offsets.size());
  state.counters["allocs"] =
      static_cast<double>(g_allocations.load() - allocations_before) / conversions;
  state.SetItemsProcessed(static_cast<std::int64_t>(conversions));
}
BENCHMARK(BM_OffsetToPosition)->Arg(0)->Arg(1)->ArgName("utf16");

void BM_PositionToOffset(benchmark::State &state) {
  const auto encoding = static_cast<PositionEncoding>(state.range(0));
  const std::string text = text_with_multibyte(1 << 20);
  const LineIndex index = *LineIndex::create(text);
  std::mt19937_64 random(2);
  std::vector<Position> positions(4096);
  for (auto &position : positions) {
    position = {static_cast<std::uint32_t>(random() % index.line_count()),
                static_cast<std::uint32_t>(random() % 80)};
  }
  const std::uint64_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    for (const Position position : positions) {
      benchmark::DoNotOptimize(index.position_to_offset(position, encoding));
    }
  }
  const auto conversions = static_cast<double>(state.iterations() * positions.size());
  state.counters["allocs"] =
      static_cast<double>(g_allocations.load() - allocations_before) / conversions;
  state.SetItemsProcessed(static_cast<std::int64_t>(conversions));
}
BENCHMARK(BM_PositionToOffset)->Arg(0)->Arg(1)->ArgName("utf16");

// Editor positions, whose lines also end at lone carriage returns, in UTF-16:
// a CRLF text (no lone CR: the plain path) and one with a lone CR ending
// every tenth line (the merged line starts are searched).
void BM_PositionToOffsetProtocol(benchmark::State &state) {
  const bool lone_crs = state.range(0) != 0;
  std::string text;
  std::size_t line_idx = 0;
  for (const char c : text_with_multibyte(1 << 20)) {
    if (c == '\n') {
      text += lone_crs && ++line_idx % 10 == 0 ? "\r" : "\r\n";
    } else {
      text += c;
    }
  }
  const LineIndex index = *LineIndex::create(text);
  std::mt19937_64 random(4);
  std::vector<Position> positions(4096);
  const auto lines =
      static_cast<std::uint32_t>(index.line_count() + index.lone_carriage_returns().size());
  for (auto &position : positions) {
    position = {static_cast<std::uint32_t>(random() % lines),
                static_cast<std::uint32_t>(random() % 80)};
  }
  const std::uint64_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    for (const Position position : positions) {
      benchmark::DoNotOptimize(index.position_to_offset(position, PositionEncoding::Utf16,
                                                        orvex::text::LineBreaks::Protocol));
    }
  }
  const auto conversions = static_cast<double>(state.iterations() * positions.size());
  state.counters["allocs"] =
      static_cast<double>(g_allocations.load() - allocations_before) / conversions;
  state.SetItemsProcessed(static_cast<std::int64_t>(conversions));
}
BENCHMARK(BM_PositionToOffsetProtocol)->Arg(0)->Arg(1)->ArgName("lone_crs");

void BM_OffsetToLineCol(benchmark::State &state) {
  const std::string text = text_with_multibyte(1 << 20);
  const LineIndex index = *LineIndex::create(text);
  std::mt19937_64 random(3);
  std::vector<std::uint64_t> offsets(4096);
  for (auto &offset : offsets) {
    offset = random() % (text.size() + 1);
  }
  const std::uint64_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    for (const std::uint64_t offset : offsets) {
      benchmark::DoNotOptimize(index.offset_to_line_col(offset));
    }
  }
  const auto conversions = static_cast<double>(state.iterations() * offsets.size());
  state.counters["allocs"] =
      static_cast<double>(g_allocations.load() - allocations_before) / conversions;
  state.SetItemsProcessed(static_cast<std::int64_t>(conversions));
}
BENCHMARK(BM_OffsetToLineCol);

// One keystroke into the middle of a 10,000-line document held by a single
// handle: the text is copied, the index shifted in place.
void BM_ApplyChange(benchmark::State &state) {
  orvex::text::SharedTextBuffer document(*orvex::text::TextBuffer::create(corpus_lines(10'000)));
  std::uint64_t middle = document->text().size() / 2;
  for (auto _ : state) {
    auto changed = document.apply_change(middle, middle, "x");
    benchmark::DoNotOptimize(changed);
  }
  state.counters["bytes"] = static_cast<double>(document->text().size());
}
BENCHMARK(BM_ApplyChange)->Unit(benchmark::kMicrosecond);

// Two 10,000-line texts that differ in about 150 scattered places: every
// 200th line changed, every 250th removed, a line added after every 300th.
void BM_DiffLines10k(benchmark::State &state) {
  const std::string old_text = corpus_lines(10'000);
  std::string new_text;
  std::size_t line_idx = 0;
  std::size_t start = 0;
  while (start < old_text.size()) {
    const std::size_t end = old_text.find('\n', start) + 1;
    const std::string_view line(old_text.data() + start, end - start);
    ++line_idx;
    if (line_idx % 200 == 0) {
      new_text += "changed_" + std::to_string(line_idx) + " <- TRUE\n";
    } else if (line_idx % 250 != 0) {
      new_text += line;
    }
    if (line_idx % 300 == 0) {
      new_text += "  added(" + std::to_string(line_idx) + ")\n";
    }
    start = end;
  }
  std::size_t n_ops = 0;
  const std::uint64_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    const orvex::text::LineDiff diff = orvex::text::diff_lines(old_text, new_text);
    n_ops = diff.ops.size();
    benchmark::DoNotOptimize(diff);
  }
  state.counters["ops"] = static_cast<double>(n_ops);
  // Allocations per diff: the tables are allocated in bulk, a few per gap.
  state.counters["allocs"] = static_cast<double>(g_allocations.load() - allocations_before) /
                             static_cast<double>(state.iterations());
}
BENCHMARK(BM_DiffLines10k)->Unit(benchmark::kMillisecond);

// The costliest gaps the search accepts: no line in common, so the search
// runs to the full edit distance. Arguments: old and new line counts.
void BM_DiffGapWorstCase(benchmark::State &state) {
  const auto n_old = static_cast<std::size_t>(state.range(0));
  const auto n_new = static_cast<std::size_t>(state.range(1));
  std::vector<std::string> storage;
  for (std::size_t i = 0; i < n_old; ++i) {
    storage.push_back("old " + std::to_string(i % 7) + "\n");
  }
  for (std::size_t i = 0; i < n_new; ++i) {
    storage.push_back("new " + std::to_string(i % 7) + "\n");
  }
  const std::vector<std::string_view> lines(storage.begin(), storage.end());
  const std::span<const std::string_view> all(lines);
  for (auto _ : state) {
    orvex::text::DiffOpBuilder builder;
    orvex::text::diff_line_span(all.first(n_old), all.subspan(n_old), builder);
    benchmark::DoNotOptimize(builder);
  }
}
BENCHMARK(BM_DiffGapWorstCase)
    ->Args({1000, 1000})
    ->Args({250, 3750})
    ->Unit(benchmark::kMillisecond);

} // namespace
