// The `orvex` executable: the version, the usage, and the `parse`
// subcommand; the other subcommands arrive with their drivers.
#include <cstdio>
#include <string>
#include <string_view>

#include "orvex-base/error.hpp"
#include "orvex-base/log.hpp"
#include "src/cli/parse_command.hpp"

namespace {

constexpr std::string_view kUsage = "Usage: orvex [OPTIONS] <COMMAND>\n";

constexpr std::string_view kParseHelp =
    "Parse an R file and print its syntax tree\n\n"
    "Usage: orvex parse [OPTIONS] [FILE]\n\n"
    "Arguments:\n"
    "  [FILE]  The R file to parse; `-` reads standard input\n\n"
    "Options:\n"
    "      --quiet   Print only the diagnostics, not the tree\n"
    "      --verify  Check that the tree gives back the input byte for byte\n"
    "  -h, --help    Print help\n";

int usage_error(std::string_view message) { return orvex::cli::usage_error(message, kUsage); }

// `orvex parse [--quiet] [--verify] [FILE]`; `--` ends the options.
int parse_subcommand(int argc, char **argv) {
  orvex::cli::ParseCommand command;
  bool options_done = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      std::fwrite(kParseHelp.data(), 1, kParseHelp.size(), stdout);
      return 0;
    } else if (!options_done && arg == "--quiet") {
      command.quiet = true;
    } else if (!options_done && arg == "--verify") {
      command.verify = true;
    } else if (!options_done && arg.size() > 1 && arg.front() == '-') {
      return orvex::cli::usage_error("unexpected argument '" + std::string(arg) + "' found",
                                     orvex::cli::kParseUsage);
    } else if (command.file) {
      return orvex::cli::usage_error("unexpected argument '" + std::string(arg) + "' found",
                                     orvex::cli::kParseUsage);
    } else {
      command.file = std::string(arg);
    }
  }
  return orvex::cli::run_parse(command);
}

} // namespace

int main(int argc, char **argv) {
  orvex::log::init_from_env();
  if (argc < 2) {
    return usage_error("a subcommand is required");
  }
  std::string_view first = argv[1];
  if (first == "--version" || first == "-V") {
    std::printf("orvex %s\n", ORVEX_VERSION);
    return 0;
  }
  if (first == "--help" || first == "-h") {
    std::printf("a language server, formatter, and linter for R\n\n%.*s",
                static_cast<int>(kUsage.size()), kUsage.data());
    return 0;
  }
  if (first == "parse") {
    try {
      return parse_subcommand(argc, argv);
    } catch (const orvex::InvariantError &error) {
      std::fprintf(stderr, "error: %s\n", error.what());
      return 2;
    }
  }
  return usage_error("unrecognized subcommand '" + std::string(first) + "'");
}
