#include "src/commands/fix_files.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/commands/messages.hpp"
#include "src/commands/rewrite.hpp"
#include "src/linter/fix/fix_loop.hpp"

namespace orvex::commands {

namespace {

// Whether some fix the findings carry would be applied.
bool has_applicable_fix(const linter::Diagnostics &findings, bool allow_unsafe) {
  return std::ranges::any_of(findings, [&](const linter::LintDiagnostic &finding) {
    return finding.fix &&
           (allow_unsafe || finding.fix->applicability == linter::Applicability::Safe);
  });
}

// A file the passes changed.
struct FixedFile {
  /// Its text as a lint read it from disk, before the first pass that
  /// changed it: what the file must still hold when it is written.
  SharedText read;
  /// How many fixes were applied, and of which rules (the ids are static
  /// texts).
  std::uint64_t count = 0;
  std::set<std::string_view> rules;
};

// Whether the fixed text still reads as what the file is: R code that
// parses without an error, or a DESCRIPTION whose DCF has none.
bool reads_cleanly(std::string_view text, bool is_description) {
  return is_description ? dcf::parser::parse(text).errors.empty()
                        : linter::fix::parses_cleanly(text);
}

} // namespace

FixFilesOutcome fix_files(ide::LintReport &report, bool allow_unsafe, bool quiet,
                          const Relint &relint, const FixedFileWriter &write,
                          cli::Console &console) {
  FixFilesOutcome outcome;
  std::map<Path, FixedFile> changed;
  // The text of each changed file after the latest pass: what the next
  // lint takes instead of the disk.
  ide::LintTexts texts;
  // What the first lint reported of each file, which later passes go by.
  std::map<Path, linter::fix::FindingKeys> first_findings;
  std::set<Path> left_out;
  for (int pass = 0; pass < linter::fix::kMaxFixPasses; ++pass) {
    bool fixed_some = false;
    for (const ide::FileLintResult &result : report.results) {
      // A file that does not parse is never rewritten, whatever its syntax
      // errors offer.
      if (!result.text || result.status == linter::LintStatus::Blocked ||
          left_out.contains(result.path) || !has_applicable_fix(result.diagnostics, allow_unsafe)) {
        continue;
      }
      const Path &path = result.path;
      const std::string_view text = result.text->view();
      if (pass == 0) {
        first_findings[path] = linter::fix::finding_keys(result.diagnostics);
      }
      std::vector<const linter::Fix *> fixes;
      std::vector<std::string_view> rule_of_fix;
      for (const linter::LintDiagnostic &finding : result.diagnostics) {
        if (finding.fix &&
            (pass == 0 || linter::fix::may_fix_in_later_pass(finding, first_findings[path]))) {
          fixes.push_back(&*finding.fix);
          rule_of_fix.push_back(finding.rule);
        }
      }
      linter::fix::FixResult fixed = linter::fix::apply_fixes(text, fixes, allow_unsafe);
      if (fixed.applied == 0 || fixed.text == text) {
        continue;
      }
      if (!reads_cleanly(fixed.text, result.is_description)) {
        left_out.insert(path);
        if (!quiet) {
          console.err(message_line(
              fmt::format("warning: fixes for {} were not applied: the fixed text would not parse",
                          path.str())));
        }
        continue;
      }
      // A file not changed before was linted as read from disk.
      const auto [file, first_change] = changed.try_emplace(path);
      if (first_change) {
        file->second.read = *result.text;
      }
      file->second.count += fixed.applied;
      for (const std::size_t position : fixed.applied_positions) {
        file->second.rules.insert(rule_of_fix[position]);
      }
      texts.insert_or_assign(path, SharedText::adopt(std::move(fixed.text)));
      fixed_some = true;
    }
    if (!fixed_some) {
      break;
    }
    auto again = relint(texts);
    if (!again) {
      outcome.error = linter::check::display_lint_error(again.error());
      break;
    }
    report = std::move(*again);
  }

  // A file named twice (hard links, or two ways to one file) is rewritten
  // once, under its first name; what its other names then hold comes from
  // the disk, as after a failed write.
  bool relint_from_disk = false;
  {
    std::vector<Path> names;
    names.reserve(changed.size());
    for (const auto &entry : changed) {
      names.push_back(entry.first);
    }
    const std::vector<bool> repeated = repeated_files(names);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (repeated[i]) {
        changed.erase(names[i]);
        relint_from_disk = true;
      }
    }
  }
  for (auto entry = changed.begin(); entry != changed.end();) {
    const Path &path = entry->first;
    if (write(path, entry->second.read.view(), texts.at(path).view())) {
      ++entry;
      continue;
    }
    ++outcome.failed;
    entry = changed.erase(entry);
  }
  // The last lint took the unwritten texts as the files': the report is of
  // the disk again.
  if ((outcome.failed > 0 || relint_from_disk) && !outcome.error) {
    auto on_disk = relint({});
    if (on_disk) {
      report = std::move(*on_disk);
    } else {
      outcome.error = linter::check::display_lint_error(on_disk.error());
    }
  }
  if (!quiet) {
    for (const auto &[path, file] : changed) {
      console.err(
          message_line(fmt::format("{}: {} fix{} applied ({})", path.str(), file.count,
                                   file.count == 1 ? "" : "es", fmt::join(file.rules, ", "))));
    }
  }
  return outcome;
}

bool write_fixed_file(const Path &path, std::string_view read, std::string_view fixed,
                      cli::Console &console, bool quiet) {
  Result<FileContents> now = read_file_with_identity(path, parser::core::kMaxTextBytes);
  if (!now) {
    if (file_kind(path, false) == FileKind::Missing) {
      console.err(
          message_line(fmt::format("error: {}: changed while fixing; left unchanged", path.str())));
    } else {
      console.err(message_line(
          fmt::format("error: failed to fix {}: {}", path.str(), now.error().to_string())));
    }
    return false;
  }
  if (now->bytes != read) {
    console.err(
        message_line(fmt::format("error: {}: changed while fixing; left unchanged", path.str())));
    return false;
  }
  RewriteResult rewrite = rewrite_read_file(path, fixed, now->identity, "fixing", quiet);
  console.err(rewrite.messages);
  return rewrite.written;
}

} // namespace orvex::commands
