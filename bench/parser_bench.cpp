// R parse throughput, one core each: the lexer alone, lexer and parser
// building the tree, and the whole parse (escape checks and the release of
// passed tokens included). Each stage runs
// on the generated corpus and, when it has been fetched, on the real-world
// corpus (realworld_corpus.hpp) seen three ways:
//   realworld_joined   every file joined into one text, as one large file;
//   realworld_files    the same files parsed one at a time, as a package;
//   realworld_roxygen  the roxygen-heavy files joined, documentation mostly.
// The memory counters give bytes per source byte: the transient token
// list, and the finished tree with its source.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/realworld_corpus.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/expr.hpp"
#include "orvex-parser/parser/lexer.hpp"
#include "orvex-parser/parser/tree_builder.hpp"

namespace {

using namespace orvex;

// Texts parsed one at a time, and their total size.
struct Corpus {
  std::vector<std::string> texts;
  std::size_t bytes = 0;
};

Corpus make_corpus(std::vector<std::string> texts) {
  Corpus corpus{std::move(texts), 0};
  for (const std::string &text : corpus.texts) {
    corpus.bytes += text.size();
  }
  return corpus;
}

// 40 files of about 100 kB, as `orvex_corpus_gen` writes them: R files are
// parsed one at a time, and a file of that size is larger than nearly every
// file of a real package.
const Corpus &generated_corpus() {
  static const Corpus corpus = [] {
    std::vector<std::string> out;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      out.push_back(bench::generate_corpus(100'000, seed));
    }
    return make_corpus(std::move(out));
  }();
  return corpus;
}

struct RealworldViews {
  Corpus joined;
  Corpus files;
  Corpus roxygen;
};

// Read on first use, so that a run filtered to other benchmarks does not
// read tens of MB.
const Result<RealworldViews> &realworld_views() {
  static const Result<RealworldViews> views = []() -> Result<RealworldViews> {
    Result<std::vector<Path>> paths = bench::find_realworld_files();
    if (!paths) {
      return std::unexpected(paths.error());
    }
    Result<bench::RealworldCorpus> corpus = bench::read_realworld_corpus(*paths);
    if (!corpus) {
      return std::unexpected(corpus.error());
    }
    if (corpus->n_not_utf8 > 0) {
      std::fprintf(stderr, "note: %zu real-world file(s) left out: not UTF-8\n",
                   corpus->n_not_utf8);
    }
    RealworldViews out;
    out.joined = make_corpus({bench::join_texts(corpus->texts)});
    out.roxygen = make_corpus({bench::join_texts(bench::roxygen_heavy_texts(corpus->texts))});
    out.files = make_corpus(std::move(corpus->texts));
    return out;
  }();
  return views;
}

// Where a benchmark takes its texts from; null after `SkipWithError` when
// they cannot be read.
using CorpusSource = const Corpus *(*)(benchmark::State &);

const Corpus *generated(benchmark::State &) { return &generated_corpus(); }

template <Corpus RealworldViews::*View> const Corpus *realworld(benchmark::State &state) {
  const Result<RealworldViews> &views = realworld_views();
  if (!views) {
    state.SkipWithError(views.error().to_string().c_str());
    return nullptr;
  }
  return &((*views).*View);
}

void set_throughput(benchmark::State &state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void lex(benchmark::State &state, const Corpus &corpus) {
  std::size_t n_tokens = 0;
  for (auto _ : state) {
    n_tokens = 0;
    for (const std::string &text : corpus.texts) {
      parser::lexer::TokenList tokens = parser::lexer::lex(text, false);
      n_tokens += tokens.size();
      benchmark::DoNotOptimize(tokens.size());
    }
  }
  set_throughput(state, corpus.bytes);
  state.counters["tokens_per_byte"] = static_cast<double>(n_tokens) / corpus.bytes;
}

// Lexing and parsing into a tree, with every token kept to the end and no
// check of escapes: what `parse` costs beyond these is its own.
void lex_and_build(benchmark::State &state, const Corpus &corpus) {
  std::size_t transient = 0;
  for (auto _ : state) {
    transient = 0;
    for (const std::string &text : corpus.texts) {
      parser::lexer::TokenList tokens =
          parser::core::split_closing_brackets(parser::lexer::lex(text, false));
      cst::TreeBuilder builder(SharedText(text), cst::Language::R);
      std::vector<cst::ParseError> errors;
      parser::expr::Parser(tokens, builder, errors, false).parse_file();
      transient += tokens.memory_bytes();
      const cst::TreePtr tree = builder.finish();
      benchmark::DoNotOptimize(tree.get());
    }
  }
  set_throughput(state, corpus.bytes);
  state.counters["transient_bytes_per_byte"] = static_cast<double>(transient) / corpus.bytes;
}

// The whole parse with the options of `orvex parse`.
void parse(benchmark::State &state, const Corpus &corpus) {
  std::size_t tree_bytes = 0;
  std::size_t n_errors = 0;
  for (auto _ : state) {
    tree_bytes = 0;
    n_errors = 0;
    for (const std::string &text : corpus.texts) {
      cst::ParseResult result = parser::core::parse(text, parser::core::ParseOptions{});
      tree_bytes += result.tree->memory_bytes();
      n_errors += result.errors.size();
      benchmark::DoNotOptimize(result.tree.get());
    }
  }
  set_throughput(state, corpus.bytes);
  state.counters["tree_bytes_per_byte"] = static_cast<double>(tree_bytes) / corpus.bytes;
  state.counters["errors"] = static_cast<double>(n_errors);
}

// The roxygen part of the generated corpus: every `#'` line of the files,
// blocks kept apart by the blank line that ends each, parsed with markdown
// on. This measures the roxygen lexer and grouper on their own.
const Corpus &roxygen_corpus() {
  static const Corpus corpus = [] {
    std::vector<std::string> out;
    for (const std::string &file : generated_corpus().texts) {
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
    return make_corpus(std::move(out));
  }();
  return corpus;
}

const Corpus *roxygen(benchmark::State &) { return &roxygen_corpus(); }

// The same texts with every `#'` marker turned into `#:`: byte for byte
// the same input, but each documentation line is one plain comment. The
// difference to the roxygen figures is what roxygen parsing costs.
Corpus as_plain_comments(const Corpus &corpus) {
  std::vector<std::string> out;
  for (std::string text : corpus.texts) {
    for (std::size_t at = text.find("#'"); at != std::string::npos; at = text.find("#'", at + 2)) {
      text[at + 1] = ':';
    }
    out.push_back(std::move(text));
  }
  return make_corpus(std::move(out));
}

template <CorpusSource Source> const Corpus *plain_comments(benchmark::State &state) {
  const Corpus *original = Source(state);
  if (original == nullptr) {
    return nullptr;
  }
  static const Corpus corpus = as_plain_comments(*original);
  return &corpus;
}

// The whole parse with markdown on, for the roxygen figures.
void parse_markdown(benchmark::State &state, const Corpus &corpus) {
  std::size_t tree_bytes = 0;
  for (auto _ : state) {
    tree_bytes = 0;
    for (const std::string &text : corpus.texts) {
      cst::ParseResult result = parser::core::parse(text, parser::core::ParseOptions{true});
      tree_bytes += result.tree->memory_bytes();
      benchmark::DoNotOptimize(result.tree.get());
    }
  }
  set_throughput(state, corpus.bytes);
  state.counters["tree_bytes_per_byte"] = static_cast<double>(tree_bytes) / corpus.bytes;
}

using Stage = void (*)(benchmark::State &, const Corpus &);

void add(const std::string &name, Stage stage, CorpusSource source) {
  benchmark::RegisterBenchmark(name.c_str(), [stage, source](benchmark::State &state) {
    if (const Corpus *corpus = source(state)) {
      stage(state, *corpus);
    }
  })->Unit(benchmark::kMillisecond);
}

// Registered in this order so that each stage prints as one table (the
// tabular output starts a new table when the counters change), the
// generated corpus first and the real-world views below it.
const bool registered = [] {
  const Result<std::vector<Path>> realworld_files = bench::find_realworld_files();
  if (!realworld_files) {
    std::fprintf(stderr, "real-world corpus skipped: %s\n",
                 realworld_files.error().to_string().c_str());
  }
  const struct {
    const char *suffix;
    CorpusSource source;
  } corpora[] = {
      {"", generated},
      {"/realworld_joined", realworld<&RealworldViews::joined>},
      {"/realworld_files", realworld<&RealworldViews::files>},
      {"/realworld_roxygen", realworld<&RealworldViews::roxygen>},
  };
  const std::size_t n_corpora = realworld_files ? std::size(corpora) : 1;
  const struct {
    const char *name;
    Stage stage;
  } stages[] = {{"BM_Lex", lex}, {"BM_LexAndBuild", lex_and_build}, {"BM_Parse", parse}};
  for (const auto &stage : stages) {
    for (std::size_t i = 0; i < n_corpora; ++i) {
      add(std::string(stage.name) + corpora[i].suffix, stage.stage, corpora[i].source);
    }
  }

  add("BM_ParseRoxygen", parse_markdown, roxygen);
  add("BM_ParseRoxygenAsComments", parse_markdown, plain_comments<roxygen>);
  // The whole generated corpus, R code with its roxygen blocks, and the
  // real-world roxygen-heavy files, markdown on.
  add("BM_ParseMarkdown", parse_markdown, generated);
  add("BM_ParseMarkdownAsComments", parse_markdown, plain_comments<generated>);
  if (realworld_files) {
    add("BM_ParseMarkdown/realworld_roxygen", parse_markdown, realworld<&RealworldViews::roxygen>);
    add("BM_ParseMarkdownAsComments/realworld_roxygen", parse_markdown,
        plain_comments<realworld<&RealworldViews::roxygen>>);
  }
  return true;
}();

} // namespace
