// Fuzzes what an editor hands over while code is being typed: a text and
// prefixes of it, each parsed, linted with the default rules and their
// fixes (as `orvex lint` does), and formatted as `format --check` formats.
// No prefix may crash, hang or break an invariant; every tree gives back its
// text byte for byte (`cst::verify` and the parse's own checks), every
// finding and fix addresses the text it came from, and applying the safe
// fixes to a text that parses cleanly gives a text that still does.
//
// An input is R text, optionally followed by a NUL byte and the cut points:
// each pair of bytes after the last NUL (little endian) picks an offset into
// the text, modulo its length plus one, and the text is cut there and at the
// start of the token that holds the offset. Without cut points the text is
// cut at up to `kMaxCuts` token starts spread evenly over it. `kMaxCuts`
// bounds the work per input at a few dozen lints.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-formatter/formatter/options.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/config/lint_config.hpp"
#include "src/formatter/check/check.hpp"
#include "src/ide/single_file.hpp"
#include "src/linter/check/lint_error.hpp"
#include "src/linter/fix/apply_fixes.hpp"
#include "tests/linter/lint_fuzz_support.hpp"
#include "tests/parser/parser_test_support.hpp"

namespace {

using namespace orvex;

constexpr std::size_t kMaxCuts = 8;

[[noreturn]] void fail(std::string_view what, std::string_view detail, std::size_t length) {
  std::fprintf(stderr, "prefix_fuzz: the prefix of %zu bytes: %.*s%s%.*s\n", length,
               static_cast<int>(what.size()), what.data(), detail.empty() ? "" : ": ",
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The default rules, but those that match with RE2: the system's RE2 is
// built against libstdc++ and cannot be called from the libc++ build of the
// fuzzers (see lint_fuzz.cpp).
const config::LintConfig &default_rules() {
  static const config::LintConfig lint = [] {
    config::LintConfig config;
#if defined(_LIBCPP_VERSION)
    config.ignore = {"description-text-format"};
#endif
    return config;
  }();
  return lint;
}

void check_prefix(std::string_view text) {
  const parser::core::ParseOptions parse_options;
  const cst::ParseResult parsed = parser::core::parse(text, parse_options);
  if (const std::string problem = parser::testing::check_tree(text, parsed); !problem.empty()) {
    fail("the parse", problem, text.size());
  }

  auto findings = ide::lint_source_in_memory(Path("fuzz.R"), text, default_rules());
  if (!findings) {
    fail("the lint failed", linter::check::display_lint_error(findings.error()), text.size());
  }
  linter::testing::check_findings(*findings, text, "prefix_fuzz", "R");
  std::vector<const linter::Fix *> fixes;
  for (const linter::LintDiagnostic &finding : *findings) {
    if (finding.fix) {
      fixes.push_back(&*finding.fix);
    }
  }
  const linter::fix::FixResult fixed = linter::fix::apply_fixes(text, fixes, false);
  if (parsed.ok() && fixed.applied > 0) {
    const cst::ParseResult reparsed = parser::core::parse(fixed.text, parse_options);
    if (!reparsed.ok()) {
      fail("the safe fixes give a text that does not parse", reparsed.errors.front().message,
           text.size());
    }
  }

  (void)formatter::check::format_file_text(Path("fuzz.R"), text, formatter::FormatOptions{}, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::string_view cut_bytes;
  if (const std::size_t nul = input.rfind('\0'); nul != std::string_view::npos) {
    cut_bytes = input.substr(nul + 1);
    input = input.substr(0, nul);
  }

  // Token starts, from the whole text's tree.
  const cst::ParseResult whole = parser::core::parse(input, parser::core::ParseOptions{});
  std::vector<std::uint32_t> token_starts;
  token_starts.reserve(whole.tree->token_count());
  for (std::uint32_t id = 0; id < whole.tree->token_count(); ++id) {
    token_starts.push_back(whole.tree->token(cst::TokenId(id)).span().start);
  }
  const auto token_start_at = [&](std::size_t offset) -> std::size_t {
    const auto after = std::upper_bound(token_starts.begin(), token_starts.end(), offset);
    return after == token_starts.begin() ? 0 : *(after - 1);
  };

  std::vector<std::size_t> cuts;
  if (cut_bytes.size() >= 2) {
    for (std::size_t i = 0; i + 1 < cut_bytes.size() && cuts.size() < 2 * kMaxCuts; i += 2) {
      const std::size_t picked = (static_cast<std::uint8_t>(cut_bytes[i]) |
                                  static_cast<std::uint8_t>(cut_bytes[i + 1]) << 8) %
                                 (input.size() + 1);
      cuts.push_back(picked);
      cuts.push_back(token_start_at(picked));
    }
  } else if (!token_starts.empty()) {
    const std::size_t step = std::max<std::size_t>(1, token_starts.size() / kMaxCuts);
    for (std::size_t i = step; i < token_starts.size(); i += step) {
      cuts.push_back(token_starts[i]);
    }
  }
  cuts.push_back(input.size());
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  for (const std::size_t cut : cuts) {
    check_prefix(input.substr(0, cut));
  }
  return 0;
}
