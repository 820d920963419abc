// The operator table against R's own: expressions built from every pair of
// operators, and from every keyword construct with an operator before or
// after it, in the places where R's grammar differs (top level, parentheses,
// braces, call arguments, named argument values, line breaks), are parsed by
// R and by us. Each side prints the call tree in one prefix form: `(head
// arg ...)` for a call, `name=value` for a named argument, `_` for an empty
// one, `(function (x y=default) body)` for a definition. R gives the tree
// after its own rewrites (`a -> b` is `b <- a`, `a |> f()` is `f(a)`, `**`
// is `^`), so the conversion of our tree makes them too. Where R accepts an
// expression, the trees must be equal; where R refuses one, we must report
// at least one error, except for the checks on operand shapes that R makes
// and this parser deliberately does not (see r_agreement_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "tests/parser/parser_test_support.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::parser::operator_table {
namespace {

namespace fs = std::filesystem;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

// Reads the expressions, separated by the byte 0x1E, and writes one line for
// each: "OK\t" and the prefix form of its statements joined by " ; ", or
// "ERR\t" and the first line of R's message.
constexpr std::string_view kPrefixFormScript = R"script(
args <- commandArgs(trailingOnly = TRUE)
text <- readChar(args[1], file.size(args[1]), useBytes = TRUE)
texts <- strsplit(text, "\x1e", fixed = TRUE)[[1]]
is_empty <- function(x) identical(x, quote(expr = ))
prefix <- function(e) {
  if (is.symbol(e)) return(as.character(e))
  if (!is.call(e)) return(paste(deparse(e), collapse = " "))
  parts <- as.list(e)
  if (identical(parts[[1]], as.name("function"))) {
    formals <- parts[[2]]
    params <- vapply(seq_along(formals), function(i) {
      if (is_empty(formals[[i]])) names(formals)[i]
      else paste0(names(formals)[i], "=", prefix(formals[[i]]))
    }, "")
    return(paste0("(function (", paste(params, collapse = " "), ") ", prefix(parts[[3]]), ")"))
  }
  tags <- names(parts)
  items <- vapply(seq_along(parts), function(i) {
    value <- if (is_empty(parts[[i]])) "_" else prefix(parts[[i]])
    if (!is.null(tags) && nzchar(tags[i])) paste0(tags[i], "=", value) else value
  }, "")
  paste0("(", paste(items, collapse = " "), ")")
}
out <- vapply(texts, function(s) tryCatch({
  exprs <- parse(text = s, keep.source = FALSE)
  paste0("OK\t", paste(vapply(seq_along(exprs), function(i) prefix(exprs[[i]]), ""),
                       collapse = " ; "))
}, error = function(e) paste0("ERR\t", gsub("[\r\n].*", "", conditionMessage(e)))), "")
writeLines(out, args[2], useBytes = TRUE)
)script";

// ------------------------------------------------------------ our prefix form

// Converts our tree into R's prefix form, noting the operand shapes that R
// refuses and we accept on purpose.
class PrefixForm {
public:
  std::string statements(CstNode root) {
    std::string out;
    for (CstElement child : significant(root)) {
      if (child.kind() == CstKind::SEMICOLON) {
        continue;
      }
      if (!out.empty()) {
        out += " ; ";
      }
      out += of(child);
    }
    return out;
  }

  /// The deliberate disagreements met on the way, one word each.
  const std::set<std::string> &deliberate() const { return deliberate_; }

private:
  static std::vector<CstElement> significant(CstNode node) {
    std::vector<CstElement> out;
    for (CstElement child : node.children()) {
      if (!ast::is_skipped(child)) {
        out.push_back(child);
      }
    }
    return out;
  }

  static bool is_name(CstElement element) {
    return element.is_token() &&
           (element.kind() == CstKind::IDENT || element.kind() == CstKind::STRING);
  }

  static std::string call(std::string_view head, const std::vector<std::string> &items) {
    std::string out = "(";
    out += head;
    for (const std::string &item : items) {
      out += ' ';
      out += item;
    }
    return out + ")";
  }

  std::string token(CstElement element) {
    std::string text(element.text());
    if (element.kind() == CstKind::IDENT && text.size() > 1 && text.front() == '`') {
      return text.substr(1, text.size() - 2);
    }
    return text;
  }

  std::vector<std::string> args(CstNode list) {
    std::vector<std::string> out;
    for (CstElement arg : significant(list)) {
      if (arg.kind() != CstKind::ARG) {
        continue;
      }
      const std::vector<CstElement> parts = significant(arg.as_node());
      if (parts.empty()) {
        out.push_back("_");
      } else if (parts.size() >= 2 && parts[1].kind() == CstKind::ASSIGN_EQ) {
        out.push_back(token(parts[0]) + "=" + (parts.size() > 2 ? of(parts[2]) : "_"));
      } else {
        out.push_back(of(parts[0]));
      }
    }
    return out;
  }

  std::string binary(const std::vector<CstElement> &parts) {
    std::string op(parts[1].text());
    if (op == "**") {
      op = "^";
    }
    if (op == "|>") {
      if (parts[2].kind() != CstKind::CALL_EXPR) {
        deliberate_.insert("pipe into a non-call");
        return call(op, {of(parts[0]), of(parts[2])});
      }
      // `a |> f(b)` is `f(a, b)`.
      const std::vector<CstElement> rhs = significant(parts[2].as_node());
      std::vector<std::string> items{of(parts[0])};
      for (std::string &arg : args(rhs[2].as_node())) {
        items.push_back(std::move(arg));
      }
      return call(of(rhs[0]), items);
    }
    if (op == "$" || op == "@") {
      if (!is_name(parts[2])) {
        deliberate_.insert("`$` or `@` before a non-name");
      }
    } else if (op == "::" || op == ":::") {
      if (!is_name(parts[0]) || !is_name(parts[2])) {
        deliberate_.insert("`::` beside a non-name");
      }
    }
    return call(op, {of(parts[0]), of(parts[2])});
  }

  std::string of(CstElement element) {
    if (element.is_token()) {
      return token(element);
    }
    const CstNode node = element.as_node();
    const std::vector<CstElement> parts = significant(node);
    const auto without = [&](std::initializer_list<CstKind> kinds) {
      std::vector<std::string> out;
      for (CstElement part : parts) {
        if (!part.is_token() || std::find(kinds.begin(), kinds.end(), part.kind()) == kinds.end()) {
          out.push_back(of(part));
        }
      }
      return out;
    };
    switch (node.kind()) {
    case CstKind::BINARY_EXPR:
      return binary(parts);
    case CstKind::ASSIGNMENT_EXPR: {
      const std::string_view op = parts[1].text();
      if (op == "->" || op == "->>") {
        return call(op == "->" ? "<-" : "<<-", {of(parts[2]), of(parts[0])});
      }
      return call(op, {of(parts[0]), of(parts[2])});
    }
    case CstKind::UNARY_EXPR:
      return call(parts[0].text(), {of(parts[1])});
    case CstKind::PAREN_EXPR:
      return call("(", {of(parts[1])});
    case CstKind::BLOCK_EXPR:
      return call("{", without({CstKind::LBRACE, CstKind::RBRACE, CstKind::SEMICOLON}));
    case CstKind::CALL_EXPR:
      return call(of(parts[0]), args(parts[2].as_node()));
    case CstKind::SUBSET_EXPR:
    case CstKind::SUBSET2_EXPR: {
      std::vector<std::string> items{of(parts[0])};
      for (std::string &arg : args(parts[2].as_node())) {
        items.push_back(std::move(arg));
      }
      return call(node.kind() == CstKind::SUBSET_EXPR ? "[" : "[[", items);
    }
    case CstKind::IF_EXPR:
      return call("if",
                  without({CstKind::IF_KW, CstKind::LPAREN, CstKind::RPAREN, CstKind::ELSE_KW}));
    case CstKind::FOR_EXPR:
      return call("for",
                  without({CstKind::FOR_KW, CstKind::LPAREN, CstKind::RPAREN, CstKind::IN_KW}));
    case CstKind::WHILE_EXPR:
      return call("while", without({CstKind::WHILE_KW, CstKind::LPAREN, CstKind::RPAREN}));
    case CstKind::REPEAT_EXPR:
      return call("repeat", without({CstKind::REPEAT_KW}));
    case CstKind::FUNCTION_EXPR: {
      // The parameters are flat children up to the list's `)`: a default is
      // one element, so the first `)` token among the children closes it.
      std::vector<std::string> params;
      std::size_t i = 2;
      for (; i < parts.size() && parts[i].kind() != CstKind::RPAREN; ++i) {
        if (parts[i].kind() == CstKind::COMMA) {
          continue;
        }
        if (parts[i].kind() == CstKind::ASSIGN_EQ) {
          params.back() += "=" + of(parts[++i]);
        } else {
          params.push_back(token(parts[i]));
        }
      }
      std::string out = "(function (";
      for (std::size_t p = 0; p < params.size(); ++p) {
        out += (p == 0 ? "" : " ") + params[p];
      }
      return out + ") " + (i + 1 < parts.size() ? of(parts[i + 1]) : "?") + ")";
    }
    default:
      return "<" + std::string(cst::kind_name(node.kind())) + ">";
    }
  }

  std::set<std::string> deliberate_;
};

// ------------------------------------------------------------ the expressions

// Binary operators as written; `**` is R's other spelling of `^`.
constexpr std::string_view kBinary[] = {
    "<-", "<<-", "->", "->>", "=", ":=", "~",  "?", "|>", "%in%", ":",  "::", ":::", "$", "@", "^",
    "**", "+",   "-",  "*",   "/", "==", "!=", "<", "<=", ">",    ">=", "&",  "&&",  "|", "||"};
constexpr std::string_view kUnary[] = {"-", "+", "!", "~", "?"};
// The operators whose place in the table is below the arithmetic and
// logical ones, where R's grammar has its special rules.
constexpr std::string_view kLow[] = {"<-", "<<-", "->", "->>", "=", ":=", "~", "?"};
// Each keyword construct with `@` where an operand goes.
constexpr std::string_view kConstructs[] = {"if (a) @",       "if (a) @ else d", "if (a) b else @",
                                            "for (i in a) @", "while (a) @",     "repeat @",
                                            "function(x) @",  "\\(x) @"};
// The places an expression stands in, `@` again marking it.
constexpr std::string_view kEveryPlace[] = {"@", "f(@)"};
constexpr std::string_view kSpecialPlaces[] = {"(@)", "f(x = @)", "{@}"};

bool is_low(std::string_view op) {
  return std::find(std::begin(kLow), std::end(kLow), op) != std::end(kLow);
}

std::string fill(std::string_view pattern, std::string_view hole) {
  std::string out(pattern);
  const std::size_t at = out.find('@');
  return out.replace(at, 1, hole);
}

// `a op b`: the right operand of `|>` is a call, as R requires.
std::string infix(std::string_view lhs, std::string_view op, std::string_view rhs) {
  std::string out(lhs);
  out += ' ';
  out += op;
  out += ' ';
  out += op == "|>" ? std::string(rhs) + "()" : std::string(rhs);
  return out;
}

std::vector<std::string> expressions() {
  std::vector<std::string> out;
  const auto add = [&out](const std::string &text, bool special) {
    for (std::string_view place : kEveryPlace) {
      out.push_back(fill(place, text));
    }
    if (special) {
      for (std::string_view place : kSpecialPlaces) {
        out.push_back(fill(place, text));
      }
    }
  };
  for (std::string_view p : kBinary) {
    // A line break before an operator ends the statement, but not inside
    // brackets.
    add("a\n" + infix("", p, "b").substr(1), true);
    for (std::string_view q : kBinary) {
      add(infix(infix("a", p, "b"), q, "c"), is_low(p) || is_low(q));
    }
    for (std::string_view u : kUnary) {
      const std::string operand = std::string(u) + " b";
      add(std::string(u) + " " + infix("a", p, "b"), is_low(p));
      add(infix("a", p, operand), is_low(p));
      add(infix(infix("a", p, operand), p, "c"), is_low(p));
    }
    for (std::string_view construct : kConstructs) {
      add(fill(construct, infix("b", p, "c")), is_low(p));
      add(infix("d", p, fill(construct, "b")), is_low(p));
      add(infix("d", p, fill(construct, infix("b", p, "c"))), is_low(p));
      if (is_low(p) || p == "+" || p == "|>") {
        add(fill(construct, "b") + "\n" + infix("", p, "c").substr(1), true);
        add(infix("d", p, fill(construct, "b")) + "\n+ c", true);
        for (std::string_view u : kUnary) {
          out.push_back(std::string(u) + " " + fill(construct, infix("b", p, "c")));
        }
        for (std::string_view inner : kConstructs) {
          out.push_back(fill(construct, fill(inner, infix("b", p, "c"))));
        }
      }
    }
    for (std::string_view head :
         {"if (@) c", "while (@) c", "for (i in @) c", "function(x = @) c"}) {
      out.push_back(fill(head, infix("a", p, "b")));
    }
  }
  for (std::string_view u : kUnary) {
    for (std::string_view v : kUnary) {
      add(std::string(u) + " " + std::string(v) + " a", false);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// ------------------------------------------------------------------ the test

struct Verdict {
  bool accepted = false;
  std::string text; // the prefix form, or R's message
};

std::vector<Verdict> r_verdicts(const fs::path &dir, const std::vector<std::string> &texts) {
  const fs::path input = dir / "expressions.txt";
  const fs::path output = dir / "verdicts.txt";
  const fs::path script = dir / "prefix_form.R";
  {
    std::ofstream out(input, std::ios::binary);
    for (const std::string &text : texts) {
      out << text << '\x1e';
    }
  }
  std::ofstream(script, std::ios::binary) << kPrefixFormScript;
  const std::string command = "Rscript --vanilla '" + script.string() + "' '" + input.string() +
                              "' '" + output.string() + "' > /dev/null 2>&1";
  std::vector<Verdict> out;
  if (std::system(command.c_str()) != 0) {
    return out;
  }
  std::ifstream in(output, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    out.push_back({line.substr(0, tab) == "OK", line.substr(tab + 1)});
  }
  return out;
}

std::string shown(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

TEST(ROperatorTable, EveryPairOfOperatorsParsesAsInR) {
  if (!test::find_on_path("Rscript")) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  const fs::path dir =
      fs::temp_directory_path() / ("orvex_r_operator_table_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::vector<std::string> texts = expressions();
  const std::vector<Verdict> verdicts = r_verdicts(dir, texts);
  fs::remove_all(dir);
  ASSERT_EQ(verdicts.size(), texts.size()) << "R gave no verdict for some expressions";

  std::vector<std::string> disagreements;
  std::set<std::string> deliberate;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const cst::ParseResult result = testing::parse_text(texts[i]);
    EXPECT_EQ(testing::check_tree(texts[i], result), "") << shown(texts[i]);
    const Verdict &r = verdicts[i];
    if (!result.errors.empty()) {
      if (r.accepted) {
        disagreements.push_back(shown(texts[i]) + ": R gives " + r.text + ", we report \"" +
                                result.errors[0].message + "\"");
      }
      continue;
    }
    PrefixForm form;
    const std::string ours = form.statements(result.root());
    if (!r.accepted) {
      if (form.deliberate().empty()) {
        disagreements.push_back(shown(texts[i]) + ": R refuses it (" + r.text + "), we give " +
                                ours);
      }
      deliberate.insert(form.deliberate().begin(), form.deliberate().end());
    } else if (ours != r.text) {
      disagreements.push_back(shown(texts[i]) + ": R gives " + r.text + ", we give " + ours);
    }
  }
  std::string report;
  for (const std::string &line : disagreements) {
    report += line + "\n";
  }
  EXPECT_TRUE(disagreements.empty())
      << disagreements.size() << " of " << texts.size() << " expressions disagree:\n"
      << report;
  // The deliberate disagreements are the ones r_agreement_test.cpp pins down.
  EXPECT_EQ(deliberate,
            (std::set<std::string>{"pipe into a non-call", "`$` or `@` before a non-name",
                                   "`::` beside a non-name"}));
}

} // namespace
} // namespace orvex::parser::operator_table
