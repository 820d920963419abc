#include "src/commands/format_report.hpp"

#include <fmt/format.h>

namespace orvex::commands {

using formatter::check::ChangedFile;
using formatter::check::CheckFailure;
using formatter::check::CheckReport;
using formatter::check::OutdatedDirective;
using formatter::check::render_file_diff;

int print_check_report(const CheckReport &report, const cli::GlobalFlags &flags,
                       cli::Console &console) {
  for (const CheckFailure &failure : report.failures) {
    console.err(fmt::format("error: {}: {}\n", failure.path.str(), failure.message));
  }
  const bool nothing_to_report = report.changed.empty() && report.outdated_directives.empty();
  const std::string already_formatted =
      fmt::format("{} file(s) already formatted\n", report.examined);
  if (flags.quiet) {
    if (!report.changed.empty()) {
      std::string list;
      for (const ChangedFile &file : report.changed) {
        list += fmt::format("would reformat {}\n", file.path.str());
      }
      list += fmt::format("{} of {} file(s) would be reformatted\n", report.changed.size(),
                          report.examined);
      console.out(list);
    } else if (nothing_to_report && flags.verbose) {
      console.err(already_formatted);
    }
  } else {
    for (const Path &path : report.skipped) {
      console.err(
          fmt::format("warning: skipped {}: stream did not contain valid UTF-8\n", path.str()));
    }
    if (nothing_to_report) {
      if (flags.verbose) {
        console.err(already_formatted);
      }
    } else {
      const bool colour = console.use_colour(flags.color, cli::StreamKind::Stdout);
      for (std::size_t i = 0; i < report.changed.size(); ++i) {
        const ChangedFile &file = report.changed[i];
        std::string diff = i > 0 ? "\n" : "";
        diff += render_file_diff(file.path, file.input_text, file.formatted_text, colour);
        console.out(diff);
        if (console.is_broken(cli::StreamKind::Stdout)) {
          console.err("error: failed to write formatting diff\n");
          return 2;
        }
      }
    }
  }
  for (const OutdatedDirective &directive : report.outdated_directives) {
    console.out(fmt::format("{}:{}:{}: outdated format directive\n"
                            "  = help: the formatter produces the same output without this "
                            "directive\n",
                            directive.path.str(), directive.line, directive.column));
    if (console.is_broken(cli::StreamKind::Stdout)) {
      console.err("error: failed to write format directive diagnostic\n");
      return 2;
    }
  }
  if (!report.failures.empty()) {
    return 2;
  }
  return nothing_to_report ? 0 : 1;
}

} // namespace orvex::commands
