/*
 * Answers the questions that the roxygen rules share: does roxygen2 read this file, does a block
 * make a help topic or join another one, and which blocks make up its topic. The functions hold no
 * state of their own; they read the syntax tree, the context's topic map and the project facts.
 * Some look at a single block and others at the whole run it belongs to, so a tag in one part of a
 * run can settle the answer for another.
 */
#include "src/linter/rules/documentation/topic_support.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "orvex-parser/ast/roxygen.hpp"
#include "src/project/description.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::linter::rules::documentation {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

// The tags that steer the NAMESPACE or the build and document nothing.
// clang-format off
constexpr std::array<std::string_view, 18> kDirectiveTags{
    "md", "noMd", "noRd", "export", "import", "include", "useDynLib", "importFrom", "exportClass",
    "exportMethod", "rawNamespace", "exportPattern", "evalNamespace", "exportS3Method",
    "importClassesFrom", "importMethodsFrom", "method", "S3method"};
// clang-format on

// The tags that index or link a page but make none alone: roxygen2 writes
// no `.Rd` file, and warns nothing, for a block holding only these (and
// directives), such as a lone `@keywords internal`.
constexpr std::array<std::string_view, 5> kIndexTags{"keywords", "concept", "family", "seealso",
                                                     "aliases"};

// Covers both tables, so `export` and `aliases` give true while `param` gives false. A name in
// neither table, such as the misspelled `exprot`, also gives false and therefore counts as
// content.
bool is_directive_tag(std::string_view name) noexcept {
  return std::ranges::find(kDirectiveTags, name) != kDirectiveTags.end() ||
         std::ranges::find(kIndexTags, name) != kIndexTags.end();
}

// A file directly in a directory named `R`: `R/utils.R`, not
// `R/sub/utils.R` nor `tests/testthat/test-a.R`.
bool lies_directly_in_r(const Path &path) {
  const std::optional<Path> parent = path.parent();
  return parent && parent->file_name() == "R";
}

} // namespace

// Judges one block alone; declared here because roxygen_block_has_content calls it for the parts
// of a run before its definition.
bool block_has_content(CstNode block);

// Callers must tell two results apart. No value means that the block owns no topic that can be
// looked up, and the title and return rules then judge the block by itself. An empty span means
// that the topic has a name but no entry in the map, so a search of its members finds nothing. The
// span borrows from the context's topics and must not outlive them.
std::optional<std::span<const project::roxygen::TopicMember>>
roxygen_topic_members(CstNode block, const RuleContext &context) {
  if (!ast::RoxygenBlock::cast(block) || roxygen_block_joins_topic(block)) {
    return std::nullopt;
  }
  const std::optional<std::string> name = project::roxygen::roxygen_topic_name(block);
  if (!name) {
    return std::nullopt;
  }
  const project::roxygen::RoxygenTopics &topics = context.roxygen_topics();
  const auto found = topics.find(*name);
  if (found == topics.end()) {
    return std::span<const project::roxygen::TopicMember>{};
  }
  return std::span<const project::roxygen::TopicMember>(found->second);
}

// Without NAMESPACE facts the answer is false, so the method is judged like an ordinary function.
bool is_registered_s3_method(CstNode block, const RuleContext &context) {
  const project_graph::Visibility *visibility = context.project().visibility;
  if (visibility == nullptr || !visibility->package_s3_methods) {
    return false;
  }
  const std::optional<ast::AssignmentExpr> assignment =
      project::roxygen::documented_assignment(block);
  if (!assignment) {
    return false;
  }
  const std::optional<std::string_view> target = assignment->target_name();
  if (!target) {
    return false;
  }
  // Backticks are stripped first, so a target written `` `print.foo` `` is looked up as
  // `print.foo`.
  return visibility->package_s3_methods->contains(semantic::strip_backticks(*target));
}

bool roxygen2_reads_file(const RuleContext &context) {
  const project::description::DescriptionFacts *facts = context.project().enclosing_package;
  // The fallback applies when there is no enclosing package; one that does not name roxygen2 still
  // decides the answer.
  if (facts == nullptr) {
    facts = context.project().description_facts;
  }
  return facts != nullptr && facts->names_roxygen2 && lies_directly_in_r(context.path());
}

bool roxygen_block_has_content(CstNode block) {
  const std::vector<CstNode> run = project::roxygen::roxygen_block_run(block);
  return std::ranges::any_of(run, [](CstNode part) { return block_has_content(part); });
}

bool block_has_content(CstNode block) {
  const std::optional<ast::RoxygenBlock> typed = ast::RoxygenBlock::cast(block);
  if (!typed) {
    return false;
  }
  const std::optional<ast::RoxygenSection> intro = typed->intro_section();
  // Untagged prose is content by itself, whatever tags follow.
  if (intro && intro->has_tag_text()) {
    return true;
  }
  for (const CstElement element : block.children()) {
    if (!element.is_node()) {
      continue;
    }
    const std::optional<ast::RoxygenSection> section = ast::RoxygenSection::cast(element.as_node());
    const std::optional<ast::RoxygenTag> tag = section ? section->tag() : std::nullopt;
    if (!tag || !ast::token_of_kind(tag->node(), CstKind::ROXYGEN_TAG_NAME)) {
      continue;
    }
    // `@export` with `@keywords internal` leaves the loop with false; adding `@param x` returns
    // true.
    if (!is_directive_tag(tag->name())) {
      return true;
    }
  }
  return false;
}

// Stricter than the content test: a block whose one tag is `@note` has content but makes no topic.
// `rdname` and `describeIn` are in the list, so a joining block passes too, and a caller that
// wants owners must also ask roxygen_block_joins_topic.
bool roxygen_block_makes_topic(CstNode block) {
  constexpr auto kTopicTags = std::to_array<std::string_view>(
      {"describeIn", "description", "details", "example", "examples", "examplesIf", "inherit",
       "name", "param", "rdname", "return", "returns", "title", "usage"});
  const std::vector<CstNode> run = project::roxygen::roxygen_block_run(block);
  if (std::ranges::any_of(run, project::roxygen::roxygen_block_has_title)) {
    return true;
  }
  return std::ranges::any_of(kTopicTags, [block](std::string_view tag) {
    return project::roxygen::roxygen_run_has_tag(block, tag);
  });
}

// A preorder walk meets tokens in source order, so the first match is the block's opening marker.
// The empty token returned otherwise tests false, and the title rule then falls back to the span
// of the block.
cst::CstToken first_roxygen_marker(CstNode block) {
  if (!block) {
    return {};
  }
  for (const cst::WalkEvent event : block.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token &&
        ast::element_kind(event.element) == CstKind::ROXYGEN_MARKER) {
      return event.element.as_token();
    }
  }
  return {};
}

bool roxygen_block_joins_topic(CstNode block) {
  return project::roxygen::roxygen_run_has_tag(block, "rdname") ||
         project::roxygen::roxygen_run_has_tag(block, "describeIn");
}

} // namespace orvex::linter::rules::documentation
