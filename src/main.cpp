// The `orvex` executable. For now it knows only its version and its usage;
// the subcommands arrive with their drivers.
#include <cstdio>
#include <string>
#include <string_view>

#include "orvex-base/log.hpp"

namespace {

constexpr std::string_view kUsage = "Usage: orvex [OPTIONS] <COMMAND>\n";

int usage_error(std::string_view message) {
  std::fprintf(stderr, "error: %.*s\n\n%.*s\nFor more information, try '--help'.\n",
               static_cast<int>(message.size()), message.data(), static_cast<int>(kUsage.size()),
               kUsage.data());
  return 2;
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
  return usage_error("unrecognized subcommand '" + std::string(first) + "'");
}
