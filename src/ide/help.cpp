/*
 * Turns a cursor offset into hover Markdown in three steps: the call at the offset gives a name
 * reference, the reference is resolved to one entry of the installed index, and that entry is
 * rendered. A step that finds nothing ends the lookup without a hover. A qualified name goes
 * straight to its package, while a bare one must first pass the check for the user's own
 * definitions and then have a package chosen for it. Nothing is stored between calls.
 */
#include "src/ide/help.hpp"

#include <fmt/format.h>

#include <span>
#include <vector>

#include "src/ide/symbol_at.hpp"
#include "src/rindex/provider.hpp"

namespace orvex::ide {

namespace {

std::string_view kind_label(rindex::SymbolKind kind) {
  switch (kind) {
  case rindex::SymbolKind::Function:
    return "function";
  case rindex::SymbolKind::Data:
    return "data";
  case rindex::SymbolKind::Other:
    break;
  }
  return "object";
}

// A lone backquote is left as it is, since the length check keeps the subtraction of 2 from
// wrapping. The result is a view into the caller's text, not a copy.
std::string_view without_backquotes(std::string_view name) {
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

// Whether the bare name at `range` is the user's own: bound on its scope
// chain in the file, or, when the file leaves it free, defined at top
// level somewhere in the workspace.
bool user_defined(const BareName &name, const HelpContext &context) {
  const std::optional<Symbol> symbol =
      symbol_in_model(context.root, context.model, name.range.start);
  // The symbol must cover exactly this token and carry a binding. A symbol without a binding is a
  // free name, so the workspace still has to be asked about it.
  if (symbol && symbol->range == name.range && symbol->binding) {
    return true;
  }
  return context.workspace_defines && context.workspace_defines(without_backquotes(name.name));
}

std::optional<std::string> resolve_package(const BareName &name, const HelpContext &context) {
  std::vector<std::string_view> attached;
  if (context.imports != nullptr) {
    const auto imported = context.imports->names.find(without_backquotes(name.name));
    if (imported != context.imports->names.end()) {
      return imported->second;
    }
    // These are views into strings owned by the imports and the model, so the list must not
    // outlive the context.
    attached.assign(context.imports->packages.begin(), context.imports->packages.end());
  }
  for (const semantic::AttachedPackage &package : context.model.attached_packages()) {
    attached.push_back(context.model.name(package.name));
  }
  // The provider reads the installed index alone: no remote lists here, so
  // a package the index does not hold has no help anyway.
  const rindex::InstalledPackageProvider provider(context.index, nullptr);
  semantic::PackageMatch match = provider.resolve_symbol_package(name.name, attached);
  if (auto *unique = std::get_if<semantic::PackageMatch::Unique>(&match.value)) {
    return std::move(unique->package);
  }
  if (auto *several = std::get_if<semantic::PackageMatch::Ambiguous>(&match.value)) {
    // The last candidate is taken; an empty list falls through to no package, because back() on it
    // would be undefined.
    if (!several->packages.empty()) {
      return std::move(several->packages.back());
    }
  }
  return std::nullopt;
}

std::optional<HelpTopic> topic_in(std::string package, std::string_view written,
                                  cst::TextSpan range, const rindex::InstalledIndex &index) {
  const rindex::PackageIndex *package_index = rindex::lookup_package_index(index, package);
  if (package_index == nullptr) {
    return std::nullopt;
  }
  const std::string_view name = without_backquotes(written);
  // The scan stops at the first entry with the name. The package string is moved into the topic
  // only here, after the index lookup has used it.
  for (const rindex::SymbolEntry &entry : package_index->symbols) {
    if (entry.name.view() == name) {
      return HelpTopic{std::move(package), &entry, range};
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<HelpTopic> lookup_help_topic(const NameReference &reference,
                                           const HelpContext &context) {
  // A written package leaves no doubt about whose name is meant, so the user's own definitions are
  // not consulted on this path.
  if (const auto *qualified = std::get_if<NamespacedName>(&reference)) {
    return topic_in(qualified->package, qualified->name, qualified->range, *context.index);
  }
  const BareName &bare = std::get<BareName>(reference);
  if (user_defined(bare, context)) {
    return std::nullopt;
  }
  std::optional<std::string> package = resolve_package(bare, context);
  if (!package) {
    return std::nullopt;
  }
  return topic_in(std::move(*package), bare.name, bare.range, *context.index);
}

std::string format_formal(const rindex::Formal &formal) {
  if (!formal.default_value) {
    return std::string(formal.name.view());
  }
  return fmt::format("{} = {}", formal.name.view(), *formal.default_value);
}

std::optional<std::string> format_formals(const rindex::SymbolEntry &entry) {
  if (entry.help && entry.help->usage) {
    return *entry.help->usage;
  }
  // Missing formals and an empty list differ: the first gives no signature, the second gives f().
  if (!entry.formals) {
    return std::nullopt;
  }
  std::string text(entry.name.view());
  text += '(';
  // For an entry f with the formals x and y, where y defaults to 2, the text grows from f( to f(x,
  // y = 2).
  for (std::size_t i = 0; i < entry.formals->size(); ++i) {
    if (i > 0) {
      text += ", ";
    }
    text += format_formal((*entry.formals)[i]);
  }
  text += ')';
  return text;
}

std::string render_help_markdown(std::string_view package, const rindex::SymbolEntry &entry) {
  std::string text;
  // An entry with neither usage nor formals has no code block, and its text then starts at the
  // label line.
  if (const std::optional<std::string> signature = format_formals(entry)) {
    text += fmt::format("```r\n{}\n```\n", *signature);
  }
  text += fmt::format("`{}::{}` \u00b7 {}", package, entry.name.view(), kind_label(entry.kind));
  if (entry.help) {
    const rindex::HelpDoc &help = *entry.help;
    if (help.title) {
      text += fmt::format("\n\n**{}**", *help.title);
    }
    if (help.description) {
      text += fmt::format("\n\n{}", *help.description);
    }
    if (!help.arguments.empty()) {
      // This newline and the one that opens each item leave a blank line under the heading, so
      // Markdown reads the items as a list.
      text += "\n\n**Arguments**\n";
      for (const rindex::HelpArg &argument : help.arguments) {
        text += fmt::format("\n- `{}` \u2014 {}", argument.name, argument.description);
      }
    }
  }
  return text;
}

std::optional<HoverHelp> hover_for_call(const HelpContext &context, std::uint32_t offset) {
  const std::optional<NameReference> reference = call_at_offset(context.root, offset);
  if (!reference) {
    return std::nullopt;
  }
  const std::optional<HelpTopic> topic = lookup_help_topic(*reference, context);
  if (!topic) {
    return std::nullopt;
  }
  return HoverHelp{render_help_markdown(topic->package, *topic->entry), topic->range};
}

} // namespace orvex::ide
