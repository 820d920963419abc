// Function help from the installed-package index: which package's entry a
// name under the cursor means, and the Markdown hover shows for it. Help
// comes from the index alone; a name the file binds or the workspace
// defines is the user's own and has none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-parser/cst/tree.hpp"
#include "src/ide/name_at.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/semantic/model.hpp"

namespace orvex::ide {

/// What a help lookup reads besides the name: the tree and its model (for
/// the bindings of the file and the packages it attaches), the installed
/// index, and whether the workspace defines a name at top level (none: it
/// defines nothing). The workspace is asked only for names the file leaves
/// free.
struct HelpContext {
  cst::CstNode root;
  const semantic::SemanticModel &model;
  std::shared_ptr<const rindex::InstalledIndex> index;
  std::function<bool(std::string_view)> workspace_defines;
  /// What the file's package imports; none outside a database.
  const project_graph::PackageImports *imports = nullptr;
};

/// The entry a name means: its package, the entry inside that package's
/// index (valid while the index lives), and the name token's range.
struct HelpTopic {
  std::string package;
  const rindex::SymbolEntry *entry = nullptr;
  cst::TextSpan range;
};

/// The entry of `reference`. A namespaced name is looked up in its written
/// package. A bare name the file binds, or the workspace defines, has none;
/// a name its package imports with `importFrom` is that package's;
/// otherwise its package is the one the provider resolves from the default
/// packages, those the file's package imports whole or depends on, and
/// those the file attaches (the last of several). Enclosing backquotes are
/// dropped before the name is looked up.
std::optional<HelpTopic> lookup_help_topic(const NameReference &reference,
                                           const HelpContext &context);

/// `name = default`, or the name alone without a default.
std::string format_formal(const rindex::Formal &formal);
/// The help's usage when there is one; else `name(formals)`; none for an
/// entry without formals.
std::optional<std::string> format_formals(const rindex::SymbolEntry &entry);
/// The signature in an R code block, the line "`pkg::name` · kind", then
/// the title, description and documented arguments of the help.
std::string render_help_markdown(std::string_view package, const rindex::SymbolEntry &entry);

/// The hover of the name at `offset` (clamped to the text): its Markdown and
/// the name token's range; none where help has nothing.
struct HoverHelp {
  std::string markdown;
  cst::TextSpan range;
  friend bool operator==(const HoverHelp &, const HoverHelp &) = default;
};
std::optional<HoverHelp> hover_for_call(const HelpContext &context, std::uint32_t offset);

} // namespace orvex::ide
