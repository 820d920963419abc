#include "src/project/package_root.hpp"

#include <algorithm>

#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/project/description.hpp"

namespace orvex::project {

namespace {

// What stands between top-level expressions: trivia and `;`.
bool is_separator(cst::CstElement element) {
  return cst::is_trivia(element) ||
         (element.is_token() && element.kind() == cst::CstKind::SEMICOLON);
}

} // namespace

// A package's sources keep their code in `R` beside a `DESCRIPTION`, or,
// where the `DESCRIPTION` is made at build time from a template (R's own
// `src/library/stats` has `DESCRIPTION.in`), beside the `NAMESPACE`.
bool is_package_root(const Path &directory) {
  const Path base = directory.empty() ? Path(".") : directory;
  if (file_kind(base.join(Path("R")), true) != FileKind::Directory) {
    return false;
  }
  return file_kind(base.join(Path("DESCRIPTION")), true) == FileKind::File ||
         file_kind(base.join(Path("NAMESPACE")), true) == FileKind::File;
}

std::optional<Path> nearest_package_root(const Path &path) {
  std::optional<Path> candidate = absolute_path(path).parent();
  while (candidate) {
    if (is_package_root(*candidate)) {
      return candidate;
    }
    candidate = candidate->parent();
  }
  return std::nullopt;
}

std::vector<Path> collect_package_roots(std::span<const Path> directories) {
  std::vector<Path> roots;
  for (const Path &directory : directories) {
    std::optional<Path> candidate = absolute_path(directory);
    while (candidate) {
      if (is_package_root(*candidate)) {
        roots.push_back(*candidate);
        break;
      }
      candidate = candidate->parent();
    }
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

std::optional<ast::Arg> find_markdown_entry(ast::ArgRange args) {
  std::optional<ast::Arg> found;
  for (const ast::Arg arg : args) {
    if (arg.name() == std::optional<std::string_view>("markdown")) {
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

bool markdown_setting_at_root(const Path &root) {
  MarkdownSetting setting = MarkdownSetting::Undetermined;
  const description::DescriptionFacts facts = description::read_description_facts(root);
  if (facts.roxygen_options) {
    setting = parse_markdown_setting(*facts.roxygen_options);
  }
  Result<std::string> meta = read_file(root.join(Path("man/roxygen/meta.R")));
  if (meta && utf8::is_valid(*meta)) {
    const MarkdownSetting from_meta = parse_markdown_setting(*meta);
    if (from_meta != MarkdownSetting::Undetermined) {
      setting = from_meta;
    }
  }
  return setting == MarkdownSetting::True;
}

bool package_roxygen_markdown(const Path &path) {
  const std::optional<Path> root = nearest_package_root(path);
  return root && markdown_setting_at_root(*root);
}

bool roxygen_markdown_for_stdin(const Path &directory) {
  return package_roxygen_markdown(directory.join(Path("_stdin_.R")));
}

bool roxygen_markdown_for_path(MarkdownMemo &memo, const Path &path) {
  const std::optional<Path> directory = absolute_path(path).parent();
  if (!directory) {
    return false;
  }
  if (const auto found = memo.find(*directory); found != memo.end()) {
    return found->second;
  }
  const bool flag = package_roxygen_markdown(path);
  memo.emplace(*directory, flag);
  return flag;
}

} // namespace orvex::project
