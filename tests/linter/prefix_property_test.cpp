// Every prefix of the R code the tests keep is code someone is typing: cut at
// every token boundary, inside strings, comments and multibyte characters,
// and at random bytes, each prefix must parse to a tree that holds it byte
// for byte, lint with the default rules and their fixes (the fixes of the
// syntax errors too, applied and parsed again), and format as `format
// --check` formats, to output that formats to itself, without a crash, a
// hang or a broken invariant; the prefix with a line break typed after it
// must parse and lint so too. Typing the next token, at the end or into
// the text that follows, reparses incrementally to the tree a full parse
// gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "orvex-base/error.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/path.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/verify.hpp"
#include "orvex-parser/cst/verify.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/dump.hpp"
#include "orvex-parser/parser/lexer.hpp"
#include "orvex-parser/parser/reparse.hpp"
#include "src/config/lint_config.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "src/ide/single_file.hpp"
#include "src/linter/check/entries.hpp"
#include "src/linter/fix/apply_fixes.hpp"
#include "src/linter/fix/fix_loop.hpp"
#include "tests/support/typed_statements.hpp"

namespace orvex::linter::testing {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Random cuts per file, beside the cuts at every token boundary and inside
// every string, comment and multibyte character. A prefix costs about a
// millisecond in the plain build and ten under AddressSanitizer, so the
// sanitized sweep takes fewer.
constexpr std::size_t kRandomCutsPerFile = kAddressSanitizer ? 16 : 96;

// One R text of the tests: a fixture, a golden input, or a golden output
// (formatted R).
struct Source {
  std::string name;
  Path path;
  std::string text;
  /// Whether the file belongs to a package: it is then linted as that
  /// package's member, its siblings read from disk.
  bool package_member = false;
  bool roxygen_markdown = false;
};

bool is_r_text(const fs::path &path) {
  const std::string extension = path.extension().string();
  if (extension == ".R" || extension == ".r" || extension == ".q" || extension == ".S") {
    return true;
  }
  // The formatter's golden outputs are R too.
  return extension == ".out" && path.string().find("/formatter/data/") != std::string::npos;
}

std::vector<Source> test_sources() {
  std::vector<Source> sources;
  const fs::path tests = fs::path(ORVEX_SOURCE_DIR) / "tests";
  for (const auto &entry : fs::recursive_directory_iterator(tests)) {
    if (!entry.is_regular_file() || !is_r_text(entry.path())) {
      continue;
    }
    const Path path(entry.path());
    Result<std::string> text = read_file(path);
    EXPECT_TRUE(text) << entry.path() << ": " << (text ? "" : text.error().to_string());
    if (!text) {
      continue;
    }
    Source source{fs::relative(entry.path(), tests).string(), path, std::move(*text)};
    source.package_member = file_discovery::nearest_package_root(path).has_value();
    source.roxygen_markdown = file_discovery::package_roxygen_markdown(path);
    sources.push_back(std::move(source));
  }
  std::ranges::sort(sources, {}, &Source::name);
  // The statements the end-to-end tests type, each alone as a file that
  // ends where the typing stopped.
  for (std::size_t i = 0; i < orvex::testing::kTypedStatements.size(); ++i) {
    sources.push_back({fmt::format("typed statement {}", i), Path("typed.R"),
                       std::string(orvex::testing::kTypedStatements[i])});
  }
  return sources;
}

// Where every token starts, and the end of the text.
std::set<std::size_t> token_boundaries(std::string_view text) {
  std::set<std::size_t> cuts{text.size()};
  for (const parser::lexer::LexToken &token : parser::lexer::lex(text, false)) {
    cuts.insert(token.start);
  }
  return cuts;
}

// A cut after the first byte of every token longer than one (`<` of `<-`,
// `=` of `==`, the quote of a string), in the middle of every string and
// comment, and after the first byte of every multibyte character.
std::set<std::size_t> interior_cuts(std::string_view text) {
  using parser::lexer::LexKind;
  std::set<std::size_t> cuts;
  for (const parser::lexer::LexToken &token : parser::lexer::lex(text, false)) {
    if (token.length > 1) {
      cuts.insert(token.start + 1);
    }
    if ((token.kind == LexKind::String || token.kind == LexKind::Comment) && token.length > 2) {
      cuts.insert(token.start + token.length / 2);
    }
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) == 0xC0U) {
      cuts.insert(i + 1);
    }
  }
  return cuts;
}

// `count` random byte offsets of `text`, the same ones on every run.
std::set<std::size_t> random_cuts(std::string_view text, std::size_t count, std::mt19937_64 &rng) {
  std::set<std::size_t> cuts;
  for (std::size_t i = 0; i < count && !text.empty(); ++i) {
    cuts.insert(static_cast<std::size_t>(rng() % (text.size() + 1)));
  }
  return cuts;
}

constexpr std::string_view kNotIdempotent = "formatting the output again changes it";

// What went wrong with one prefix.
struct Fault {
  std::string source;
  std::size_t cut = 0;
  std::string stage;
  std::string what;
  std::string tail; // the end of the prefix
};

std::string escaped_tail(std::string_view prefix) {
  std::string out;
  for (const char c : prefix.substr(prefix.size() - std::min<std::size_t>(prefix.size(), 40))) {
    if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// Why formatting `formatted` again changes it; none when it does not.
std::optional<std::string> idempotence_problem(const std::string &formatted, bool markdown) {
  const formatter::FormatResult<std::string> again =
      formatter::format_source(formatted, formatter::FormatOptions{}, {markdown});
  if (!again) {
    return "the output does not format: " + formatter::format_error_display(again.error());
  }
  if (*again != formatted) {
    return std::string(kNotIdempotent);
  }
  return std::nullopt;
}

// A step that takes longer than this on one prefix has hung: the sweep
// names the prefix and aborts, rather than wait for the suite's time-out. A
// step takes milliseconds, under the sanitizers too.
constexpr std::chrono::seconds kHangAfter{120};

// Watches the sweep from a thread of its own.
class HangWatch {
public:
  HangWatch()
      : thread_([this](const std::stop_token &stop) {
          std::unique_lock lock(mutex_);
          std::uint64_t seen = steps_;
          while (!changed_.wait_for(lock, stop, kHangAfter, [&] { return steps_ != seen; })) {
            if (stop.stop_requested()) {
              return;
            }
            std::fprintf(stderr, "no progress for %lld s at %s\n",
                         static_cast<long long>(kHangAfter.count()), step_.c_str());
            std::abort();
          }
          seen = steps_;
        }) {}

  /// Marks the start of a step on `where`.
  void at(std::string where) {
    {
      const std::lock_guard lock(mutex_);
      step_ = std::move(where);
      ++steps_;
    }
    changed_.notify_one();
  }

private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::string step_;
  std::uint64_t steps_ = 0;
  std::jthread thread_; // last: it reads the members above
};

// Runs the three steps over prefixes of the sources, collecting the faults.
class PrefixSweep {
public:
  // The prefix of `source` that ends at byte `cut`: parsed (in both
  // roxygen modes when it has a roxygen line), linted and formatted; then
  // the same with a line break typed after it (`while (i = 1` and Enter),
  // parsed and linted.
  void check(const Source &source, std::size_t cut) {
    hang_watch_.at(fmt::format("{} cut at {}", source.name, cut));
    const std::string prefix = source.text.substr(0, cut);
    check_text(source, cut, prefix, true);
    if (!prefix.ends_with('\n')) {
      check_text(source, cut, prefix + '\n', false);
    }
    ++prefixes_;
  }

  // The edit the server reparses while a token is typed: the token from
  // `from` to `to` inserted into the prefix ending at `from`, and into the
  // whole text that lacks it. An incremental result must be the full parse
  // of the new text.
  void check_typing(const Source &source, std::size_t from, std::size_t to) {
    hang_watch_.at(fmt::format("{}, typing {}..{}", source.name, from, to));
    const std::string_view text = source.text;
    const parser::reparse::TextChange change{from, from, std::string(text.substr(from, to - from))};
    const auto run = [&](std::string_view stage, const std::string &old_text) {
      try {
        if (std::optional<std::string> broken = check_reparse(old_text, change)) {
          add(source, to, stage, *broken, parser::reparse::apply_change(change, old_text));
        }
      } catch (const std::exception &error) {
        add(source, to, stage, std::string("exception: ") + error.what(), old_text);
      }
    };
    run("reparse at the end", std::string(text.substr(0, from)));
    run("reparse inside", std::string(text.substr(0, from)) + std::string(text.substr(to)));
  }

  [[nodiscard]] const std::vector<Fault> &faults() const { return faults_; }
  [[nodiscard]] std::size_t prefixes() const { return prefixes_; }

private:
  void check_text(const Source &source, std::size_t cut, const std::string &prefix, bool format) {
    const auto run = [&](std::string_view stage, auto &&step) {
      try {
        if (std::optional<std::string> broken = step()) {
          add(source, cut, stage, *broken, prefix);
        }
      } catch (const InvariantError &error) {
        add(source, cut, stage, std::string("InvariantError: ") + error.what(), prefix);
      } catch (const std::exception &error) {
        add(source, cut, stage, std::string("exception: ") + error.what(), prefix);
      }
    };
    run("parse", [&] { return tree_problem(parsed(prefix), prefix); });
    // The roxygen mode changes nothing outside `#'` lines.
    if (prefix.find("#'") != std::string::npos) {
      run("parse (markdown)",
          [&] { return tree_problem(parser::core::parse(prefix, {true}), prefix); });
    }
    run("lint", [&] { return check_lint(source, prefix); });
    // Only UTF-8 reaches the formatter: the program refuses other files.
    if (format && utf8::is_valid(prefix)) {
      run("format", [&] { return check_format(prefix, source.roxygen_markdown); });
    }
  }

  // The parse of `text` without roxygen markdown. The last few are kept: a
  // reparse starts from the prefix before and ends at the one after.
  const cst::ParseResult &parsed(const std::string &text) {
    for (const auto &[kept, result] : recent_parses_) {
      if (kept == text) {
        return result;
      }
    }
    if (recent_parses_.size() == 6) {
      recent_parses_.erase(recent_parses_.begin());
    }
    recent_parses_.emplace_back(text, parser::core::parse(text, {}));
    return recent_parses_.back().second;
  }

  void add(const Source &source, std::size_t cut, std::string_view stage, std::string what,
           std::string_view prefix) {
    faults_.push_back(
        {source.name, cut, std::string(stage), std::move(what), escaped_tail(prefix)});
  }

  // The tree verifies and its tokens spell the text.
  static std::optional<std::string> tree_problem(const cst::ParseResult &parsed,
                                                 std::string_view text) {
    if (auto verified = cst::verify(*parsed.tree); !verified) {
      return "the tree does not verify: " + verified.error();
    }
    std::string spelled;
    for (const cst::WalkEvent event : parsed.root().preorder()) {
      if (event.kind == cst::WalkEvent::Kind::Token) {
        spelled += event.element.text();
      }
    }
    if (spelled != text) {
      return fmt::format("the tree spells {} bytes, not the {} of the text", spelled.size(),
                         text.size());
    }
    return std::nullopt;
  }

  std::optional<std::string> check_reparse(const std::string &old_text,
                                           const parser::reparse::TextChange &change) {
    std::optional<cst::ParseResult> result;
    {
      const cst::ParseResult &old = parsed(old_text);
      result = parser::reparse::reparse_change(old.root(), old_text, old.errors, change, {});
    }
    if (!result) {
      return std::nullopt; // parsed in full
    }
    const std::string new_text = parser::reparse::apply_change(change, old_text);
    if (std::optional<std::string> problem = tree_problem(*result, new_text)) {
      return problem;
    }
    if (parser::dump::dump_tree(result->root()) !=
        parser::dump::dump_tree(parsed(new_text).root())) {
      return "the incremental tree differs from the full parse";
    }
    return std::nullopt;
  }

  Diagnostics lint(const Source &source, std::string_view text) {
    return source.package_member ? linter_.lint_member(source.path, source.path, text)
                                 : linter_.lint_alone(source.path, text);
  }

  // The lint and fix passes of `lint --fix --unsafe-fixes`; then every fix
  // the first lint offered (those of the syntax errors too, which `--fix`
  // never applies but an editor's code action does) applied at once, and the
  // result parsed and linted again.
  std::optional<std::string> check_lint(const Source &source, std::string_view prefix) {
    std::optional<Diagnostics> first;
    (void)fix::fix_until_stable(std::string(prefix), true,
                                [&](const std::string &text) -> std::optional<Diagnostics> {
                                  Diagnostics findings = lint(source, text);
                                  if (!first) {
                                    first = findings;
                                  }
                                  return findings;
                                });
    if (!first) {
      return "the fix loop linted nothing";
    }
    std::vector<const Fix *> fixes;
    for (const LintDiagnostic &finding : *first) {
      if (finding.range.start > finding.range.end || finding.range.end > prefix.size()) {
        return fmt::format("{} finding at {}..{} outside the text", finding.rule,
                           finding.range.start, finding.range.end);
      }
      if (finding.fix) {
        if (finding.fix->start > finding.fix->end || finding.fix->end > prefix.size()) {
          return fmt::format("{} fix at {}..{} outside the text", finding.rule, finding.fix->start,
                             finding.fix->end);
        }
        fixes.push_back(&*finding.fix);
      }
    }
    if (fixes.empty()) {
      return std::nullopt;
    }
    const fix::FixResult fixed = fix::apply_fixes(prefix, fixes, true);
    if (std::optional<std::string> problem =
            tree_problem(parser::core::parse(fixed.text, {}), fixed.text)) {
      return "with every fix applied, " + *problem;
    }
    (void)lint(source, fixed.text);
    return std::nullopt;
  }

  // `format --check`: a text that parses is formatted, the unused format
  // directives found, and a changed output verified as a rewrite would
  // verify it. Verification failures are faults too: a rewrite would refuse
  // to write them. Then, as `format --verify` checks, the output formats to
  // itself.
  static std::optional<std::string> check_format(std::string_view prefix, bool markdown) {
    const parser::core::ParseOptions parse_options{markdown};
    cst::ParseResult input = parser::core::parse(prefix, parse_options);
    if (!input.ok()) {
      return std::nullopt;
    }
    const formatter::FormatOptions options;
    auto formatted =
        formatter::format_tree_and_find_unused_directives(input.root(), options, prefix);
    if (!formatted) {
      // A construct the formatter declines is an answer, not a fault.
      return std::nullopt;
    }
    if (formatted->first != prefix) {
      auto output =
          formatter::verify_output_text(std::move(input), prefix, formatted->first, parse_options);
      if (!output) {
        return formatter::verify_error_display(output.error());
      }
    }
    return idempotence_problem(formatted->first, markdown);
  }

  static std::shared_ptr<const RuleSet> default_rules() {
    auto rule_set = check::rule_set_for(config::LintConfig{});
    EXPECT_TRUE(rule_set);
    return rule_set ? *rule_set : nullptr;
  }

  ide::SingleFileLint linter_{default_rules(), nullptr};
  std::vector<std::pair<std::string, cst::ParseResult>> recent_parses_;
  std::vector<Fault> faults_;
  std::size_t prefixes_ = 0;
  HangWatch hang_watch_;
};

void expect_no_faults(const PrefixSweep &sweep) {
  const std::vector<Fault> &faults = sweep.faults();
  std::string report;
  for (std::size_t i = 0; i < faults.size() && i < 40; ++i) {
    const Fault &fault = faults[i];
    report += fmt::format("  {} cut at {} ({}): {}\n    ...{}\n", fault.source, fault.cut,
                          fault.stage, fault.what, fault.tail);
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults over " << sweep.prefixes()
                              << " prefixes:\n"
                              << report;
}

// The sweep needs the R texts of the tests; finding none is a fault of the
// sweep, never a pass.
std::vector<Source> sources_or_fail() {
  std::vector<Source> sources = test_sources();
  EXPECT_GE(sources.size(), 100U) << "the R texts of tests/ were not found";
  return sources;
}

bool is_fixture(const Source &source) { return source.name.starts_with("fixtures/"); }
bool is_formatter_data(const Source &source) { return source.name.starts_with("formatter/"); }

// Every token boundary of the sources that `pick` picks, and the typing of
// each token after the one before.
void sweep_token_boundaries(bool (*pick)(const Source &)) {
  PrefixSweep sweep;
  for (const Source &source : sources_or_fail()) {
    if (!pick(source)) {
      continue;
    }
    std::optional<std::size_t> previous;
    for (const std::size_t cut : token_boundaries(source.text)) {
      sweep.check(source, cut);
      if (previous) {
        sweep.check_typing(source, *previous, cut);
      }
      previous = cut;
    }
  }
  expect_no_faults(sweep);
}

// Three suites of about equal cost, so that they run side by side.
TEST(PrefixesOfFixtures, AtEveryTokenBoundaryParseLintAndFormat) {
  sweep_token_boundaries(is_fixture);
}

TEST(PrefixesOfFormatterData, AtEveryTokenBoundaryParseLintAndFormat) {
  sweep_token_boundaries(is_formatter_data);
}

TEST(PrefixesOfOtherTestsAndTypedStatements, AtEveryTokenBoundaryParseLintAndFormat) {
  sweep_token_boundaries(
      [](const Source &source) { return !is_fixture(source) && !is_formatter_data(source); });
}

TEST(PrefixesInsideTokensAndCharacters, ParseLintAndFormat) {
  PrefixSweep sweep;
  std::mt19937_64 rng(20261218);
  for (const Source &source : sources_or_fail()) {
    std::set<std::size_t> cuts = interior_cuts(source.text);
    cuts.merge(random_cuts(source.text, kRandomCutsPerFile, rng));
    for (const std::size_t cut : cuts) {
      sweep.check(source, cut);
    }
  }
  expect_no_faults(sweep);
}

} // namespace
} // namespace orvex::linter::testing
