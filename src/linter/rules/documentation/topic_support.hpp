// What the documentation rules share: the help topic a roxygen block
// belongs to, whether the block documents a registered S3 method, and
// whether it documents anything beyond namespace and build directives.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "orvex-parser/cst/tree.hpp"
#include "src/linter/rule.hpp"
#include "src/project/roxygen_topics.hpp"

namespace orvex::linter::rules::documentation {

/// The package the roxygen rules' examples stand in: their code is a file
/// of its `R/` directory, and its DESCRIPTION names roxygen2.
inline constexpr std::array<ExampleFile, 1> kRoxygenExampleFiles{
    {{"DESCRIPTION", "Package: mypkg\nVersion: 0.1.0\nRoxygenNote: 7.3.2\n"}}};

/// The blocks of the help topic `block` owns, anywhere in the package (in
/// the file alone without a project), `block` included. None when the block
/// joins a topic another block owns (`@rdname`, `@describeIn`) or no topic
/// name can be formed for it; empty when the index holds no such topic. The
/// members live as long as `context`.
std::optional<std::span<const project::roxygen::TopicMember>>
roxygen_topic_members(cst::CstNode block, const RuleContext &context);

/// True when the assignment right after `block` binds a name (backticks
/// stripped) that the package's NAMESPACE registers with `S3method()`.
/// False without a project.
bool is_registered_s3_method(cst::CstNode block, const RuleContext &context);

/// True when the block's intro section has text, or one of its tags is
/// neither a namespace or build directive (`@export`, `@importFrom`,
/// `@noRd`, ...) nor one that only indexes a page (`@keywords`, `@concept`,
/// `@family`, `@seealso`, `@aliases`).
bool roxygen_block_has_content(cst::CstNode block);

/// True when roxygen2 builds documentation from the file: it lies directly
/// in the `R/` directory of a package whose DESCRIPTION names roxygen2
/// (`RoxygenNote`, `Roxygen`, a `Config/roxygen2/` field). Elsewhere `#'`
/// comments are comments (a knitr spin script, a package documented by
/// hand, a test file), and the roxygen rules report nothing.
bool roxygen2_reads_file(const RuleContext &context);

/// True when roxygen2 makes a help topic of the block: its run has a title
/// (intro text), or a tag that asks for documentation (`@title`,
/// `@description`, `@details`, `@param`, `@return`, `@examples`, `@name`,
/// `@rdname`, `@usage`, `@inherit`, `@describeIn`, ...). A block of
/// `@export` or `@keywords internal` alone makes none, and has nothing
/// to document its arguments or value in.
bool roxygen_block_makes_topic(cst::CstNode block);

/// The first `#'` of the block in preorder; a null token when it has none.
cst::CstToken first_roxygen_marker(cst::CstNode block);

/// True when the block has an `@rdname` or a `@describeIn` tag: it merges
/// into a topic another block owns.
bool roxygen_block_joins_topic(cst::CstNode block);

} // namespace orvex::linter::rules::documentation
