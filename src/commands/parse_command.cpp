// The `parse` subcommand: input choice, dump, diagnostics and exit codes.
#include "src/commands/parse_command.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>

#include "orvex-base/error.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-base/terminal_text.hpp"
#include "orvex-base/text_position.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/dump.hpp"

namespace orvex::commands {

using namespace orvex::cli;

namespace {

// A file with a broken bracket near the top can give an error per line;
// past this many the rest are counted, not listed.
constexpr std::size_t kMaxListedErrors = 100;

// A write that fails ends the program: the output would be incomplete.
void write_or_die(std::FILE *stream, std::string_view bytes, const char *name) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() ||
      std::fflush(stream) != 0) {
    std::fprintf(stderr, "error: failed to write to %s\n", name);
    std::exit(2);
  }
}

// True when the tree's tokens, joined in document order, are `text`.
bool tree_text_equals(cst::CstNode root, std::string_view text) {
  std::string rebuilt;
  rebuilt.reserve(text.size());
  for (cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token) {
      rebuilt += event.element.text();
    }
  }
  return rebuilt == text;
}

int parse_input(const ParseArgs &command, bool from_stdin, const std::string &name) {
  // A FIFO (`<(…)`) is read only up to what a tree can hold.
  Result<std::string> text =
      from_stdin ? read_standard_input() : read_file(*command.file, parser::core::kMaxTextBytes);
  if (!text) {
    write_or_die(stderr, "error: " + escape_for_terminal(text.error().to_string()) + "\n",
                 "stderr");
    return 2;
  }
  if (std::optional<std::string> invalid = invalid_utf8_message(*text)) {
    write_or_die(stderr, "error: " + escape_for_terminal(name) + ": " + *invalid + "\n", "stderr");
    return 2;
  }
  if (!parser::core::fits_in_tree(text->size())) {
    write_or_die(stderr,
                 "error: " + escape_for_terminal(name) + ": " +
                     parser::core::too_large_message(text->size()) + "\n",
                 "stderr");
    return 2;
  }

  // The text read becomes the one the tree holds: no second copy.
  const SharedText source = SharedText::adopt(std::move(*text));
  const cst::ParseResult result = parser::core::parse(source, parser::core::ParseOptions{});
  if (!command.quiet) {
    write_or_die(stdout, parser::dump::dump_tree(result.root()) + "\n", "stdout");
  }
  // Messages quote the input ("unexpected '...'"), so they are escaped.
  std::string diagnostics;
  const std::size_t listed = std::min(result.errors.size(), kMaxListedErrors);
  for (std::size_t i = 0; i < listed; ++i) {
    const cst::ParseError &error = result.errors[i];
    diagnostics += "error[" + std::to_string(error.span.start) + ".." +
                   std::to_string(error.span.end) + "]: " + escape_for_terminal(error.message) +
                   "\n";
  }
  if (result.errors.size() > listed) {
    const std::size_t more = result.errors.size() - listed;
    diagnostics +=
        "… and " + std::to_string(more) + (more == 1 ? " more error\n" : " more errors\n");
  }
  write_or_die(stderr, diagnostics, "stderr");
  if (!result.errors.empty()) {
    return 1;
  }
  if (command.verify && !tree_text_equals(result.root(), source.view())) {
    write_or_die(stderr, "error: parser losslessness check failed\n", "stderr");
    return 1;
  }
  return 0;
}

} // namespace

int run_parse(const ParseArgs &command, CommandContext &context) {
  const bool from_stdin = command.file ? command.file->str() == "-" : true;
  if (!command.file && isatty(STDIN_FILENO)) {
    return report_usage_error(context, "parse", ArgErrorKind::MissingRequiredArgument,
                              "no input path; pass a file to parse, or `-` to read from stdin");
  }
  const std::string name = from_stdin ? std::string("stdin") : command.file->str();
  try {
    return parse_input(command, from_stdin, name);
  } catch (const std::bad_alloc &) {
    write_or_die(stderr, "error: " + escape_for_terminal(name) + ": out of memory\n", "stderr");
    return 2;
  }
}

} // namespace orvex::commands
