// A one-character edit in a file of 5,000 lines: the incremental reparse
// against a full parse of the edited text. The edit types one letter inside
// a name in the middle of the file, the commonest keystroke; the token region
// takes it, so the cost is one relex of the name plus the splice, which
// copies the unchanged tree arrays into the new tree. A name typed on at
// the end of the last line is timed the same way.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/corpus.hpp"
#include "orvex-base/error.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/reparse.hpp"

namespace {

using namespace orvex;

struct EditedFile {
  std::string text;
  cst::ParseResult parsed;
  parser::reparse::TextChange change;
};

// Grows the corpus until it has 5,000 lines and places the edit inside the
// first name of at least three letters after the middle of the file.
const EditedFile &edited_file() {
  static const EditedFile file = [] {
    EditedFile out;
    std::size_t bytes = 150'000;
    for (;;) {
      out.text = bench::generate_corpus(bytes, 7);
      std::size_t lines = 0;
      for (char c : out.text) {
        lines += c == '\n';
      }
      if (lines >= 5'000) {
        break;
      }
      bytes += bytes / 4;
    }
    out.parsed = parser::core::parse(out.text, {});
    for (cst::CstToken token =
             out.parsed.root()
                 .covering_element({static_cast<std::uint32_t>(out.text.size() / 2),
                                    static_cast<std::uint32_t>(out.text.size() / 2)})
                 .as_token();
         token; token = token.next_token()) {
      if (token.kind() == cst::CstKind::IDENT && token.span().length() >= 3) {
        out.change = {token.span().start + 1, token.span().start + 1, "x"};
        break;
      }
    }
    return out;
  }();
  return file;
}

void BM_ReparseOneCharacter(benchmark::State &state) {
  const EditedFile &file = edited_file();
  for (auto _ : state) {
    auto result = parser::reparse::reparse_change(file.parsed.root(), file.text, file.parsed.errors,
                                                  file.change, {});
    check_invariant(result.has_value(), "reparse bench: the edit was not reparsed in place");
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes"] = static_cast<double>(file.text.size());
}
BENCHMARK(BM_ReparseOneCharacter)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_FullParseAfterOneCharacter(benchmark::State &state) {
  const EditedFile &file = edited_file();
  const std::string new_text = parser::reparse::apply_change(file.change, file.text);
  for (auto _ : state) {
    auto result = parser::core::parse(new_text, {});
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes"] = static_cast<double>(new_text.size());
}
BENCHMARK(BM_FullParseAfterOneCharacter)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The splice alone: the edited name's token replaced by itself, which is
// the part of the reparse that grows with the file.
void BM_SpliceOnly(benchmark::State &state) {
  const EditedFile &file = edited_file();
  const cst::CstElement token = file.parsed.root().covering_element(
      {static_cast<std::uint32_t>(file.change.start), static_cast<std::uint32_t>(file.change.end)});
  const SharedText source(file.text);
  for (auto _ : state) {
    auto tree = cst::replace_element(*file.parsed.tree, token, token, source);
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_SpliceOnly)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A name typed on at the end of the file's last line, where completion is
// asked most: the edit lies at the name's edge, and the name takes it.
void BM_ReparseNameTypedOnAtTheEnd(benchmark::State &state) {
  const std::string text = edited_file().text + "a\n";
  const cst::ParseResult parsed = parser::core::parse(text, {});
  const parser::reparse::TextChange change{text.size() - 1, text.size() - 1, "b"};
  for (auto _ : state) {
    auto result = parser::reparse::reparse_change(parsed.root(), text, parsed.errors, change, {});
    check_invariant(result.has_value(), "reparse bench: the name typed on was not reparsed");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ReparseNameTypedOnAtTheEnd)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A space typed at the start of a line inside a top-level roxygen block in
// the middle of the file: the block is parsed again on its own and spliced
// in for the old one, so past the block the cost is the splice.
void BM_ReparseInRoxygenBlock(benchmark::State &state) {
  const EditedFile &file = edited_file();
  parser::reparse::TextChange change{};
  for (cst::CstElement child : file.parsed.root().children()) {
    const cst::TextSpan span = child.span();
    if (span.start < file.text.size() / 2 || !child.is_node() ||
        child.as_node().kind() != cst::CstKind::ROXYGEN_BLOCK) {
      continue;
    }
    const std::size_t line = file.text.find('\n', span.start);
    if (line + 1 < span.end) {
      change = {line + 1, line + 1, " "};
      break;
    }
  }
  for (auto _ : state) {
    auto result = parser::reparse::reparse_change(file.parsed.root(), file.text, file.parsed.errors,
                                                  change, {});
    check_invariant(result.has_value(),
                    "reparse bench: the roxygen edit was not reparsed in place");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ReparseInRoxygenBlock)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A space typed before an operator inside the first top-level call in the
// middle of the file: the statement is parsed again and spliced in.
void BM_ReparseInStatement(benchmark::State &state) {
  const EditedFile &file = edited_file();
  parser::reparse::TextChange change{};
  for (cst::CstElement child : file.parsed.root().children()) {
    if (child.span().start < file.text.size() / 2 || !child.is_node() ||
        child.as_node().kind() == cst::CstKind::ROXYGEN_BLOCK || child.span().length() < 40) {
      continue;
    }
    const std::size_t at = child.span().start + child.span().length() / 2;
    const cst::CstToken token =
        file.parsed.root()
            .covering_element({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at)})
            .as_token();
    if (token && token.kind() == cst::CstKind::WHITESPACE) {
      change = {token.span().start, token.span().start, "\n"};
      auto probe = parser::reparse::reparse_change(file.parsed.root(), file.text,
                                                   file.parsed.errors, change, {});
      if (probe) {
        break;
      }
    }
  }
  for (auto _ : state) {
    auto result = parser::reparse::reparse_change(file.parsed.root(), file.text, file.parsed.errors,
                                                  change, {});
    check_invariant(result.has_value(), "reparse bench: the statement edit was not reparsed");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ReparseInStatement)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
