// Roxygen topics: which help topic each `#'` block of a file documents, and
// what the documentation lint rules need to know of each block (the names
// its `@param` tags document, the parameters of the function it stands
// before, whether it has a title, a return section, inherited documentation
// and a tag that merges it into another topic).
//
// Several blocks can share one topic: `@rdname` and `@describeIn` merge a
// block into another topic and `@name` names one outright; a block without
// any of them takes the name its following assignment binds.
//
// Everything here is a pure function of an immutable tree: nothing fails,
// nothing is cached, and handles passed in that are of the wrong kind give
// the "nothing found" answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::project::roxygen {

/// One documented block of a help topic, a plain value.
struct TopicMember {
  /// The names the block's `@param` tags document, in section order and,
  /// within a tag, in written order. A name written `\ldots` as the tag's
  /// argument is recorded as "...".
  std::vector<std::string> params;
  /// The parameters of the function the block documents, in order, dots
  /// included; none when the block documents no function, empty for a
  /// function without parameters.
  std::optional<std::vector<std::string>> formals;
  /// `roxygen_block_has_title`.
  bool has_title = false;
  /// The block has an `@return` or `@returns` section.
  bool has_return = false;
  /// `roxygen_block_inherits`.
  bool inherits = false;
  /// The block has an `@rdname` or `@describeIn` section.
  bool merged = false;
  /// The words of the block's `@aliases` tags, in written order: further
  /// names the topic documents (`@aliases helper helper2`).
  std::vector<std::string> aliases;
  friend bool operator==(const TopicMember &, const TopicMember &) = default;
};

/// The topics of one file: topic name (byte order) to its members in
/// document order. Blocks without a topic name are not in it.
using RoxygenTopics = std::map<std::string, std::vector<TopicMember>, std::less<>>;

/// One name documented by an `@param` tag and its bytes in the file.
struct ParamTagName {
  std::string name;
  cst::TextSpan span;
  friend bool operator==(const ParamTagName &, const ParamTagName &) = default;
};

/// How an `@param` section reads.
enum class ParamTagKind : std::uint8_t {
  /// No argument token and no text at all: `#' @param` alone.
  Empty,
  /// There is text, but no name could be read from it.
  Unreadable,
  /// `names` holds at least one name.
  Named,
};

/// The reading of one `@param` section.
struct ParamTag {
  ParamTagKind kind = ParamTagKind::Empty;
  /// The documented names; empty unless `kind` is `Named`.
  std::vector<ParamTagName> names;
  /// Whether something describes the names; false unless `kind` is `Named`.
  bool has_description = false;
  friend bool operator==(const ParamTag &, const ParamTag &) = default;
};

/// Groups every `ROXYGEN_BLOCK` under `root`, at any depth, by
/// `roxygen_topic_name`, each block reduced to its `topic_member`. Blocks
/// without a topic name are left out, and so are those that continue into
/// a later block (`roxygen_block_continues`): the later one stands for the
/// run. The reductions below read the whole `roxygen_block_run`. Walks the tree without recursion.
RoxygenTopics collect_roxygen_topics(cst::CstNode root);

/// The reduction of one `ROXYGEN_BLOCK` node; a default member for any other
/// node.
TopicMember topic_member(cst::CstNode block);

/// The help topic the block belongs to: the text of its first `@name` tag
/// that has text, else that of its first `@rdname` that has text, else the
/// first word of its first `@describeIn` that has text, else the name bound
/// by `documented_assignment`; none when all of them are missing.
std::optional<std::string> roxygen_topic_name(cst::CstNode block);

/// The blocks roxygen2 reads as one: `block` and the blocks before it that
/// only white space, blank lines and plain comments separate from it, in
/// document order. roxygen2 gives an object every `#'` line between it and
/// the code before, so in
///
///     #' Add one
///     #' @param x A number.
///
///     #' @export
///     add_one <- function(x) x + 1
///
/// the title and `@param x` document `add_one` together with `@export`.
/// Empty for a node that is no block.
std::vector<cst::CstNode> roxygen_block_run(cst::CstNode block);

/// True when the block is followed by another block in the same way, so
/// that its lines belong to the run of that later block.
bool roxygen_block_continues(cst::CstNode block);

/// True when some block of `roxygen_block_run` has a tag of that name.
bool roxygen_run_has_tag(cst::CstNode block, std::string_view name);

/// The code the block stands before: its first following sibling that is a
/// node, passing over comments, white space and line breaks. None when
/// another token or the end of the siblings comes first. A following
/// roxygen block is an answer too.
cst::CstNode next_documented_element(cst::CstNode block);

/// `next_documented_element` when it is an assignment with `<-`, `<<-` or
/// `=` whose target has a name; none for `->`, `->>`, `:=`, an unnamed
/// target or anything else.
std::optional<ast::AssignmentExpr> documented_assignment(cst::CstNode block);

/// The function the block documents: `next_documented_element` when it is a
/// function, or the value of `documented_assignment` when that is one. None
/// otherwise, also for `f <- g <- function() 1`.
std::optional<ast::FunctionExpr> documented_function(cst::CstNode block);

/// True when the intro section of a block of the run holds something (a
/// title line), or one of them has an `@title` tag.
bool roxygen_block_has_title(cst::CstNode block);

/// True when some section is tagged `@inherit`, `@inheritParams`,
/// `@inheritSection`, `@inheritDotParams`, `@template` or `@usage`: the
/// block takes documentation from elsewhere.
bool roxygen_block_inherits(cst::CstNode block);

/// Reads an `@param` section; none for any other section or node.
///
/// With an argument token, `@param x,y Numbers.` names `x` and `y` (a name
/// `\ldots` becomes "...") and has a description when the section has text.
/// Without one, the first word of the section's first text after the tag is
/// cut at commas, `\ldots` kept as written; no text, no word or no name
/// there gives `Unreadable`, and no text at all `Empty`.
std::optional<ParamTag> split_first_word(cst::CstNode section);

/// Cuts `word` at every comma into trimmed, non-empty names, each with its
/// span in the file, given the file offset of the word's first byte:
/// `a, b` at 10 gives a at [10, 11) and b at [13, 14); `a,,b,` gives a and b.
std::vector<ParamTagName> split_param_names(std::string_view word, std::uint32_t offset);

/// The first `ROXYGEN_TEXT` token of the section, in preorder, that starts
/// at or after `offset`; a null token when there is none.
cst::CstToken find_roxygen_text_after(cst::CstNode section, std::uint32_t offset);

/// True when some `ROXYGEN_TEXT` token of the section starts after the end
/// of `token` (strictly).
bool find_roxygen_text_in(cst::CstNode section, cst::CstToken token);

/// The number of `ROXYGEN_PARAGRAPH` nodes among `node` and the sibling
/// nodes after it; 0 for a null node.
std::size_t count_roxygen_paragraphs(cst::CstNode node);

} // namespace orvex::project::roxygen
