// R parse throughput on the generated corpus: the lexer alone, lexer and
// parser (events), and the whole parse (lex + parse + tree build), one core
// each. The memory counters give bytes per source byte: the transient token
// and event lists, and the finished tree with its source.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/expr.hpp"
#include "orvex-parser/parser/lexer.hpp"
#include "orvex-parser/parser/tree_builder.hpp"

namespace {

using namespace orvex;

// 40 files of about 100 kB, as `orvex_corpus_gen` writes them: R files are
// parsed one at a time, and a file of that size is larger than nearly every
// file of a real package.
const std::vector<std::string> &corpus() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      out.push_back(bench::generate_corpus(100'000, seed));
    }
    return out;
  }();
  return files;
}

std::size_t corpus_bytes() {
  std::size_t bytes = 0;
  for (const std::string &file : corpus()) {
    bytes += file.size();
  }
  return bytes;
}

void set_throughput(benchmark::State &state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Lex(benchmark::State &state) {
  std::size_t n_tokens = 0;
  for (auto _ : state) {
    n_tokens = 0;
    for (const std::string &text : corpus()) {
      parser::lexer::TokenList tokens = parser::lexer::lex(text, false);
      n_tokens += tokens.size();
      benchmark::DoNotOptimize(tokens.size());
    }
  }
  set_throughput(state, corpus_bytes());
  state.counters["tokens_per_byte"] = static_cast<double>(n_tokens) / corpus_bytes();
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_LexAndParseEvents(benchmark::State &state) {
  std::size_t transient = 0;
  for (auto _ : state) {
    transient = 0;
    for (const std::string &text : corpus()) {
      parser::lexer::TokenList tokens =
          parser::core::split_closing_brackets(parser::lexer::lex(text, false));
      cst::EventList events;
      events.reserve(2 * tokens.size() + 16);
      std::vector<cst::ParseError> errors;
      parser::expr::Parser(tokens, events, errors, false).parse_file();
      transient += tokens.memory_bytes() +
                   events.capacity() * sizeof(cst::TreeEvent);
      benchmark::DoNotOptimize(events.data());
    }
  }
  set_throughput(state, corpus_bytes());
  state.counters["transient_bytes_per_byte"] = static_cast<double>(transient) / corpus_bytes();
}
BENCHMARK(BM_LexAndParseEvents)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State &state) {
  std::size_t tree_bytes = 0;
  std::size_t n_errors = 0;
  for (auto _ : state) {
    tree_bytes = 0;
    n_errors = 0;
    for (const std::string &text : corpus()) {
      cst::ParseResult result = parser::core::parse(text, parser::core::ParseOptions{});
      tree_bytes += result.tree->memory_bytes();
      n_errors += result.errors.size();
      benchmark::DoNotOptimize(result.tree.get());
    }
  }
  set_throughput(state, corpus_bytes());
  state.counters["tree_bytes_per_byte"] = static_cast<double>(tree_bytes) / corpus_bytes();
  state.counters["errors"] = static_cast<double>(n_errors);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// The roxygen part of the corpus: every `#'` line of the generated files,
// blocks kept apart by the blank line that ends each, parsed with markdown
// on. This measures the roxygen lexer and grouper on their own.
const std::vector<std::string> &roxygen_corpus() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (const std::string &file : corpus()) {
      std::string roxygen;
      bool in_block = false;
      std::size_t line_start = 0;
      while (line_start < file.size()) {
        std::size_t line_end = file.find('\n', line_start);
        if (line_end == std::string::npos) {
          line_end = file.size();
        }
        const std::string_view line(file.data() + line_start, line_end - line_start);
        if (line.starts_with("#'")) {
          roxygen.append(line).push_back('\n');
          in_block = true;
        } else if (in_block) {
          roxygen.push_back('\n');
          in_block = false;
        }
        line_start = line_end + 1;
      }
      out.push_back(std::move(roxygen));
    }
    return out;
  }();
  return files;
}

// The same texts with every `#'` marker turned into `#:`: byte for byte
// the same input, but each documentation line is one plain comment. The
// difference to the roxygen figures is what roxygen parsing costs.
std::vector<std::string> as_plain_comments(const std::vector<std::string> &texts) {
  std::vector<std::string> out;
  for (std::string text : texts) {
    for (std::size_t at = text.find("#'"); at != std::string::npos; at = text.find("#'", at + 2)) {
      text[at + 1] = ':';
    }
    out.push_back(std::move(text));
  }
  return out;
}

void parse_all(benchmark::State &state, const std::vector<std::string> &texts, bool markdown) {
  std::size_t bytes = 0;
  for (const std::string &text : texts) {
    bytes += text.size();
  }
  std::size_t tree_bytes = 0;
  for (auto _ : state) {
    tree_bytes = 0;
    for (const std::string &text : texts) {
      cst::ParseResult result = parser::core::parse(text, parser::core::ParseOptions{markdown});
      tree_bytes += result.tree->memory_bytes();
      benchmark::DoNotOptimize(result.tree.get());
    }
  }
  set_throughput(state, bytes);
  state.counters["tree_bytes_per_byte"] = static_cast<double>(tree_bytes) / bytes;
}

void BM_ParseRoxygen(benchmark::State &state) { parse_all(state, roxygen_corpus(), true); }
BENCHMARK(BM_ParseRoxygen)->Unit(benchmark::kMillisecond);

void BM_ParseRoxygenAsComments(benchmark::State &state) {
  static const std::vector<std::string> texts = as_plain_comments(roxygen_corpus());
  parse_all(state, texts, true);
}
BENCHMARK(BM_ParseRoxygenAsComments)->Unit(benchmark::kMillisecond);

// The whole corpus, R code with its roxygen blocks, markdown on.
void BM_ParseMarkdown(benchmark::State &state) { parse_all(state, corpus(), true); }
BENCHMARK(BM_ParseMarkdown)->Unit(benchmark::kMillisecond);

void BM_ParseMarkdownAsComments(benchmark::State &state) {
  static const std::vector<std::string> texts = as_plain_comments(corpus());
  parse_all(state, texts, true);
}
BENCHMARK(BM_ParseMarkdownAsComments)->Unit(benchmark::kMillisecond);

} // namespace
