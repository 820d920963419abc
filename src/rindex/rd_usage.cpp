// The usage renderer: the section's items are written as plain text with
// each method macro left as a mark, then every mark is rewritten, the last
// first, so that rewriting one leaves the marks before it where they were.
#include "src/rindex/rd_usage.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "src/rindex/rd_markdown.hpp"
#include "src/rindex/rd_text.hpp"

namespace orvex::rindex {

namespace {

using quillon::RdChildItem;
using quillon::RdChildren;

constexpr std::size_t kNotFound = std::string::npos;

/// Where a method macro stood in the text, and what it named.
struct MethodMark {
  std::size_t offset = 0;
  std::string generic;
  /// The class of an S3 method, the signature of an S4 method.
  std::string signature;
  bool s4 = false;
};

/// The plain text of the `index`th argument of a macro.
std::string macro_argument(const RdChildItem &macro, std::size_t index) {
  std::string text;
  std::optional<RdChildren> arguments = item_children(macro);
  if (!arguments) {
    return text;
  }
  std::optional<RdChildItem> argument = quillon::rd_children_next(*arguments);
  for (std::size_t i = 0; argument && i < index; ++i) {
    argument = quillon::rd_children_next(*arguments);
  }
  if (argument) {
    rd_plain_text(*argument, text);
  }
  return text;
}

/// Whether a generic is an operator whose methods R writes as the
/// operation: the arithmetic, comparison and logical operators and `%op%`.
bool is_operator(std::string_view generic) {
  static constexpr std::string_view kOperators[] = {
      "+", "-", "*", "/", "^", "<", "<=", ">", ">=", "!", "!=", "==", "&", "|"};
  if (std::find(std::begin(kOperators), std::end(kOperators), generic) != std::end(kOperators)) {
    return true;
  }
  return generic.size() >= 2 && generic.front() == '%' && generic.back() == '%' &&
         std::all_of(generic.begin(), generic.end(), [](char c) {
           return c > ' ' && c < 0x7f; // letters, digits and punctuation
         });
}

/// The first `(` at or after `from`.
std::size_t find_open(const std::string &text, std::size_t from) { return text.find('(', from); }

/// Scans from `from` inside one open parenthesis: the first comma at that
/// depth, or `kNotFound` when the parenthesis closes first or the text ends.
std::size_t find_comma(const std::string &text, std::size_t from) {
  int depth = 1;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      return kNotFound;
    } else if (text[i] == ',' && depth == 1) {
      return i;
    }
  }
  return kNotFound;
}

/// Scans from `from` inside one open parenthesis: the `)` that closes it.
std::size_t find_close(const std::string &text, std::size_t from) {
  int depth = 1;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      return i;
    }
  }
  return kNotFound;
}

/// Drops the spaces at `at`.
void erase_spaces(std::string &text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] == ' ') {
    ++end;
  }
  text.erase(at, end - at);
}

/// Whether the rest of the line after `close` assigns to the call:
/// `levels(x) <- value`.
bool assigns_after(const std::string &text, std::size_t close) {
  if (close == kNotFound) {
    return false;
  }
  const std::size_t line_end = std::min(text.find('\n', close), text.size());
  return std::string_view(text).substr(close, line_end - close).find("<-") !=
         std::string_view::npos;
}

/// Rewrites the call after a subset method's mark, `(x, i, j)` to `x[i, j]`;
/// false, changing nothing, when the call has no comma.
bool rewrite_subset(std::string &text, std::size_t open, const std::string &generic,
                    bool &replacement) {
  const std::size_t comma = find_comma(text, open + 1);
  if (comma == kNotFound) {
    return false;
  }
  text.erase(open, 1);
  text.replace(comma - 1, 1, generic);
  erase_spaces(text, comma - 1 + generic.size());
  const std::size_t close = find_close(text, comma - 1 + generic.size());
  if (close != kNotFound) {
    text.replace(close, 1, generic == "[" ? "]" : generic == "[[" ? "]]" : "");
  }
  replacement = assigns_after(text, close);
  return true;
}

/// Rewrites the call after an operator method's mark, `(e1, e2)` to
/// `e1 + e2` and `(x)` of `!` to `!x`; false, changing nothing, when a
/// binary call has no comma.
bool rewrite_operator(std::string &text, std::size_t open, const std::string &generic) {
  std::size_t after = open + 1;
  if (generic == "!") {
    text.replace(open, 1, "!");
  } else {
    const std::size_t comma = find_comma(text, open + 1);
    if (comma == kNotFound) {
      return false;
    }
    const std::string spaced = " " + generic + " ";
    text.erase(open, 1);
    text.replace(comma - 1, 1, spaced);
    erase_spaces(text, comma - 1 + spaced.size());
    after = comma - 1 + spaced.size();
  }
  if (const std::size_t close = find_close(text, after); close != kNotFound) {
    text.erase(close, 1);
  }
  return true;
}

/// The comment line R writes before a method's call.
std::string method_heading(const MethodMark &mark, bool replacement) {
  const std::string_view type = replacement ? "replacement " : "";
  if (mark.s4) {
    // A long signature goes on lines of its own, and a very long one is
    // split after its commas.
    if (mark.signature.size() <= 50) {
      return "## S4 " + std::string(type) + "method for signature '" + mark.signature + "'\n";
    }
    std::string heading = "## S4 " + std::string(type) + "method for signature \n## ";
    const std::string quoted = "'" + mark.signature + "'";
    if (quoted.size() <= 70) {
      return heading + quoted + "\n";
    }
    for (const char c : quoted) {
      heading += c;
      if (c == ',') {
        heading += "\n##   ";
      }
    }
    return heading + "\n";
  }
  if (mark.signature == "default") {
    return "## Default S3 " + std::string(type) + "method:\n";
  }
  return "## S3 " + std::string(type) + "method for class '" + mark.signature + "'\n";
}

/// Rewrites the method at `mark` in `text` and returns where its call now
/// begins.
std::size_t rewrite_method(std::string &text, const MethodMark &mark) {
  const std::size_t open = find_open(text, mark.offset);
  bool replacement = false;
  bool rewritten = false;
  if (open != kNotFound) {
    if (mark.generic == "[" || mark.generic == "[[" || mark.generic == "$") {
      rewritten = rewrite_subset(text, open, mark.generic, replacement);
    } else if (is_operator(mark.generic)) {
      rewritten = rewrite_operator(text, open, mark.generic);
    }
  }
  if (!rewritten) {
    const std::size_t at = open == kNotFound ? mark.offset : open;
    text.insert(at, mark.generic);
    if (open != kNotFound) {
      replacement = assigns_after(text, find_close(text, at + mark.generic.size() + 1));
    }
  }
  const std::string heading = method_heading(mark, replacement);
  text.insert(mark.offset, heading);
  return mark.offset + heading.size();
}

/// Whether the text after the last line feed is blank.
bool line_is_blank(const std::string &text) {
  const std::size_t line_start = text.rfind('\n');
  const std::size_t from = line_start == kNotFound ? 0 : line_start + 1;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                     [](char c) { return c == ' ' || c == '\t'; });
}

} // namespace

std::optional<RenderedUsage> render_rd_usage(const RdChildItem &section) {
  std::string text;
  std::vector<MethodMark> marks;
  std::optional<RdChildren> children = item_children(section);
  // A comment alone on its line goes with the line: its indentation now,
  // its line feed when the next item starts with one.
  bool drop_line_feed = false;
  while (children) {
    std::optional<RdChildItem> child = quillon::rd_children_next(*children);
    if (!child) {
      break;
    }
    if (is_rd_comment(*child)) {
      if (line_is_blank(text)) {
        const std::size_t line_start = text.rfind('\n');
        text.resize(line_start == kNotFound ? 0 : line_start + 1);
        drop_line_feed = true;
      }
      continue;
    }
    const std::optional<std::string_view> tag = item_rd_tag(*child);
    if (tag == "\\method" || tag == "\\S3method" || tag == "\\S4method") {
      marks.push_back(MethodMark{text.size(), macro_argument(*child, 0), macro_argument(*child, 1),
                                 tag == "\\S4method"});
      drop_line_feed = false;
      continue;
    }
    const std::size_t start = text.size();
    rd_plain_text(*child, text);
    if (drop_line_feed && text.size() > start) {
      if (text[start] == '\n') {
        text.erase(start, 1);
      }
      drop_line_feed = false;
    }
  }
  std::vector<std::size_t> call_offsets(marks.size());
  for (std::size_t i = marks.size(); i-- > 0;) {
    const std::size_t size_before = text.size();
    call_offsets[i] = rewrite_method(text, marks[i]);
    // The calls after this one moved by what the rewrite added.
    const std::size_t added = text.size() - size_before;
    for (std::size_t later = i + 1; later < marks.size(); ++later) {
      call_offsets[later] += added;
    }
  }
  const std::size_t first = text.find_first_not_of('\n');
  if (first == kNotFound) {
    return std::nullopt;
  }
  const std::size_t last = text.find_last_not_of('\n');
  RenderedUsage usage;
  usage.text = text.substr(first, last - first + 1);
  for (const std::size_t offset : call_offsets) {
    const std::size_t at = offset < first ? 0 : offset - first;
    usage.method_lines.push_back(static_cast<std::size_t>(std::count(
        usage.text.begin(),
        usage.text.begin() + static_cast<std::ptrdiff_t>(std::min(at, usage.text.size())), '\n')));
  }
  return usage;
}

} // namespace orvex::rindex
