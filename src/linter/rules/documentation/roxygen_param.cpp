#include "src/linter/rules/documentation/roxygen_param.hpp"
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "orvex-base/error.hpp"
#include "src/linter/rules/documentation/topic_support.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::linter::rules::documentation {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using project::roxygen::ParamTag;
using project::roxygen::ParamTagKind;
using project::roxygen::ParamTagName;
using project::roxygen::TopicMember;

constexpr std::string_view kId = "roxygen-param";

constexpr std::string_view kDescription =
    R"(Flag `@param` documentation that does not match the documented function.

Four shapes are reported: a formal argument that no `@param` documents, a `@param` that names no formal argument, a name documented twice in one block, and a `@param` that lacks its name or its description.

Coverage is judged against the help topic the block generates: `@rdname` and `@describeIn` merge several functions into one `.Rd` file, so a block that owns a topic is judged against the union of the formals and `@param` names of every block that joins it, anywhere in the package. A block of which roxygen2 makes no topic (no title and no documenting tag: `@export` or `@keywords internal` alone) is not looked at. Blocks that inherit documentation (`@inheritParams`, `@template`, ...) or join a topic owned elsewhere are exempt from the two coverage checks, and a titleless block on an S3 method the `NAMESPACE` registers with `S3method()` is exempt from the check for undocumented formals. Duplicates are always reported.

There is no fix.

It reports only on the files directly in `R/` of a package whose `DESCRIPTION` names roxygen2 (a `RoxygenNote`, `Roxygen` or `Config/roxygen2/` field): elsewhere roxygen2 never reads `#'` comments.
)";

// Tags through which a block only imports from other packages.
constexpr std::array<std::string_view, 4> kImportTags = {"import", "importFrom",
                                                         "importClassesFrom", "importMethodsFrom"};

// A block may hold thousands of `@param` names and its topic thousands of
// formals: names are looked up in hash sets, so that a block costs time in
// proportion to its names.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};
using OwnedNames = std::unordered_set<std::string, NameHash, std::equal_to<>>;
using NameViews = std::unordered_set<std::string_view>;

void roxygen_param_diagnostic(Diagnostics &out, std::uint32_t start, std::uint32_t end,
                              std::string body, std::string_view suggestion) {
  out.push_back(make_diagnostic(kId, {start, end}, std::move(body), suggestion));
}

// True when the block has tagged sections and every one is an import tag.
bool only_imports(CstNode block) {
  bool any_tag = false;
  for (const CstElement element : block.children()) {
    if (!element.is_node()) {
      continue;
    }
    const std::optional<ast::RoxygenSection> section = ast::RoxygenSection::cast(element.as_node());
    const std::optional<ast::RoxygenTag> tag = section ? section->tag() : std::nullopt;
    if (!tag) {
      continue;
    }
    any_tag = true;
    const bool named =
        static_cast<bool>(ast::token_of_kind(tag->node(), CstKind::ROXYGEN_TAG_NAME));
    if (!named || std::ranges::find(kImportTags, tag->name()) == kImportTags.end()) {
      return false;
    }
  }
  return any_tag;
}

// The names of every member of the topic, when the block is judged for
// coverage at all.
struct TopicNames {
  std::vector<std::string_view> formals;
  std::vector<std::string_view> params;
};

std::optional<TopicNames> topic_names(CstNode block, const RuleContext &context) {
  if (project::roxygen::roxygen_block_inherits(block)) {
    return std::nullopt;
  }
  const std::optional<std::span<const TopicMember>> members = roxygen_topic_members(block, context);
  if (!members) {
    return std::nullopt;
  }
  TopicNames names;
  for (const TopicMember &member : *members) {
    // A member that inherits, or documents no function, may document
    // formals nothing here can see.
    if (member.inherits || !member.formals) {
      return std::nullopt;
    }
    names.formals.insert(names.formals.end(), member.formals->begin(), member.formals->end());
    names.params.insert(names.params.end(), member.params.begin(), member.params.end());
  }
  return names;
}

std::string joined_names(const std::vector<ParamTagName> &names) {
  std::string out;
  for (const ParamTagName &name : names) {
    if (!out.empty()) {
      out += ", ";
    }
    out += name.name;
  }
  return out;
}

} // namespace

std::optional<cst::TextSpan> param_tag_name_range(const ast::RoxygenTag &tag) {
  const cst::CstToken at = ast::token_of_kind(tag.node(), CstKind::ROXYGEN_AT);
  if (!at) {
    return std::nullopt;
  }
  const cst::CstToken arg = ast::token_of_kind(tag.node(), CstKind::ROXYGEN_TAG_ARG);
  return cst::TextSpan{at.span().start, arg ? arg.span().end : tag.span().end};
}

namespace {

constexpr std::array kKinds{cst::CstKind::ROXYGEN_BLOCK};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"`y` is undocumented and `@param z` matches nothing:",
      "#' Add two numbers\n#' @param x The first number.\n#' @param z The other one.\n"
      "#' @export\nadd <- function(x, y) x + y\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Documentation,
    .default_enabled = true,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
    .example_files = kRoxygenExampleFiles,
};

/// Reports, for a roxygen block: a formal of the documented function that
/// no `@param` of its topic documents, a `@param` name that is no formal of
/// any function of the topic, a name documented twice in the block, and a
/// `@param` without a name or without a description. Blocks that inherit
/// documentation or merge into a topic owned elsewhere are exempt from the
/// two coverage checks.
class RoxygenParamRule final : public Rule {
public:
  RoxygenParamRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void RoxygenParamRule::check_node(cst::CstElement element, const RuleContext &context,
                                  Diagnostics &out) const {
  const CstNode node = element.as_node();
  const std::optional<ast::RoxygenBlock> block = ast::RoxygenBlock::cast(node);
  if (!block || !roxygen2_reads_file(context) ||
      project::roxygen::roxygen_run_has_tag(node, "noRd") || only_imports(node) ||
      !roxygen_block_makes_topic(node)) {
    return;
  }
  const std::optional<ast::FunctionExpr> function = project::roxygen::documented_function(node);
  const std::optional<TopicNames> topic = topic_names(node, context);

  bool check_unmatched = false;
  bool skip_missing = true;
  if (function && topic) {
    check_unmatched = true;
    // A titleless registered method generates no `.Rd` to document it in.
    skip_missing =
        !project::roxygen::roxygen_block_has_title(node) && is_registered_s3_method(node, context);
  }

  OwnedNames seen;
  NameViews topic_formals;
  if (check_unmatched) {
    // roxygen2 names a formal as `formals()` does, without the backticks
    // a non-syntactic name is written with: `` function(`_data`) `` is
    // documented by `@param _data`.
    for (const std::string_view formal : topic->formals) {
      topic_formals.insert(semantic::strip_backticks(formal));
    }
  }
  for (const CstElement child : node.children()) {
    if (!child.is_node()) {
      continue;
    }
    const std::optional<ParamTag> param = project::roxygen::split_first_word(child.as_node());
    if (!param) {
      continue;
    }
    const std::optional<ast::RoxygenSection> section = ast::RoxygenSection::cast(child.as_node());
    const std::optional<ast::RoxygenTag> tag = section ? section->tag() : std::nullopt;
    check_invariant(tag.has_value(), "param sections have a tag");
    switch (param->kind) {
    case ParamTagKind::Empty:
      if (const std::optional<cst::TextSpan> range = param_tag_name_range(*tag)) {
        roxygen_param_diagnostic(out, range->start, range->end,
                                 "`@param` requires a name and description",
                                 "Write `@param <name> <description>`.");
      }
      break;
    case ParamTagKind::Unreadable:
      // The text may document formals that cannot be read from it.
      skip_missing = true;
      break;
    case ParamTagKind::Named:
      if (!param->has_description) {
        if (const std::optional<cst::TextSpan> range = param_tag_name_range(*tag)) {
          roxygen_param_diagnostic(out, range->start, range->end,
                                   "`@param " + joined_names(param->names) + "` has no description",
                                   "Describe the argument after its name.");
        }
      }
      for (const ParamTagName &name : param->names) {
        if (seen.contains(name.name)) {
          roxygen_param_diagnostic(out, name.span.start, name.span.end,
                                   "`@param " + name.name + "` is documented more than once",
                                   "Remove or merge the duplicate entry.");
          continue;
        }
        if (check_unmatched && !topic_formals.contains(name.name)) {
          roxygen_param_diagnostic(out, name.span.start, name.span.end,
                                   "`@param " + name.name +
                                       "` does not match a formal argument of the documented "
                                       "function",
                                   "Rename it to a formal argument or remove it.");
        }
        seen.insert(name.name);
      }
      break;
    }
  }

  if (skip_missing || !function) {
    return;
  }
  const NameViews topic_params(topic->params.begin(), topic->params.end());
  for (const ast::ParamName formal : function->param_names()) {
    const std::string_view bare = semantic::strip_backticks(formal.name);
    if (seen.contains(bare) || topic_params.contains(bare)) {
      continue;
    }
    const cst::TextSpan range = formal.name_token ? formal.name_token.span() : function->span();
    roxygen_param_diagnostic(out, range.start, range.end,
                             "formal argument `" + std::string(formal.name) +
                                 "` is not documented with `@param`",
                             "Add `@param` for it (or `@inheritParams` a function that documents "
                             "it).");
  }
}

std::unique_ptr<Rule> make_roxygen_param_rule() { return std::make_unique<RoxygenParamRule>(); }

} // namespace orvex::linter::rules::documentation
