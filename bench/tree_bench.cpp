// Tree building throughput and memory per source byte.
//
// The events come from a small structural scanner (tokens by character
// class, a node per bracket pair, per argument and per operator with its
// right operand), so the builder is measured on its own, with token and
// node densities close to those of a real parse; the counters report both.
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "orvex-parser/cst/builder.hpp"

namespace {

using orvex::cst::CstKind;
using orvex::cst::SourceToken;
using orvex::cst::TreeEvent;

// The builder's three inputs. Token offsets index `text`, and token events index `tokens`, so the
// three must stay together and in step.
struct Input {
  std::string text;
  std::vector<SourceToken> tokens;
  std::vector<TreeEvent> events;
};

// Bytes from 0x80 up count as name bytes, which keeps a multibyte character inside one token.
bool is_name_byte(unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c >= 0x80; }

// Each round turns bytes [i, j) into one token and continues at j, so the tokens cover the text
// without gaps or overlaps. For `f(a)` the events are: token f, enter CALL_EXPR, token (, enter
// ARG, token a, leave, token ), leave. The callee name stays outside the call node.
Input scan(std::string text) {
  Input input;
  input.text = std::move(text);
  const std::string &s = input.text;
  // Only the depth is used: a closing bracket of any kind closes the innermost open one.
  std::vector<char> open; // bracket stack
  // At most one operator node is open at a time, and it is always the innermost node. Anything
  // that enters or leaves a bracket or argument must therefore close it first, or the leave events
  // would pair with the wrong nodes.
  bool operand_open = false;
  auto add = [&](std::size_t start, std::size_t end, CstKind kind) {
    input.tokens.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end),
                            orvex::cst::to_raw(kind)});
    // The event carries the token's index, so the token has to be pushed first.
    input.events.push_back(TreeEvent::token(input.tokens.size() - 1));
  };
  auto close_operand = [&] {
    if (operand_open) {
      input.events.push_back(TreeEvent::leave());
      operand_open = false;
    }
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t j = i + 1;
    if (c == ' ') {
      while (j < s.size() && s[j] == ' ') {
        ++j;
      }
      add(i, j, CstKind::WHITESPACE);
    } else if (c == '\n') {
      // Closed before the token is added, so the newline falls outside an operator node left
      // without an operand.
      close_operand();
      add(i, j, CstKind::NEWLINE);
    } else if (c == '#') {
      while (j < s.size() && s[j] != '\n') {
        ++j;
      }
      add(i, j, CstKind::COMMENT);
    } else if (c == '"' || c == '\'') {
      while (j < s.size() && s[j] != static_cast<char>(c)) {
        // A backslash skips the byte after it, so an escaped quote does not end the string. The
        // skip can pass the end of the text, hence the clamp below: for the three bytes `"a\`, j
        // reaches 4 and is cut back to 3.
        j += s[j] == '\\' ? 2 : 1;
      }
      j = std::min(j + 1, s.size());
      add(i, j, CstKind::STRING);
      // Closed after the token is added, so the operand lands inside the operator's node.
      close_operand();
    } else if (is_name_byte(c)) {
      while (j < s.size() && is_name_byte(static_cast<unsigned char>(s[j]))) {
        ++j;
      }
      add(i, j, CstKind::IDENT);
      close_operand();
    } else if (c == '(' || c == '[' || c == '{') {
      close_operand();
      input.events.push_back(TreeEvent::enter(CstKind::CALL_EXPR));
      add(i, j, CstKind::LPAREN);
      input.events.push_back(TreeEvent::enter(CstKind::ARG));
      open.push_back(static_cast<char>(c));
    } else if ((c == ')' || c == ']' || c == '}') && !open.empty()) {
      close_operand();
      // Two leaves per closing bracket: this one ends the ARG, and the one after the bracket token
      // ends the CALL_EXPR.
      input.events.push_back(TreeEvent::leave());
      add(i, j, CstKind::RPAREN);
      input.events.push_back(TreeEvent::leave());
      open.pop_back();
    } else if (c == ',' && !open.empty()) {
      close_operand();
      input.events.push_back(TreeEvent::leave());
      add(i, j, CstKind::COMMA);
      input.events.push_back(TreeEvent::enter(CstKind::ARG));
    } else {
      // Joins a run of punctuation such as `<-` into one token. Bytes no other branch takes, such
      // as tabs and unmatched closing brackets, also arrive here; j already stands at i + 1, so
      // the scan always advances.
      while (j < s.size() && std::ispunct(static_cast<unsigned char>(s[j])) && s[j] != '(' &&
             s[j] != ')' && s[j] != '[' && s[j] != ']' && s[j] != '{' && s[j] != '}' &&
             s[j] != ',' && s[j] != '"' && s[j] != '\'' && s[j] != '#') {
        ++j;
      }
      close_operand();
      input.events.push_back(TreeEvent::enter(CstKind::BINARY_EXPR));
      operand_open = true;
      add(i, j, CstKind::PLUS);
    }
    i = j;
  }
  close_operand();
  // Brackets still open at the end of the text each owe two leaves, for their ARG and their
  // CALL_EXPR.
  while (!open.empty()) {
    input.events.push_back(TreeEvent::leave());
    input.events.push_back(TreeEvent::leave());
    open.pop_back();
  }
  return input;
}

void BM_BuildTree(benchmark::State &state) {
  Input input = scan(orvex::bench::generate_corpus(static_cast<std::size_t>(state.range(0))));
  orvex::SharedText source(input.text);
  std::size_t memory = 0;
  std::size_t nodes = 0;
  for (auto _ : state) {
    auto tree = orvex::cst::build_tree(source, input.tokens, input.events);
    benchmark::DoNotOptimize(tree.get());
    // Every pass builds from the same input, so the values of the last one serve for the counters.
    memory = tree->memory_bytes();
    nodes = tree->node_count();
  }
  const double bytes = static_cast<double>(input.text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.text.size()));
  state.counters["bytes_per_src_byte"] = static_cast<double>(memory) / bytes;
  state.counters["tokens_per_byte"] = static_cast<double>(input.tokens.size()) / bytes;
  state.counters["nodes_per_byte"] = static_cast<double>(nodes) / bytes;
}
BENCHMARK(BM_BuildTree)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_PreorderWalk(benchmark::State &state) {
  Input input = scan(orvex::bench::generate_corpus(static_cast<std::size_t>(state.range(0))));
  // Built once outside the loop, so only the walk is timed.
  auto tree = orvex::cst::build_tree(orvex::SharedText(input.text), input.tokens, input.events);
  for (auto _ : state) {
    std::size_t n = 0;
    for (auto event : tree->root().preorder()) {
      // Adds 1 for a token and 0 for other events; using the count keeps the walk from being
      // optimized away.
      n += event.kind == orvex::cst::WalkEvent::Kind::Token;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.text.size()));
}
BENCHMARK(BM_PreorderWalk)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

} // namespace
