/*
 * Compares roxygen tags and markdown code spans with the roxygen2 version the project targets, and
 * reports constructs that do not suit it. The entry method sends a code span to one check and a
 * tag to another; each asks the context for the version and gives up when there is none. Tags then
 * part at 8.0.0: below it they are searched for newer syntax, from it on for single-line tags
 * whose value continues. The findings share one helper that attaches no fix, and no state passes
 * from one element to the next.
 */
#include "src/linter/rules/documentation/roxygen2_compat.hpp"
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "orvex-base/error.hpp"
#include "orvex-base/white_space.hpp"
#include "src/project/roxygen_topics.hpp"

namespace orvex::linter::rules::documentation {

namespace {

using cst::CstKind;

// Goes into both the rule's metadata and its diagnostics, so a finding carries the id under which
// the rule is registered.
constexpr std::string_view kId = "roxygen2-compat";

constexpr std::string_view kDescription =
    R"(Flag documentation constructs mismatched with the project's roxygen2 version.

The targeted version comes from `[compat] roxygen2` in `orvex.toml`, or else from the package `DESCRIPTION` (`Config/roxygen2/version`, then the legacy `RoxygenNote`); without either the rule stays silent.

A project that targets a version below 8.0.0 is told about the syntax only 8.0.0 understands: `@prop`, `@R6method`, render-time Rd code spans (a code span that begins with `Rd` and a space), `@inheritParams` argument filters, which older versions silently misread as argument names, and backtick-quoted names containing spaces.

A project that targets 8.0.0 or later is told about a single-line tag (`@rdname`, `@importFrom`, ...) whose value spans several lines, which roxygen2 8.0.0 warns about.

There is no fix.
)";

// The tags whose value roxygen2 reads from the tag line alone, in byte
// order for binary search.
// clang-format off
constexpr std::array<std::string_view, 22> kSingleLineTags{
    "aliases", "concept", "encoding", "exportClass", "exportMethod", "exportPattern",
    "exportS3Method", "importClassesFrom", "importFrom", "importMethodsFrom", "include",
    "includeRmd", "inheritDotParams", "inheritParams", "inheritSection", "keywords", "method",
    "name", "order", "rdname", "template", "useDynLib"};
// clang-format on

static_assert(std::ranges::is_sorted(kSingleLineTags), "the single-line tags are in byte order");

// The first roxygen2 release with the newer syntax.
const VersionNumber &threshold() {
  // Parsed on the first call and kept for later ones; the language makes this initialisation safe
  // when several threads arrive together. The invariant check has to come before the dereference,
  // because reading an empty optional is undefined behaviour.
  static const VersionNumber version = [] {
    std::optional<VersionNumber> parsed = parse_version("8.0.0");
    check_invariant(parsed.has_value(), "valid version");
    return std::move(*parsed);
  }();
  return version;
}

void roxygen2_compat_diagnostic(Diagnostics &out, std::uint32_t start, std::uint32_t end,
                                std::string body, std::string_view suggestion) {
  out.push_back(make_diagnostic(kId, {start, end}, std::move(body), suggestion));
}

bool has_white_space(std::string_view text) noexcept {
  // A non-zero length means that white space starts at byte `i`. Empty text never enters the loop
  // and gives false.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (white_space_length_at(text, i) != 0) {
      return true;
    }
  }
  return false;
}

void check_code_span(cst::CstElement span, const RuleContext &context, Diagnostics &out) {
  std::string_view text = span.text();
  // Drops the opening backticks, however many there are. For text made only of backticks the
  // search returns `npos`, and `min` turns that into the full size, since removing more than the
  // view holds is undefined behaviour.
  text.remove_prefix(std::min(text.find_first_not_of('`'), text.size()));
  // The closing backticks are still in the view. `Rd foo()` in single backticks leaves "Rd foo()"
  // plus a backtick and passes, while a bare `Rd` leaves "Rd" plus a backtick, has no space in
  // third place and stops here. Testing the text first means the version is looked up only for
  // spans that match.
  if (text.size() <= 2 || !text.starts_with("Rd ")) {
    return;
  }
  const std::optional<VersionNumber> version = context.effective_roxygen2_version();
  // A target of exactly 8.0.0 already understands the syntax, so equality ends the check too.
  if (!version || *version >= threshold()) {
    return;
  }
  const cst::TextSpan range = span.span();
  roxygen2_compat_diagnostic(
      out, range.start, range.end,
      "an `Rd expr` render-time code span requires roxygen2 >= 8.0.0; older versions render it "
      "as literal code (this project targets " +
          display_version(*version) + ")",
      "Write the Rd macro directly or raise `[compat] roxygen2`.");
}

// The syntax roxygen2 before 8.0.0 misreads; at most one finding.
void check_older_tag(const ast::RoxygenTag &tag, std::string_view name, const std::string &shown,
                     Diagnostics &out) {
  // In `@inheritParams other -verbose` the text token holding `-verbose` is the filter, and the
  // finding covers just that token. White space alone is trimmed away and does not count. A tag
  // without filters falls through to the backtick test at the end, so its argument is still
  // examined.
  if (name == "inheritParams") {
    const cst::CstToken filters = ast::token_of_kind(tag.node(), CstKind::ROXYGEN_TEXT);
    if (filters && !trim(filters.text()).empty()) {
      roxygen2_compat_diagnostic(
          out, filters.span().start, filters.span().end,
          "`@inheritParams` argument filters require roxygen2 >= 8.0.0; older versions silently "
          "misread them as argument names (this project targets " +
              shown + ")",
          "Drop the filters or raise `[compat] roxygen2`.");
      return;
    }
  }
  if (name == "R6method" || name == "prop") {
    const cst::TextSpan range = tag_name_range(tag);
    roxygen2_compat_diagnostic(out, range.start, range.end,
                               "`@" + std::string(name) +
                                   "` requires roxygen2 >= 8.0.0 (this project targets " + shown +
                                   ")",
                               "Raise `[compat] roxygen2` (or re-document with roxygen2 8.0.0, "
                               "which records its version in `DESCRIPTION`).");
    return;
  }
  // A tag may have no argument, in which case the view is empty and the test below must reject it
  // before `front()` and `back()`, which need at least one character. A quoted `my arg` is
  // reported and a quoted `x` is not. A lone backtick is both first and last character, but it
  // contains no white space and passes.
  const cst::CstToken arg = ast::token_of_kind(tag.node(), CstKind::ROXYGEN_TAG_ARG);
  const std::string_view arg_text = arg ? arg.text() : std::string_view();
  if (!arg_text.empty() && arg_text.front() == '`' && arg_text.back() == '`' &&
      has_white_space(arg_text)) {
    roxygen2_compat_diagnostic(
        out, arg.span().start, arg.span().end,
        "a backtick-quoted name with spaces requires roxygen2 >= 8.0.0 (this project targets " +
            shown + ")",
        "Rename the argument or raise `[compat] roxygen2`.");
  }
}

void check_tag(const ast::RoxygenTag &tag, const RuleContext &context, Diagnostics &out) {
  const cst::CstToken name_token = ast::token_of_kind(tag.node(), CstKind::ROXYGEN_TAG_NAME);
  if (!name_token) {
    return;
  }
  const std::optional<VersionNumber> version = context.effective_roxygen2_version();
  if (!version) {
    return;
  }
  const std::string_view name = name_token.text();
  const std::string shown = display_version(*version);
  // The comparison is strict, so 8.0.0 itself goes on to the multi-line check. The two branches
  // exclude each other: a tag is judged either for syntax that is too new or for a value that runs
  // on, never for both.
  if (*version < threshold()) {
    check_older_tag(tag, name, shown, out);
    return;
  }
  // The value goes on in a paragraph after the tag line.
  if (std::ranges::binary_search(kSingleLineTags, name) &&
      project::roxygen::count_roxygen_paragraphs(tag.node().next_sibling_node()) > 0) {
    const cst::TextSpan range = tag_name_range(tag);
    roxygen2_compat_diagnostic(out, range.start, range.end,
                               "roxygen2 8.0.0 warns when `@" + std::string(name) +
                                   "`'s value spans multiple lines (this project targets "
                                   "roxygen2 " +
                                   shown + ")",
                               "Join the value onto the tag line.");
  }
}

} // namespace

// Lives outside the unnamed namespace because the header declares it for other files; that
// declaration also lets the checks above call it before this definition.
cst::TextSpan tag_name_range(const ast::RoxygenTag &tag) {
  const cst::CstToken at = ast::token_of_kind(tag.node(), CstKind::ROXYGEN_AT);
  const cst::CstToken name = ast::token_of_kind(tag.node(), CstKind::ROXYGEN_TAG_NAME);
  if (!at || !name) {
    return tag.span();
  }
  // The end is counted from the end of the `@`, which relies on the name following it directly.
  // For `@prop` at offset 3 the `@` covers 3 to 4, the name adds 4 bytes, and the range is 3 to 8.
  return {at.span().start, at.span().end + static_cast<std::uint32_t>(name.text().size())};
}

namespace {

// The entry method treats whatever is not a code span as a possible tag, so a further kind listed
// here needs its own branch there.
constexpr std::array kKinds{CstKind::ROXYGEN_TAG, CstKind::ROXYGEN_MD_CODE};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"An `@inheritParams` filter under a declared roxygen2 7.x (`roxygen2 = \"7.3.2\"` "
      "under `[compat]` in `orvex.toml`):",
      "#' Add one\n#' @inheritParams other -verbose\nadd_one <- function(x) x + 1\n"}});

// The rule is silent without a targeted version, so the example has to come with one. 7.3.2 lies
// below 8.0.0 and therefore reaches the filter check that the example shows.
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Documentation,
    .default_enabled = true,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
    .example_compat = {.r = std::nullopt, .roxygen2 = "7.3.2"},
};

/// Below roxygen2 8.0.0, reports the syntax only 8.0.0 understands:
/// `@R6method`, `@prop`, render-time Rd code spans, `@inheritParams`
/// argument filters and backtick-quoted names with spaces. From 8.0.0 on,
/// reports a single-line tag whose value runs over several lines. Silent
/// when the project declares no roxygen2 version.
class Roxygen2CompatRule final : public Rule {
public:
  Roxygen2CompatRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void Roxygen2CompatRule::check_node(cst::CstElement element, const RuleContext &context,
                                    Diagnostics &out) const {
  // A code span is handed over as an element and returns here, before the element is turned into a
  // node for the tag cast.
  const CstKind kind = ast::element_kind(element);
  if (kind == CstKind::ROXYGEN_MD_CODE) {
    check_code_span(element, context, out);
    return;
  }
  if (const std::optional<ast::RoxygenTag> tag = ast::RoxygenTag::cast(element.as_node())) {
    check_tag(*tag, context, out);
  }
}

std::unique_ptr<Rule> make_roxygen2_compat_rule() { return std::make_unique<Roxygen2CompatRule>(); }

} // namespace orvex::linter::rules::documentation
