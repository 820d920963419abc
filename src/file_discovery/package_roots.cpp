/*
 * Finds the package a path belongs to by walking up the directory tree, and reads from its root
 * the two files that settle its markdown flag. The memo and stdin entry points both go through
 * `package_roxygen_markdown`, which needs `nearest_package_root` to find a root before
 * `markdown_setting_at_root` reads anything. Only the caller's memo outlives a call, so a flag
 * stored there does not follow later edits to those files.
 */
#include "src/file_discovery/package_roots.hpp"

#include <algorithm>

#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-base/utf8.hpp"
#include "src/file_discovery/discovery.hpp"
#include "src/project/package_root.hpp"

namespace orvex::file_discovery {

namespace {

// The deepest of `path` and its ancestors that may be a package root: a
// part that does not exist is none, so the walk up starts at the longest
// part that exists. A path thousands of components deep that names nothing
// then costs a few lookups rather than three per component.
std::optional<Path> first_existing(const Path &absolute) {
  Path leading = existing_leading_part(absolute);
  if (leading.empty()) {
    return std::nullopt;
  }
  return leading;
}

} // namespace

std::optional<Path> nearest_package_root(const Path &path) {
  const Path absolute = absolute_path(path);
  std::optional<Path> candidate = first_existing(absolute);
  // An existing `path` is its own longest existing part, so it is stepped over to keep the search
  // strictly above it; for a missing one the candidate is already an ancestor. With /p/R on disk,
  // an existing /p/R/a.R and a missing /p/R/b.R both start at /p/R.
  if (candidate && *candidate == absolute) {
    candidate = absolute.parent();
  }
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
    std::optional<Path> candidate = first_existing(absolute_path(directory));
    while (candidate) {
      if (is_package_root(*candidate)) {
        roots.push_back(*candidate);
        break;
      }
      candidate = candidate->parent();
    }
  }
  // `std::unique` drops only adjacent duplicates, so the sort must come first: if /p/R and
  // /p/tests both lead to /p, it is kept once.
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

project::description::DescriptionFacts read_description_facts(const Path &root) {
  Result<std::string> text = read_regular_file(root.join(Path("DESCRIPTION")));
  if (!text || !utf8::is_valid(*text)) {
    return {};
  }
  return project::description::description_facts_from_text(*text);
}

bool markdown_setting_at_root(const Path &root) {
  const project::description::DescriptionFacts facts = read_description_facts(root);
  std::optional<std::string> meta;
  if (Result<std::string> text = read_regular_file(root.join(Path("man/roxygen/meta.R")));
      text && utf8::is_valid(*text)) {
    meta = std::move(*text);
  }
  return project::roxygen_markdown_flag(facts.roxygen_options, meta);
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
  // False is stored too, so a directory outside any package is not walked up from again.
  memo.emplace(*directory, flag);
  return flag;
}

} // namespace orvex::file_discovery
