// The completion scripts: each one loads in its shell, and completing a few
// command lines offers what the command tree says (subcommands, each
// level's options, choice values, and the values of options passed over).
// PowerShell is not installed here, so its script is checked by structure.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/cli/completions.hpp"
#include "src/commands/handlers.hpp"
#include "tests/cli/cli_test_support.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::cli {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;

bool has_program(const std::string &name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

struct ShellRun {
  int status = -1;
  std::string output;
};

// Runs a shell command with a time limit, standard error joined to the
// output.
ShellRun run_shell(const std::string &command) {
  ShellRun run;
  std::FILE *pipe = ::popen(("timeout 30 " + command + " 2>&1 < /dev/null").c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    run.output.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

fs::path write_file(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

// The words offered for each completed line, in line order: the output is
// split at lines "--END--" and each piece at blanks and line feeds.
std::vector<std::set<std::string>> split_offers(const std::string &output) {
  std::vector<std::set<std::string>> offers(1);
  std::istringstream words(output);
  std::string word;
  while (words >> word) {
    if (word == "--END--") {
      offers.emplace_back();
    } else {
      offers.back().insert(word);
    }
  }
  offers.pop_back();
  return offers;
}

// An elvish session outside the line editor has no `edit:` module; this
// stand-in gives the script the names it uses, so that it compiles and can
// be called. Candidates come back as their text, file names as FILES.
constexpr std::string_view kElvishEditStandIn =
    "var edit: = (ns [&completion:=(ns [&arg-completer=[&]]) "
    "&complex-candidate~={|text &display=''| put $text} "
    "&complete-filename~={|@args| put FILES}])\n";

// zsh completes only inside the line editor of an interactive shell, so the
// harness starts one on a pseudo-terminal, wraps `compadd` to record what
// is offered, and completes each line with a key bound to a widget that
// marks the end of each completion. Only the base completion functions are
// put on $fpath, which keeps `compinit` quick.
constexpr std::string_view kZshHarness = R"(
zmodload zsh/zpty || exit 3
script=$1 out=$2
shift 2
zpty z zsh -f -i || exit 3
zpty -w z "fpath=(\${(M)fpath:#*/Completion(|/Base|/Zsh|/Unix)}); autoload -Uz compinit; compinit -u -D; source ${(q)script}; print -r -- \${(U):-ready}"
zpty -r -m z x '*READY*' || exit 4
zpty -w z "compadd() { local -a __m; builtin compadd -O __m \"\$@\"; print -rl -- \$__m >> ${(q)out}; builtin compadd \"\$@\"; }; _h_tab() { zle complete-word; print -r -- --END-- >> ${(q)out}; BUFFER=; print -u2 -r -- \${(U):-completed}; }; zle -N _h_tab; bindkey '^I' _h_tab; print -r -- \${(U):-wrapped}"
zpty -r -m z x '*WRAPPED*' || exit 4
for line in "$@"; do
  zpty -w -n z "$line"$'\t'
  zpty -r -m z x '*COMPLETED*' || exit 5
done
zpty -d z
)";

// A command line being completed (a trailing blank: an empty current
// word), words that must be offered and words that must not.
struct CompletionCase {
  std::string line;
  std::vector<std::string> offered;
  std::vector<std::string> not_offered;
};

const std::vector<CompletionCase> &completion_cases() {
  static const std::vector<CompletionCase> cases = {
      {"orvex f", {"format"}, {}},
      {"orvex format --l", {"--line-width"}, {}},
      // The value of a global option is passed over on the way to the subcommand.
      {"orvex --color never format --l", {"--line-width"}, {}},
      {"orvex lint --output ", {"pretty", "concise", "json"}, {}},
      {"orvex completions ", {"bash", "elvish", "fish", "powershell", "zsh"}, {}},
      // `parse` has its own `--quiet`, without the short form.
      {"orvex parse -", {"--verify", "--quiet", "-v"}, {"-q", "--version"}},
      // "format" is the value of --config here, not the subcommand.
      {"orvex --config format --", {"--version", "--color"}, {"--check"}},
  };
  return cases;
}

void expect_offers(const std::vector<std::set<std::string>> &offers) {
  const auto &cases = completion_cases();
  ASSERT_EQ(offers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("completing '" + cases[i].line + "'");
    for (const std::string &word : cases[i].offered) {
      EXPECT_TRUE(offers[i].contains(word)) << word;
    }
    for (const std::string &word : cases[i].not_offered) {
      EXPECT_FALSE(offers[i].contains(word)) << word;
    }
  }
}

std::string shell_quote(const std::string &text) {
  std::string out = "'";
  for (const char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

TEST(CompletionsTest, BashScriptLoadsAndCompletes) {
  if (!has_program("bash")) {
    ORVEX_SKIP_MISSING_TOOL("bash is not installed");
  }
  ScratchDirectory directory;
  const fs::path script =
      write_file(directory.path() / "orvex.bash", completion_script(CompletionShell::Bash));
  const ShellRun syntax = run_shell("bash -n " + quoted(script));
  ASSERT_EQ(syntax.status, 0) << syntax.output;

  // Sets the variables bash gives a completion function and calls it.
  std::string driver =
      "source " + quoted(script) +
      "\n"
      "complete_line() {\n"
      "    read -ra COMP_WORDS <<< \"$1\"\n"
      "    if [[ \"$1\" == *\" \" ]]; then COMP_WORDS+=(\"\"); fi\n"
      "    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
      "    COMP_LINE=\"$1\"; COMP_POINT=${#1}\n"
      "    COMPREPLY=()\n"
      "    _orvex orvex \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "    printf '%s\\n' \"${COMPREPLY[@]}\" --END--\n"
      "}\n";
  for (const CompletionCase &test_case : completion_cases()) {
    driver += "complete_line " + shell_quote(test_case.line) + "\n";
  }
  const fs::path driver_path = write_file(directory.path() / "driver.bash", driver);
  const ShellRun run = run_shell("bash --norc --noprofile " + quoted(driver_path));
  ASSERT_EQ(run.status, 0) << run.output;
  expect_offers(split_offers(run.output));

  // "--color=" reaches the function as three words when "=" breaks words.
  const fs::path equals = write_file(directory.path() / "equals.bash",
                                     "source " + quoted(script) +
                                         "\nCOMP_WORDS=(orvex --color = n); COMP_CWORD=3\n"
                                         "_orvex; printf '%s\\n' \"${COMPREPLY[@]}\"\n");
  EXPECT_EQ(run_shell("bash --norc --noprofile " + quoted(equals)).output, "never\n");
}

TEST(CompletionsTest, ZshScriptLoadsAndCompletes) {
  if (!has_program("zsh")) {
    ORVEX_SKIP_MISSING_TOOL("zsh is not installed");
  }
  ScratchDirectory directory;
  const fs::path script =
      write_file(directory.path() / "_orvex", completion_script(CompletionShell::Zsh));
  const ShellRun syntax = run_shell("zsh -n " + quoted(script));
  ASSERT_EQ(syntax.status, 0) << syntax.output;

  const fs::path harness = write_file(directory.path() / "harness.zsh", std::string(kZshHarness));
  const fs::path offers = directory.path() / "offers";
  std::string command = "zsh -f " + quoted(harness) + " " + quoted(script) + " " + quoted(offers);
  for (const CompletionCase &test_case : completion_cases()) {
    command += " " + shell_quote(test_case.line);
  }
  const ShellRun run = run_shell(command);
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream in(offers);
  const std::string recorded((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  expect_offers(split_offers(recorded));
}

TEST(CompletionsTest, FishScriptLoadsAndCompletes) {
  if (!has_program("fish")) {
    ORVEX_SKIP_MISSING_TOOL("fish is not installed");
  }
  ScratchDirectory directory;
  const fs::path script =
      write_file(directory.path() / "orvex.fish", completion_script(CompletionShell::Fish));
  const ShellRun syntax = run_shell("fish --no-config -n " + quoted(script));
  ASSERT_EQ(syntax.status, 0) << syntax.output;

  std::string driver = "source " + quoted(script) + "\n";
  for (const CompletionCase &test_case : completion_cases()) {
    driver += "complete -C " + shell_quote(test_case.line) + " | string split -f1 \\t\n";
    driver += "echo --END--\n";
  }
  const fs::path driver_path = write_file(directory.path() / "driver.fish", driver);
  const ShellRun run = run_shell("fish --no-config " + quoted(driver_path));
  ASSERT_EQ(run.status, 0) << run.output;
  expect_offers(split_offers(run.output));
}

TEST(CompletionsTest, ElvishScriptCompilesAndCompletes) {
  if (!has_program("elvish")) {
    ORVEX_SKIP_MISSING_TOOL("elvish is not installed");
  }
  ScratchDirectory directory;
  const std::string script =
      std::string(kElvishEditStandIn) + completion_script(CompletionShell::Elvish);
  const fs::path script_path = write_file(directory.path() / "orvex.elv", script);
  const ShellRun syntax = run_shell("elvish -norc -compileonly " + quoted(script_path));
  ASSERT_EQ(syntax.status, 0) << syntax.output;

  std::string calls;
  for (const CompletionCase &test_case : completion_cases()) {
    std::string words;
    std::istringstream split(test_case.line);
    std::string word;
    while (split >> word) {
      words += " '" + word + "'";
    }
    if (test_case.line.ends_with(' ')) {
      words += " ''";
    }
    // Values and bytes are separate output channels; `echo` turns the
    // candidates into bytes so that they stay in order with the marker.
    calls += "echo ($edit:completion:arg-completer[orvex]" + words + ")\necho --END--\n";
  }
  const fs::path driver = write_file(directory.path() / "driver.elv", script + calls);
  const ShellRun run = run_shell("elvish -norc " + quoted(driver));
  ASSERT_EQ(run.status, 0) << run.output;
  // The line editor filters candidates by the typed prefix; the stand-in
  // does not, so only the words that must be offered are checked.
  const auto offers = split_offers(run.output);
  const auto &cases = completion_cases();
  ASSERT_EQ(offers.size(), cases.size()) << run.output;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("completing '" + cases[i].line + "'");
    for (const std::string &word : cases[i].offered) {
      EXPECT_TRUE(offers[i].contains(word)) << word;
    }
    for (const std::string &word : cases[i].not_offered) {
      if (word.starts_with(cases[i].line.substr(cases[i].line.rfind(' ') + 1))) {
        EXPECT_FALSE(offers[i].contains(word)) << word;
      }
    }
  }
}

// Braces, parentheses and quotes of a PowerShell script: every single- or
// double-quoted string closes on its line, and the brackets outside strings
// balance and nest.
bool powershell_is_balanced(std::string_view script, std::string &problem) {
  std::vector<char> open;
  std::size_t line = 1;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '\n') {
      ++line;
    } else if (c == '#' && (i == 0 || script[i - 1] == '\n' || script[i - 1] == ' ')) {
      while (i + 1 < script.size() && script[i + 1] != '\n') {
        ++i;
      }
    } else if (c == '\'' || c == '"') {
      // '' inside a single-quoted string is an escaped quote.
      for (++i;; ++i) {
        if (i >= script.size() || script[i] == '\n') {
          problem = "unclosed string on line " + std::to_string(line);
          return false;
        }
        if (script[i] == c) {
          if (c == '\'' && i + 1 < script.size() && script[i + 1] == '\'') {
            ++i;
            continue;
          }
          break;
        }
      }
    } else if (c == '{' || c == '(' || c == '[') {
      open.push_back(c);
    } else if (c == '}' || c == ')' || c == ']') {
      const char expected = c == '}' ? '{' : c == ')' ? '(' : '[';
      if (open.empty() || open.back() != expected) {
        problem = std::string("unmatched ") + c + " on line " + std::to_string(line);
        return false;
      }
      open.pop_back();
    }
  }
  if (!open.empty()) {
    problem = "unclosed brackets at the end";
    return false;
  }
  return true;
}

TEST(CompletionsTest, PowerShellScriptIsBalancedAndCoversTheTree) {
  const std::string script = completion_script(CompletionShell::PowerShell);
  std::string problem;
  EXPECT_TRUE(powershell_is_balanced(script, problem)) << problem;
  EXPECT_NE(script.find("Register-ArgumentCompleter -Native -CommandName 'orvex' -ScriptBlock {"),
            std::string::npos);

  // Each level has its arm of options, its value options and, for choices,
  // an arm of values.
  const ProgramSpec &tree = program();
  for (const CommandSpec &command : tree.subcommands) {
    const std::string key = "'orvex;" + std::string(command.name) + "'";
    const std::size_t arm = script.find("                " + key + " {\n");
    ASSERT_NE(arm, std::string::npos) << command.name;
    const std::string arm_text = script.substr(arm, script.find("\n                }", arm) - arm);
    for (const ArgSpec &arg : command.args) {
      if (!arg.is_positional()) {
        EXPECT_NE(arm_text.find("[CompletionResult]::new('--" + std::string(arg.long_name) + "'"),
                  std::string::npos)
            << command.name << " --" << arg.long_name;
      }
    }
    EXPECT_NE(script.find("        " + key + " = @("), std::string::npos) << command.name;
  }
  EXPECT_NE(script.find("'orvex;lint|--output' {"), std::string::npos);
  EXPECT_NE(script.find("[CompletionResult]::new('concise', 'concise', "
                        "[CompletionResultType]::ParameterValue, 'One finding per line "
                        "(`path:line:col: severity [rule] message`)')"),
            std::string::npos);
  // A quote inside a text is doubled.
  EXPECT_EQ(script.find("[CompletionResult]::new('', "), std::string::npos);
}

TEST(CompletionsTest, TheSubcommandWritesTheScriptToStandardOutput) {
  for (const auto &[name, shell] :
       {std::pair<std::string, CompletionShell>{"bash", CompletionShell::Bash},
        {"elvish", CompletionShell::Elvish},
        {"fish", CompletionShell::Fish},
        {"powershell", CompletionShell::PowerShell},
        {"zsh", CompletionShell::Zsh}}) {
    const auto result = testing::run_cli({"completions", name}, {}, commands::all_handlers());
    EXPECT_EQ(result.exit_code, 0) << name;
    EXPECT_EQ(result.out, completion_script(shell)) << name;
    EXPECT_EQ(result.err, "") << name;
  }
}

} // namespace
} // namespace orvex::cli
