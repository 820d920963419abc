// The code actions of an R document: one quick fix per lint finding with a
// fix that touches the requested range, then at most one action that adds
// a roxygen block above the function assigned at the range's start, or the
// `@param` lines its block lacks. Places are byte offsets of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/config/lint_config.hpp"
#include "src/linter/diagnostic.hpp"

namespace orvex::ide {

/// An insertion of documentation text at a byte offset.
struct RoxygenEdit {
  std::uint32_t offset = 0;
  std::string text;
  friend bool operator==(const RoxygenEdit &, const RoxygenEdit &) = default;
};

/// The line ending new lines of `text` take: "\r\n" when its first line
/// ends so, else "\n".
std::string_view line_ending_of(std::string_view text) noexcept;

/// A new block: the title line, an empty marker line, one `@param` line per
/// parameter and another empty marker line when there is one, and the
/// `@export` line; each line is `indentation`, the line and `line_ending`.
std::string new_block_text(const std::vector<std::string_view> &parameters,
                           std::string_view indentation, std::string_view line_ending);

/// The `@param` lines `block` (a `ROXYGEN_BLOCK` node) lacks for
/// `parameters`, placed right after the last visible character of its last
/// `@param` section (else of its untagged intro, else of the block); none
/// when every parameter is documented.
std::optional<RoxygenEdit> missing_param_lines(std::string_view text, cst::CstNode block,
                                               const std::vector<std::string_view> &parameters,
                                               std::string_view indentation,
                                               std::string_view line_ending);

/// Where the actions are asked for, in bytes of the text.
struct ActionPlace {
  /// A finding's fix is offered when the finding ends at or after `start`
  /// and starts at or before `end`; a finding past the text's end counts
  /// as at its end.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  /// Where the documentation action looks for an assigned function.
  std::uint32_t cursor = 0;
};

enum class ActionKind : std::uint8_t {
  /// The fix of one lint finding.
  QuickFix,
  /// The roxygen documentation action.
  Refactor
};

/// One replacement of the bytes [start, end) of the text.
struct ActionEdit {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string new_text;
};

/// A code action: one edit of the document it was asked for.
struct CodeAction {
  std::string title;
  ActionKind kind = ActionKind::QuickFix;
  /// The finding a quick fix fixes; none for the documentation action.
  std::optional<linter::LintDiagnostic> fixes;
  ActionEdit edit;
};

/// The most quick fixes one request offers: a range over a file of many
/// findings (a whole-file selection) gets the first ones in the findings'
/// order, so that the answer stays small and quick whatever the file holds.
inline constexpr std::size_t kMaxQuickFixes = 1000;

/// The actions at `place` of `text` from the findings of that very text:
/// quick fixes in the order of the findings (at most `kMaxQuickFixes`), the
/// documentation action last. A fix whose span does not fit the text or splits a character is
/// left out; an unsafe fix's title ends in " (unsafe)". `root` is the
/// text's R parse (roxygen markdown off) when one is at hand; without one
/// the text is parsed here.
std::vector<CodeAction> code_actions(const linter::Diagnostics &findings, std::string_view text,
                                     const ActionPlace &place, cst::CstNode root = {});

/// Where the findings come from when no lint of the text is at hand.
enum class LintReach : std::uint8_t {
  /// Under `path`, with its package's facts read from disk.
  Path,
  /// A text of no file: nothing is read.
  Nothing
};

/// `code_actions` after linting `text` alone under `path` with `lint`; a
/// failed lint gives no quick fixes.
std::vector<CodeAction> code_actions_for_text(std::string_view text, const Path &path,
                                              const config::LintConfig &lint, LintReach reach,
                                              const ActionPlace &place, cst::CstNode root = {});

} // namespace orvex::ide
