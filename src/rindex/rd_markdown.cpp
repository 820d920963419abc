// The Rd renderers: one walk over an explicit stack of child cursors, with
// or without the inline markers.
#include "src/rindex/rd_markdown.hpp"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "orvex-base/white_space.hpp"
#include "src/rindex/rd_text.hpp"

namespace orvex::rindex {

namespace {

using quillon::RdChildItem;
using quillon::RdChildren;

/// The marker of an element tag, or "" for a tag that has none.
std::string_view marker_of(std::optional<std::string_view> tag) {
  if (!tag) {
    return {};
  }
  static constexpr std::string_view kCodeTags[] = {"\\code", "\\verb",   "\\samp",   "\\kbd",
                                                   "\\env",  "\\option", "\\command"};
  for (const std::string_view code : kCodeTags) {
    if (*tag == code) {
      return "`";
    }
  }
  if (*tag == "\\emph") {
    return "*";
  }
  if (*tag == "\\bold" || *tag == "\\strong") {
    return "**";
  }
  return {};
}

/// One element being rendered: the cursor over its children, its marker
/// ("" for none) and where its content begins in the output.
struct Frame {
  RdChildren cursor;
  std::string_view marker;
  std::size_t start = 0;
};

/// Renders items into `out`: leaf texts as they are, elements through their
/// children, and with `markers` the marked elements collapsed to one line
/// between their markers.
class Renderer {
public:
  Renderer(std::string &out, bool markers) : out_(out), markers_(markers) {}

  /// Renders `item` itself.
  void item(const RdChildItem &item) {
    open(item);
    run();
  }

  /// Renders the children of a cursor, unmarked.
  void children(RdChildren cursor) {
    stack_.push_back(Frame{std::move(cursor), {}, out_.size()});
    run();
  }

private:
  void open(const RdChildItem &item) {
    // An Rd comment (`% ...` up to the line end) is the page author's note,
    // not part of the help.
    if (is_rd_comment(item)) {
      return;
    }
    if (append_item_text(item, out_)) {
      return;
    }
    // R writes these as text: without them the help of `...` (an argument
    // item named `\dots`) would have no name and be dropped, and "the \R
    // language" would lose its R.
    if (const auto tag = item_rd_tag(item); tag == "\\dots" || tag == "\\ldots") {
      out_ += "...";
      return;
    } else if (tag == "\\R") {
      out_ += "R";
      return;
    }
    std::optional<RdChildren> children = item_children(item);
    if (!children) {
      return;
    }
    const std::string_view marker = markers_ ? marker_of(item_rd_tag(item)) : std::string_view();
    stack_.push_back(Frame{std::move(*children), marker, out_.size()});
  }

  void run() {
    while (!stack_.empty()) {
      if (std::optional<RdChildItem> next = quillon::rd_children_next(stack_.back().cursor)) {
        open(*next);
        continue;
      }
      const Frame &done = stack_.back();
      if (!done.marker.empty()) {
        const std::string content = collapse_whitespace(std::string_view(out_).substr(done.start));
        out_.resize(done.start);
        if (!content.empty()) {
          out_ += done.marker;
          out_ += content;
          out_ += done.marker;
        }
      }
      stack_.pop_back();
    }
  }

  std::string &out_;
  bool markers_;
  std::vector<Frame> stack_;
};

bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint32_t width = white_space_length_at(text, i);
    if (width == 0) {
      return false;
    }
    i += width;
  }
  return true;
}

} // namespace

void rd_inline_markdown(const RdChildItem &item, std::string &out) {
  Renderer(out, true).item(item);
}

std::string rd_children_markdown(const RdChildItem &item) {
  std::string out;
  Renderer renderer(out, true);
  if (std::optional<RdChildren> children = item_children(item)) {
    renderer.children(std::move(*children));
  } else {
    renderer.item(item);
  }
  return out;
}

void rd_plain_text(const RdChildItem &item, std::string &out) { Renderer(out, false).item(item); }

std::string markdown_paragraphs(std::string_view text) {
  std::string result;
  std::string paragraph;
  const auto flush = [&] {
    if (!is_blank(paragraph)) {
      if (!result.empty()) {
        result += "\n\n";
      }
      result += collapse_whitespace(paragraph);
    }
    paragraph.clear();
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = text.substr(start, end - start);
    if (is_blank(line)) {
      flush();
    } else {
      paragraph += ' ';
      paragraph += line;
    }
    start = end + 1;
  }
  flush();
  return result;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::uint32_t width = white_space_length_at(text, i)) {
      gap = true;
      i += width;
      continue;
    }
    if (gap && !out.empty()) {
      out += ' ';
    }
    gap = false;
    out += text[i];
    ++i;
  }
  return out;
}

} // namespace orvex::rindex
