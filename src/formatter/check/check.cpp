/*
 * Formats R and DESCRIPTION texts, one at a time for callers that hold a text, or over a whole
 * discovered file list for the check. The list check sorts the files, lets a parallel phase build
 * one `CheckedFile` per index, then walks the same indices in order to fill the report. Workers
 * see the cache through a const pointer; inserts and the save belong to the sequential walk. Both
 * routes turn formatter errors into `FileFormatError` through the same converter, so messages and
 * positions agree.
 */
#include "src/formatter/check/check.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "orvex-base/batch.hpp"
#include "orvex-base/error.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/log.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-base/text_position.hpp"
#include "orvex-formatter/formatter/description/format.hpp"
#include "orvex-formatter/formatter/format.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/formatter/check/output_check.hpp"

namespace orvex::formatter::check {

namespace {

// Only parse diagnostics with a line above 0 give a place. Any other error leaves line and column
// at their default 0, which the display code reads as "no place".
FileFormatError format_failure(const FormatError &error) {
  if (const auto *parse = std::get_if<FormatError::ParseDiagnostics>(&error.value);
      parse != nullptr && parse->line > 0) {
    return FileFormatError{FileFormatError::Kind::Format, parse_diagnostics_summary(*parse),
                           parse->line, parse->column};
  }
  return FileFormatError{FileFormatError::Kind::Format, format_error_display(error)};
}

// A failure of a rewrite's or `--verify`'s check: the formatter's own error
// when the input did not format, else the check's message.
FileFormatError verify_failure(const VerifyError &error) {
  // An input that did not format keeps kind `Format` and its parse position, instead of being
  // reported as a verification failure.
  if (const auto *format = std::get_if<VerifyError::Format>(&error.value)) {
    return format_failure(format->error);
  }
  return FileFormatError{FileFormatError::Kind::Verify, verify_error_display(error)};
}

// What the parallel phase of a check found for one file; the sequential
// phase turns it into report entries in file order.
struct CheckedFile {
  // `Unreported`: answered from the cache, or a DESCRIPTION the formatter
  // declined; examined, with nothing to report.
  enum class State : std::uint8_t { Skipped, ReadFailed, Unreported, FormatFailed, Formatted };
  // The default never reaches the report by accident: each return of `check_one_file` and the
  // batch failure handler set the state.
  State state = State::Skipped;
  std::string message;
  // The text as read and the formatted text; both emptied when equal.
  // (`message` is the reason of a failure or of a skip.)
  std::string input_text;
  // Filled only for a changed file. `input_text` is also kept for an unchanged file with unused
  // directives, because their offsets are resolved against it.
  std::string formatted_text;
  bool changed = false;
  // Where the input fails to parse, for a `FormatFailed` file; 0 when none.
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::vector<cst::TextSpan> unused_directives;
  // With a cache: the input's key (`keyed` once computed), for a changed
  // file its second hash, and whether the cache answered the file.
  std::uint64_t key = 0;
  // Stays false without a cache, for a file that could not be read or is not UTF-8, and for a
  // result built by the batch failure handler. The sequential phase then records nothing for the
  // file, since a `key` of 0 does not itself say "unset".
  bool keyed = false;
  std::uint64_t input_check = 0;
  bool from_cache = false;
};

// Runs on a worker and writes only to its own result. The steps go from cheap to costly: read,
// UTF-8 test, cache lookup, format, then the output check; each may end the work early.
CheckedFile check_one_file(const Path &path, bool roxygen_markdown, const FormatOptions &options,
                           const FormatCache *cache) {
  CheckedFile checked;
  Result<std::string> read = read_file(path, parser::core::kMaxTextBytes);
  if (!read) {
    checked.state = CheckedFile::State::ReadFailed;
    // The report entry carries the path separately, so the reason is stored without it.
    checked.message = "failed to read: " + read_failure_reason(read.error(), path);
    return checked;
  }
  // The text read becomes the one the trees hold: no second copy.
  const SharedText source = SharedText::adopt(std::move(*read));
  // A view into `source`, which must stay alive as long as `text` is used; whatever outlives this
  // function is copied out of it.
  const std::string_view text = source.view();
  if (std::optional<std::string> invalid = invalid_utf8_message(text)) {
    // Text that is not UTF-8 counts as skipped, not failed, and leaves before a key is computed,
    // so the cache never hears of it.
    checked.state = CheckedFile::State::Skipped;
    checked.message = std::move(*invalid);
    return checked;
  }
  const bool is_description = is_description_path(path);
  if (cache != nullptr) {
    // The key covers the kind, the text and the markdown flag but not the path. Two files with
    // equal text, kind and flag therefore share one key, while the same text as R and as
    // DESCRIPTION is keyed with a different kind.
    checked.key = format_cache_key(CacheInput{
        is_description ? InputKind::Description : InputKind::RSource, text, roxygen_markdown});
    checked.keyed = true;
    if (cache->contains(checked.key)) {
      checked.state = CheckedFile::State::Unreported;
      checked.from_cache = true;
      return checked;
    }
    // A file remembered as one that would change gives the same diff and
    // directives as formatting it would, from the stored output.
    if (const ChangeEntry *change = cache->find_change(checked.key, text)) {
      checked.state = CheckedFile::State::Formatted;
      checked.changed = true;
      checked.from_cache = true;
      // Both texts are copied: the input belongs to `source`, which ends with this call, and the
      // output to the cache entry.
      checked.input_text = std::string(text);
      checked.formatted_text = std::string(change->formatted_text);
      checked.unused_directives.reserve(change->unused_directives.size());
      for (const std::uint32_t offset : change->unused_directives) {
        // The cache keeps only start offsets, so a stored 40 comes back as `TextSpan{40, 40}`.
        // That is enough because the report reads nothing but `start`.
        checked.unused_directives.push_back(cst::TextSpan{offset, offset});
      }
      return checked;
    }
  }
  std::string formatted;
  if (is_description) {
    FileFormatResult result = format_file_text(path, text, options, false);
    if (!result) {
      checked.state = CheckedFile::State::FormatFailed;
      checked.message = "failed to format: " + display_file_format_error(result.error());
      checked.line = result.error().line;
      checked.column = result.error().column;
      return checked;
    }
    // A null pointer here means the outcome holds `Skipped`, the other alternative of the variant.
    auto *done = std::get_if<FileFormatOutcome::Formatted>(&result->value);
    if (done == nullptr) {
      // Declined by the DESCRIPTION formatter: examined, nothing to report.
      checked.state = CheckedFile::State::Unreported;
      return checked;
    }
    formatted = std::move(done->text);
  } else {
    const parser::core::ParseOptions parse_options{roxygen_markdown};
    // Parsed here rather than through `format_file_text`, so that a single tree serves the
    // formatting, the directive search and the output check.
    cst::ParseResult input = parser::core::parse(source, parse_options);
    // The lambda gives a parse failure and a formatter failure the same result type, so the one
    // error branch below handles both.
    auto result = [&]() -> FormatResult<std::pair<std::string, std::vector<cst::TextSpan>>> {
      if (!input.ok()) {
        return std::unexpected(parse_failure(text, input.errors));
      }
      return format_tree_and_find_unused_directives(input.root(), options, text);
    }();
    if (!result) {
      const FileFormatError failure = format_failure(result.error());
      checked.state = CheckedFile::State::FormatFailed;
      checked.message = "failed to format: " + failure.message;
      checked.line = failure.line;
      checked.column = failure.column;
      return checked;
    }
    formatted = std::move(result->first);
    checked.unused_directives = std::move(result->second);
    // The output a rewrite would refuse to write is a failure, not a diff.
    // The check takes over the input's tree and drops it before it parses
    // the output.
    if (formatted != text) {
      // `input` is moved from here and must not be used afterwards. Only success matters: the
      // parsed output is dropped at the end of this block.
      const std::expected<cst::ParseResult, VerifyError> output =
          verify_output_text(std::move(input), text, formatted, parse_options);
      if (!output) {
        // Directives were already stored above, but the sequential phase leaves a `FormatFailed`
        // file before it reads them, so none are reported.
        checked.state = CheckedFile::State::FormatFailed;
        checked.message = "failed to format: " + verify_error_display(output.error());
        return checked;
      }
    }
  }
  checked.state = CheckedFile::State::Formatted;
  // A plain byte comparison: a difference in whitespace alone counts as a change.
  checked.changed = formatted != text;
  if (checked.changed) {
    checked.input_text = std::string(text);
    checked.formatted_text = std::move(formatted);
    if (cache != nullptr) {
      // Hashed here so that the work is done in parallel; the sequential phase only passes the
      // value on to the cache.
      checked.input_check = input_check_hash(text);
    }
  } else if (!checked.unused_directives.empty()) {
    // Directive positions are computed from the text as read.
    checked.input_text = std::string(text);
  }
  return checked;
}

} // namespace

std::string display_file_format_error(const FileFormatError &error) { return error.message; }

std::string display_located_file_format_error(std::string_view name, const FileFormatError &error) {
  // The line alone decides whether a place is shown; the column is not tested.
  if (error.line > 0) {
    return fmt::format("{}:{}:{}: {}", name, error.line, error.column, error.message);
  }
  return fmt::format("{}: {}", name, error.message);
}

// The comparison is exact, so `pkg/DESCRIPTION` matches, while `description` and `DESCRIPTION.in`
// are handled as R by the functions here.
bool is_description_path(const Path &path) { return path.file_name() == "DESCRIPTION"; }

// Checks nothing about the output it returns. `Skipped` can come only from the DESCRIPTION branch;
// R input gives either text or an error.
FileFormatResult format_file_text(const Path &path, std::string_view text,
                                  const FormatOptions &options, bool roxygen_markdown) {
  if (is_description_path(path)) {
    auto formatted = description::format_description(text, options);
    if (formatted) {
      return FileFormatOutcome{FileFormatOutcome::Formatted{std::move(*formatted)}};
    }
    using Error = description::DescriptionFormatError;
    // A declined file is a successful outcome with a reason, so callers must look at the variant
    // before they take a text from it.
    if (const auto *left = std::get_if<Error::LeftUnformatted>(&formatted.error().value)) {
      return FileFormatOutcome{FileFormatOutcome::Skipped{dcf::to_string(left->reason)}};
    }
    return std::unexpected(FileFormatError{FileFormatError::Kind::Description,
                                           description::to_string(formatted.error())});
  }
  FormatResult<std::string> formatted =
      format_source(text, options, parser::core::ParseOptions{roxygen_markdown});
  if (!formatted) {
    return std::unexpected(format_failure(formatted.error()));
  }
  return FileFormatOutcome{FileFormatOutcome::Formatted{std::move(*formatted)}};
}

FileFormatResult format_file_for_rewrite(const Path &path, std::string_view text,
                                         const FormatOptions &options, bool roxygen_markdown) {
  // Wraps the view and hands over to the other overload, which holds all the logic.
  return format_file_for_rewrite(path, SharedText(text), options, roxygen_markdown);
}

FileFormatResult format_file_for_rewrite(const Path &path, const SharedText &text,
                                         const FormatOptions &options, bool roxygen_markdown) {
  if (is_description_path(path)) {
    // The syntax and comment check applies to R trees only, so a DESCRIPTION takes the plain
    // route.
    return format_file_text(path, text, options, roxygen_markdown);
  }
  auto formatted = format_for_rewrite(text, options, roxygen_markdown);
  if (!formatted) {
    return std::unexpected(verify_failure(formatted.error()));
  }
  return FileFormatOutcome{FileFormatOutcome::Formatted{std::move(*formatted)}};
}

FileFormatResult verify_file_text(const Path &path, std::string_view text,
                                  const FormatOptions &options, bool roxygen_markdown) {
  if (!is_description_path(path)) {
    auto verified = format_and_verify(text, options, parser::core::ParseOptions{roxygen_markdown});
    if (!verified) {
      return std::unexpected(verify_failure(verified.error()));
    }
    return FileFormatOutcome{FileFormatOutcome::Formatted{std::move(*verified)}};
  }
  using Error = description::DescriptionFormatError;
  auto first = description::format_description(text, options);
  if (!first) {
    if (const auto *left = std::get_if<Error::LeftUnformatted>(&first.error().value)) {
      return FileFormatOutcome{FileFormatOutcome::Skipped{dcf::to_string(left->reason)}};
    }
    return std::unexpected(
        FileFormatError{FileFormatError::Kind::Description, description::to_string(first.error())});
  }
  // Formatting must reach a fixed point: if the input gives B, then B must give B again. A second
  // pass that gives C is rejected below.
  auto second = description::format_description(*first, options);
  if (!second) {
    // Kind `Message` rather than `Description`, because the formatter refused its own output and
    // not the user's input. A second pass that declines the text also ends here.
    return std::unexpected(FileFormatError{FileFormatError::Kind::Message,
                                           "formatted output failed verification: " +
                                               description::to_string(second.error())});
  }
  if (*second != *first) {
    return std::unexpected(FileFormatError{
        FileFormatError::Kind::Message, "formatter verification failed (non-idempotent output)"});
  }
  return FileFormatOutcome{FileFormatOutcome::Formatted{std::move(*first)}};
}

// Both lists are taken by value and their paths moved. Duplicates are not removed, and equal paths
// keep the R entry ahead of the DESCRIPTION entry.
std::vector<Path> combine_input_files(std::vector<Path> r_files,
                                      std::vector<Path> description_files) {
  std::vector<Path> files = std::move(r_files);
  files.insert(files.end(), std::make_move_iterator(description_files.begin()),
               std::make_move_iterator(description_files.end()));
  std::stable_sort(files.begin(), files.end());
  return files;
}

std::vector<bool> markdown_flags(std::span<const Path> files) {
  file_discovery::MarkdownMemo memo;
  std::vector<bool> flags;
  flags.reserve(files.size());
  for (const Path &path : files) {
    // The name test comes first, so a DESCRIPTION file costs no directory lookup. Flag `i` belongs
    // to `files[i]`, and callers rely on that pairing.
    flags.push_back(!is_description_path(path) &&
                    file_discovery::roxygen_markdown_for_path(memo, path));
  }
  return flags;
}

std::string read_failure_reason(const Error &error, const Path &path) {
  std::string message = error.to_string();
  const std::string prefix = path.str() + ": ";
  // With path `x/a.R`, "x/a.R: Permission denied" becomes "Permission denied". A message without
  // this exact prefix is returned whole.
  if (message.starts_with(prefix)) {
    message.erase(0, prefix.size());
  }
  return message;
}

std::pair<std::uint64_t, std::uint64_t> line_column_at(std::string_view text,
                                                       std::uint64_t offset) {
  // The qualification is needed: the bare name would find this function itself instead of the one
  // in the base library.
  const LineColumn place = orvex::line_column_at(text, offset);
  return {place.line, place.column};
}

// Errors are returned only before the parallel phase; after that, each problem with a file becomes
// a report entry. A null `cache` turns off lookups, inserts and the save.
std::expected<CheckReport, CheckError>
check_files(std::span<const Path> inputs, const FormatOptions &options,
            const file_discovery::DiscoverySettings &settings, bool include_description,
            FormatCache *cache) {
  if (inputs.empty()) {
    return std::unexpected(CheckError{CheckError::NoInputPaths{}});
  }
  auto discovered = file_discovery::discover_files(inputs, settings, include_description);
  if (!discovered) {
    return std::unexpected(check_error_from_discovery(discovered.error()));
  }
  if (!include_description) {
    // Guarantees an R-only list even if discovery handed back DESCRIPTION files.
    discovered->description_files.clear();
  }
  const std::vector<Path> files =
      combine_input_files(std::move(discovered->r_files), std::move(discovered->description_files));
  CheckReport report;
  report.unreadable_directories = std::move(discovered->unreadable_directories);
  report.discovery_warnings = std::move(discovered->warnings);
  report.leftover_warning = std::move(discovered->leftover_warning);
  if (files.empty()) {
    // Under forced exclusion an empty list is a valid result, and the report still carries the
    // discovery warnings moved in above. This return comes before any use of the cache.
    if (settings.force_exclude) {
      return report;
    }
    return std::unexpected(CheckError{CheckError::NoFilesFound{}});
  }

  // The flags are looked up before the parallel phase: the memo is shared
  // by all files of a directory and is not synchronised.
  const std::vector<bool> flags = markdown_flags(files);
  // The const pointer limits the workers to const lookups while they run in parallel.
  const FormatCache *lookup = cache;
  std::vector<CheckedFile> checked = batch::run_batch(
      files.size(),
      [&](std::size_t i) { return check_one_file(files[i], flags[i], options, lookup); },
      // A broken invariant in the formatter, or memory that runs out, fails
      // this file only; the other files are still checked.
      [](std::size_t, const batch::ItemFailure &failure) {
        // `keyed` stays false in this result, so the cache is not touched for the file.
        CheckedFile failed;
        failed.state = CheckedFile::State::FormatFailed;
        failed.message = failure.out_of_memory ? std::string("out of memory")
                                               : "failed to format: " + failure.message;
        return failed;
      });

  std::size_t answered = 0;
  // Going by index, not by completion, is what gives the report lists the order of the sorted
  // files.
  for (std::size_t i = 0; i < files.size(); ++i) {
    CheckedFile &file = checked[i];
    if (cache != nullptr && file.keyed) {
      const std::uint64_t path = path_hash(files[i].str());
      // Only a freshly computed change is stored with its output. The other keyed files, failures
      // included, just have their path and key recorded.
      if (file.state == CheckedFile::State::Formatted && file.changed && !file.from_cache) {
        std::vector<std::uint32_t> offsets;
        offsets.reserve(file.unused_directives.size());
        for (const cst::TextSpan &directive : file.unused_directives) {
          offsets.push_back(directive.start);
        }
        // Must run before the texts are moved into the report further down, or the cache would be
        // given emptied strings.
        cache->insert_change(file.key, path, file.input_text, file.input_check, file.formatted_text,
                             offsets);
      } else {
        cache->record_seen(path, file.key);
      }
      answered += file.from_cache ? 1 : 0;
    }
    // `continue` moves on to the next file, so only `Formatted` reaches the code after the switch.
    switch (file.state) {
    case CheckedFile::State::Skipped:
      report.skipped.push_back(SkippedFile{files[i], std::move(file.message)});
      continue;
    case CheckedFile::State::ReadFailed:
    case CheckedFile::State::FormatFailed:
      report.failures.push_back(
          CheckFailure{files[i], std::move(file.message), file.line, file.column});
      continue;
    case CheckedFile::State::Unreported:
      continue;
    case CheckedFile::State::Formatted:
      break;
    }
    for (const cst::TextSpan &directive : file.unused_directives) {
      const auto [line, column] = line_column_at(file.input_text, directive.start);
      report.outdated_directives.push_back(OutdatedDirective{files[i], line, column});
    }
    if (file.changed) {
      report.changed.push_back(
          ChangedFile{files[i], std::move(file.input_text), std::move(file.formatted_text)});
    } else if (cache != nullptr && file.unused_directives.empty()) {
      // A file with outdated directives is left out, since a later hit would answer `Unreported`
      // and hide them. The key is valid here: with a cache, a `Formatted` file has been keyed.
      cache->insert(file.key);
    }
    // Releases what is left of this file's data now, instead of holding it until the whole list is
    // done.
    file = CheckedFile{};
  }
  if (cache != nullptr) {
    ORVEX_DEBUG(kLogTarget, "{} of {} file(s) answered from the format cache", answered,
                files.size());
    // A failed save leaves the report as it is.
    if (Result<void> saved = cache->save(); !saved) {
      ORVEX_WARN(kLogTarget, "failed to write format cache: {}", saved.error().to_string());
    }
  }
  // Each file adds at most one entry to either list, so the subtraction cannot go below zero: 10
  // files with 1 failure and 2 skips give 7. Files answered from the cache count as examined.
  report.examined = files.size() - report.failures.size() - report.skipped.size();
  return report;
}

} // namespace orvex::formatter::check
