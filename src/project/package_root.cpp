/*
 * Works out a package's markdown flag from two optional R texts, the options field first and the
 * meta text second. Both go through the same steps: parse, take the last top-level expression,
 * require a call of `list`, find its `markdown` argument and read the constant. A step that does
 * not fit gives undetermined, which is kept apart from false until both texts have been
 * considered.
 */
#include "src/project/package_root.hpp"

#include "orvex-parser/ast/tokens.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::project {

namespace {

// What stands between top-level expressions: trivia and `;`.
bool is_separator(cst::CstElement element) {
  return cst::is_trivia(element) ||
         (element.is_token() && element.kind() == cst::CstKind::SEMICOLON);
}

} // namespace

std::optional<ast::Arg> find_markdown_entry(ast::ArgRange args) {
  std::optional<ast::Arg> found;
  for (const ast::Arg arg : args) {
    if (arg.name() == std::optional<std::string_view>("markdown")) {
      // The loop goes on after a match, so in `list(markdown = TRUE, markdown = FALSE)` the later
      // argument wins.
      found = arg;
    }
  }
  return found;
}

MarkdownSetting logical_constant_value(ast::Arg arg) {
  const cst::CstElement value = arg.value();
  if (!value.is_token()) {
    return MarkdownSetting::Undetermined;
  }
  // Source text is compared, so a quoted "TRUE" still has its quotes and does not match.
  const std::string_view text = value.text();
  if (text == "TRUE") {
    return MarkdownSetting::True;
  }
  if (text == "FALSE") {
    return MarkdownSetting::False;
  }
  return MarkdownSetting::Undetermined;
}

MarkdownSetting parse_markdown_setting(std::string_view text) {
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  if (!parsed.ok()) {
    return MarkdownSetting::Undetermined;
  }
  cst::CstElement last;
  for (const cst::CstElement child : parsed.root().children()) {
    if (!is_separator(child)) {
      // Each expression replaces the one before: `list(markdown = TRUE); 1` leaves `1`, and the
      // setting is undetermined.
      last = child;
    }
  }
  if (!last.is_node()) {
    return MarkdownSetting::Undetermined;
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(last.as_node());
  if (!call || call->callee_name() != std::optional<std::string_view>("list")) {
    return MarkdownSetting::Undetermined;
  }
  const std::optional<ast::Arg> entry = find_markdown_entry(call->args());
  return entry ? logical_constant_value(*entry) : MarkdownSetting::Undetermined;
}

bool roxygen_markdown_flag(const std::optional<std::string> &roxygen_options,
                           const std::optional<std::string> &meta_text) {
  MarkdownSetting setting = MarkdownSetting::Undetermined;
  if (roxygen_options) {
    setting = parse_markdown_setting(*roxygen_options);
  }
  if (meta_text) {
    const MarkdownSetting from_meta = parse_markdown_setting(*meta_text);
    // With TRUE in the field, a meta value of `T` keeps the flag true, while FALSE turns it off.
    if (from_meta != MarkdownSetting::Undetermined) {
      setting = from_meta;
    }
  }
  return setting == MarkdownSetting::True;
}

} // namespace orvex::project
