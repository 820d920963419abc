/*
 * Builds synthetic R source by randomly expanding a small grammar. `generate_corpus` seeds one
 * generator and has a `Writer` append whole function definitions to a single string until it is
 * long enough. Each definition is built top down: an optional documentation block, a signature,
 * then statements whose expressions and calls recurse into one another. The helpers share the
 * output string and the random stream, so text appears in call order, and adding, removing or
 * reordering a draw changes what follows. Depth arguments passed down the recursion cut the
 * choices to leaf forms, which bounds the nesting.
 */
#include "bench/corpus.hpp"

#include <array>
#include <string_view>

namespace orvex::bench {

namespace {

class Random {
public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // splitmix64: small, fast and good enough for picking shapes.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Reduces one draw to 0..n-1. `n` must not be zero, since the remainder would be undefined.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // `chance(30)` holds for the draws 0 to 29 out of 0 to 99, so 0 never succeeds and 100 always
  // does.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t N> const T &pick(const std::array<T, N> &items) {
    return items[below(N)];
  }

private:
  std::uint64_t state_;
};

// Order matters for the first entries: signatures and `@param` lines take names from the front, so
// a function with three parameters has `x`, `data` and `value`.
constexpr std::array<std::string_view, 24> kNames = {
    "x",        "data",      "value",  "result", "n",        "df",     "out",       "i",
    "cols",     "model_fit", "params", "idx",    "weights",  "labels", "counts",    "tbl",
    "response", "groups",    ".data",  "key",    "na_count", "scale",  "threshold", "path"};
constexpr std::array<std::string_view, 20> kFunctions = {
    "mean",      "sum",     "paste0",    "length", "is.null", "vapply",   "lapply",
    "stopifnot", "nrow",    "seq_along", "format", "round",   "unique",   "sort",
    "names",     "sprintf", "max",       "which",  "rep",     "identical"};
constexpr std::array<std::string_view, 10> kPackageCalls = {
    "dplyr::filter",  "dplyr::mutate",   "tidyr::pivot_longer", "purrr::map",   "rlang::abort",
    "cli::cli_abort", "stats::setNames", "utils::head",         "vctrs::vec_c", "glue::glue"};
constexpr std::array<std::string_view, 8> kArgNames = {"na.rm", "by",       "collapse",  "sep",
                                                       ".keep", "names_to", "values_to", "drop"};
// The spaces are part of each operator. `expression` recognises comparisons by the exact text, so
// changing the spacing here means changing it there too.
constexpr std::array<std::string_view, 14> kBinary = {
    " + ",  " - ",  " * ",  " / ",    " == ", " != ", " < ",
    " >= ", " && ", " || ", " %in% ", ":",    "^",    " %% "};
// Each entry is a complete R literal with its own quotes, appended verbatim. The doubled
// backslashes leave R escapes in the output: the first entry is written as a backslash and a `t`,
// not as a tab.
constexpr std::array<std::string_view, 10> kStrings = {"\"a\\tb\"",
                                                       "\"line\\n\"",
                                                       "'single'",
                                                       "\"quote \\\" inside\"",
                                                       "r\"(C:\\path\\to)\"",
                                                       "R\"[raw [text]]\"",
                                                       "\"unicode \\u00e9\"",
                                                       "\"\"",
                                                       "'%s: %d'",
                                                       "\"{.val {x}} is bad\""};
constexpr std::array<std::string_view, 10> kNumbers = {"1",    "0L",   "2.5", "1e-8", "0x1F",
                                                       "100L", "3.14", "2i",  "TRUE", "NA"};
constexpr std::array<std::string_view, 8> kWords = {"Compute", "the",   "summary", "of",
                                                    "each",    "group", "vector",  "values"};

// Holds references only, so the generator and the output string must outlive it.
class Writer {
public:
  Writer(Random &random, std::string &out) : random_(random), out_(out) {}

  // The size is checked only between definitions, so the text never stops inside one and usually
  // overshoots the target. A target of zero writes nothing.
  void file(std::size_t target_bytes) {
    while (out_.size() < target_bytes) {
      top_level();
    }
  }

private:
  void indent(int level) { out_.append(static_cast<std::size_t>(level) * 2, ' '); }
  void name() { out_ += random_.pick(kNames); }

  // Past depth 2 only the three leaf cases can be drawn: a name, a number or a string. The other
  // three may recurse, each with a larger depth, so the recursion ends.
  void atom(int depth) {
    switch (random_.below(depth > 2 ? 3 : 6)) {
    case 0:
      name();
      break;
    case 1:
      out_ += random_.pick(kNumbers);
      break;
    case 2:
      out_ += random_.pick(kStrings);
      break;
    case 3:
      call(depth + 1);
      break;
    case 4:
      name();
      if (random_.chance(50)) {
        out_ += "[[\"";
        out_ += random_.pick(kNames);
        out_ += "\"]]";
      } else {
        out_ += '$';
        out_ += random_.pick(kNames);
      }
      break;
    default:
      name();
      out_ += "[";
      expression(depth + 1);
      // The `, ]` ending leaves the second index empty, which in R selects rows of a matrix or
      // data frame.
      out_ += random_.chance(40) ? ", ]" : "]";
      break;
    }
  }

  // Writes one to three atoms joined by operators, or a single atom past depth 2.
  void expression(int depth) {
    atom(depth);
    std::size_t n = depth > 2 ? 0 : random_.below(3);
    bool compared = false;
    for (std::size_t i = 0; i < n; ++i) {
      // R refuses chained comparisons such as `a == b == c`.
      std::string_view op = random_.pick(kBinary);
      const bool comparison = op == " == " || op == " != " || op == " < " || op == " >= ";
      // A second comparison becomes ` + `: after `a == b`, drawing ` < ` gives `a == b + c`. The
      // flag stays set across other operators too, so an expression has at most one comparison at
      // its own level.
      if (comparison && compared) {
        op = " + ";
      }
      compared = compared || comparison;
      out_ += op;
      atom(depth + 1);
    }
  }

  // Arguments are written one level deeper than the call. From `call(1)`, an argument is
  // `expression(2)`, whose first atom may open `call(3)`; the arguments of that are at depth 4 and
  // so are leaves.
  void call(int depth) {
    out_ += random_.chance(30) ? random_.pick(kPackageCalls) : random_.pick(kFunctions);
    out_ += '(';
    std::size_t n = depth > 3 ? random_.below(2) : 1 + random_.below(3);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) {
        out_ += ", ";
      }
      if (random_.chance(35)) {
        out_ += random_.pick(kArgNames);
        out_ += " = ";
      }
      expression(depth + 1);
    }
    out_ += ')';
  }

  // Writes a name and two to five piped calls, using one pipe operator throughout. The operator
  // ends each line because R would otherwise take the line as a finished expression. `call(2)`
  // keeps every argument to a single leaf, and the last line is left open for `statement` to end.
  void pipeline(int level) {
    name();
    std::size_t steps = 2 + random_.below(4);
    const char *pipe = random_.chance(50) ? " %>%" : " |>";
    for (std::size_t i = 0; i < steps; ++i) {
      out_ += pipe;
      out_ += '\n';
      indent(level + 1);
      call(2);
    }
  }

  // `level` sets the indentation and `depth` counts enclosing blocks. Past depth 2 only shapes 0
  // to 3 remain, none of which opens a block, so a function body holds at most three nested
  // blocks.
  void statement(int level, int depth) {
    indent(level);
    std::size_t shape = depth > 2 ? random_.below(4) : random_.below(10);
    switch (shape) {
    // Two case labels give plain assignments double weight: 2 draws in 10, or 2 in 4 once nesting
    // is cut off.
    case 0:
    case 1:
      name();
      out_ += random_.chance(85) ? " <- " : " = ";
      expression(0);
      break;
    case 2:
      out_ += "# ";
      comment_words();
      break;
    case 3:
      call(1);
      if (random_.chance(25)) {
        out_ += "  # ";
        comment_words();
      }
      break;
    case 4:
      name();
      out_ += " <- ";
      pipeline(level);
      break;
    case 5:
      out_ += "if (";
      expression(1);
      out_ += ") {\n";
      block_body(level + 1, depth + 1);
      indent(level);
      out_ += '}';
      if (random_.chance(50)) {
        out_ += " else {\n";
        block_body(level + 1, depth + 1);
        indent(level);
        out_ += '}';
      }
      break;
    case 6:
      out_ += "for (";
      out_ += random_.pick(kNames);
      out_ += " in seq_along(";
      name();
      out_ += ")) {\n";
      block_body(level + 1, depth + 1);
      indent(level);
      out_ += '}';
      break;
    case 7:
      out_ += "while (";
      expression(1);
      out_ += ") {\n";
      block_body(level + 1, depth + 1);
      // The random statements come first, then `break` at their indentation, one level deeper than
      // the closing brace.
      indent(level + 1);
      out_ += "break\n";
      indent(level);
      out_ += '}';
      break;
    case 8:
      name();
      out_ += " <- vapply(";
      name();
      out_ += ", \\(v) ";
      expression(2);
      out_ += ", numeric(1))";
      break;
    default:
      out_ += "stopifnot(is.numeric(";
      name();
      out_ += "), length(";
      name();
      out_ += ") == 1L)";
      break;
    }
    // Every shape leaves its last line open and it is ended here. Without this newline, a
    // statement after a comment would become part of the comment.
    out_ += '\n';
  }

  // Writes at least one statement, so braces are never empty: up to five, or up to two past depth
  // 2.
  void block_body(int level, int depth) {
    std::size_t n = 1 + random_.below(depth > 2 ? 2 : 5);
    for (std::size_t i = 0; i < n; ++i) {
      statement(level, depth);
    }
  }

  // Appends three to ten words with no line break or outer spaces, so callers can place it inside
  // a comment, a link or a macro.
  void comment_words() {
    std::size_t n = 3 + random_.below(8);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) {
        out_ += ' ';
      }
      out_ += random_.pick(kWords);
    }
  }

  // A documentation section with the markdown and Rd constructs real
  // packages use: nested lists, a fenced example, links of every form, Rd
  // macros that span lines, a table, HTML and a quote.
  void markdown_details() {
    // Each line needs its own `#'` prefix to stay in the documentation block, and the bare `#'`
    // lines act as the blank lines that separate markdown blocks.
    out_ += "#' @details\n#' The ";
    comment_words();
    out_ += " uses [";
    out_ += random_.pick(kPackageCalls);
    out_ += "()], [the guide](https://example.org/guide \"Guide\") and\n#' [";
    comment_words();
    out_ += "][";
    out_ += random_.pick(kFunctions);
    out_ += "] with **strong** and _emphasis_ text.\n#'\n";
    const std::size_t n_items = 2 + random_.below(3);
    for (std::size_t i = 0; i < n_items; ++i) {
      // The marker is drawn per item, so bullets and numbers can mix; markdown starts a new list
      // where the marker type changes.
      out_ += random_.chance(50) ? "#' - " : "#' 1. ";
      comment_words();
      out_ += " `";
      out_ += random_.pick(kNames);
      out_ += "`\n";
      if (random_.chance(40)) {
        out_ += "#'   - nested ";
        comment_words();
        out_ += "\n";
      }
    }
    out_ += "#'\n";
    if (random_.chance(50)) {
      out_ += "#' ```r\n#' ";
      out_ += random_.pick(kNames);
      out_ += " <- ";
      out_ += random_.pick(kFunctions);
      out_ += "(1:10)\n#' ```\n#'\n";
    }
    if (random_.chance(50)) {
      out_ += "#' \\itemize{\n#'   \\item \\code{";
      out_ += random_.pick(kNames);
      out_ += "}: ";
      comment_words();
      out_ += "\n#'   \\item \\href{https://example.org}{the ";
      comment_words();
      out_ += "}\n#' }\n#'\n";
    }
    if (random_.chance(40)) {
      out_ += "#' | name | value |\n#' |------|:-----:|\n#' | `x` | 1 |\n#'\n";
    }
    if (random_.chance(30)) {
      out_ += "#' <div class=\"note\">\n#' ";
      comment_words();
      out_ += "\n#' </div>\n#'\n";
    }
    if (random_.chance(30)) {
      out_ += "#' > ";
      comment_words();
      out_ += "\n#'\n";
    }
    // Written on every call, after the optional blocks. The braces of `\emph` stay open across the
    // line break, giving a macro that spans two comment lines.
    out_ += "#' See \\code{\\link[";
    out_ += random_.pick(kNames);
    out_ += "]{";
    out_ += random_.pick(kFunctions);
    out_ += "}} and \\emph{";
    comment_words();
    out_ += "\n#' over two lines}.\n";
  }

  // `n_params` must be the count used for the signature, because both sides derive the names from
  // the same index into `kNames`.
  void roxygen(std::string_view function_name, std::size_t n_params) {
    out_ += "#' ";
    comment_words();
    out_ += "\n#'\n#' ";
    comment_words();
    out_ += " with [";
    out_ += random_.pick(kPackageCalls);
    out_ += "()] and \\code{\\link[stats]{median}}, *emphasis* and `code`.\n";
    for (std::size_t i = 0; i < n_params; ++i) {
      out_ += "#' @param ";
      out_ += kNames[i % kNames.size()];
      out_ += " A ";
      comment_words();
      out_ += ".\n";
    }
    if (random_.chance(40)) {
      out_ += "#' @details\n#' - first point\n#' - second point with **bold**\n";
    }
    if (random_.chance(60)) {
      markdown_details();
    }
    out_ += "#' @return A value; see `";
    out_ += function_name;
    out_ += "()`.\n";
    if (random_.chance(50)) {
      out_ += "#' @examples\n#' ";
      out_ += function_name;
      out_ += "(1:10)\n#' if (interactive()) {\n#'   print(1)\n#' }\n";
    }
    out_ += "#' @export\n";
  }

  void top_level() {
    std::string function_name = std::string(random_.pick(kNames)) + "_" +
                                std::string(random_.pick(kFunctions)) + "_" +
                                std::to_string(counter_++);
    // Dots go first, since replacing them can create the leading underscore handled next:
    // `.data_is.null_7` becomes `_data_is_null_7`, then `f_data_is_null_7`.
    for (char &c : function_name) {
      if (c == '.') {
        c = '_';
      }
    }
    if (function_name.front() == '_') {
      function_name.insert(0, "f"); // a name may not start with an underscore
    }
    std::size_t n_params = 1 + random_.below(4);
    if (random_.chance(80)) {
      roxygen(function_name, n_params);
    }
    out_ += function_name;
    out_ += " <- function(";
    for (std::size_t i = 0; i < n_params; ++i) {
      if (i > 0) {
        out_ += ", ";
      }
      out_ += kNames[i % kNames.size()];
      if (random_.chance(40)) {
        out_ += " = ";
        out_ += random_.pick(kNumbers);
      }
    }
    if (random_.chance(20)) {
      out_ += ", ...";
    }
    out_ += ") {\n";
    block_body(1, 0);
    indent(1);
    // A bare name as the last expression is the value the R function returns.
    name();
    out_ += "\n}\n\n";
  }

  Random &random_;
  std::string &out_;
  // Grows with each definition, so the numeric suffix keeps function names distinct within one
  // corpus.
  std::size_t counter_ = 0;
};

} // namespace

std::string generate_corpus(std::size_t target_bytes, std::uint64_t seed) {
  Random random(seed);
  std::string out;
  // The extra room is for the last definition running past the target; the string still grows if
  // that is not enough.
  out.reserve(target_bytes + 4096);
  Writer(random, out).file(target_bytes);
  return out;
}

} // namespace orvex::bench
