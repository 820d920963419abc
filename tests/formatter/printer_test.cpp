// The printer on hand-built layouts: widths, groups, indentation, verbatim and
// raw text, conditional groups, trailing comments and their alignment, the
// rule that nothing but a line break follows a trailing comment, and layouts
// nested far deeper than any call stack allows.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-formatter/formatter/ir.hpp"
#include "orvex-formatter/formatter/printer.hpp"

namespace orvex::formatter {
namespace {

using printer::PrintMode;

// Terse construction of layouts in one arena.
struct L {
  // A layout made through these helpers is built in this arena, so the L has to outlive every use
  // of the nodes, printing included.
  IrArena arena;
  Ir t(std::string_view text) { return arena.text(text); }
  Ir cat(std::initializer_list<Ir> items) { return ir::concat(arena, items); }
  Ir line() { return arena.line(); }
  Ir soft() { return arena.soft_line(); }
  Ir hard() { return arena.hard_line(); }
  Ir blank() { return arena.blank_line(); }
  // Cases write the flags by position: the first forces a break, the second measures only up to
  // the first line break, and the third lets an overlong text stay flat.
  Ir group(Ir child, GroupFlags flags = {}) { return arena.group(child, flags); }
  Ir indent(Ir child) { return arena.indent(child); }
  Ir brk(Ir child) { return arena.break_mode(child); }
  Ir if_break(Ir flat, Ir broken) { return arena.if_break(flat, broken); }
  // multi_line is the caller's word and is not worked out from the text: "# c" passed with true
  // breaks its group, while a string with line breaks in it passed with false can sit in a flat
  // group.
  Ir verbatim(std::string_view text, bool multi_line) { return arena.verbatim(text, multi_line); }
  Ir raw(std::string_view text) { return arena.raw_text(text); }
  // The annotation flag picks the alignment rule: annotations line up across different
  // indentation, plain comments do not, and the two kinds are not aligned with each other.
  Ir comment(std::string_view text, bool annotation = false) {
    return arena.trailing_comment(text, annotation);
  }
  Ir cg(std::initializer_list<Ir> candidates) {
    // The span views the initializer list's temporary array, which is gone once the caller's full
    // expression ends, so it is good for this call only.
    return arena.conditional_group(std::span<const Ir>(candidates.begin(), candidates.size()));
  }
  Ir cgal(std::initializer_list<Ir> candidates) {
    return arena.conditional_group_all_lines(
        std::span<const Ir>(candidates.begin(), candidates.size()));
  }
};

struct PrintCase {
  const char *name;
  // A plain function pointer is enough because the builders capture nothing. The table holds no
  // nodes itself; each layout is built when its case runs.
  Ir (*build)(L &);
  std::uint64_t width;
  const char *expected;
  // The three fields with defaults come last so that a row can leave them out. A row ending in 2,
  // 4, 4 sets indent width 2, initial indentation 4 and initial column 4.
  std::uint64_t indent_width = 2;
  std::uint64_t initial_indent = 0;
  std::uint64_t initial_column = 0;
};

// Each case gets its own L, so no nodes are shared between cases. EXPECT_EQ lets the loop go on
// after a mismatch, and the streamed name tells which row failed.
void run_cases(std::span<const PrintCase> cases) {
  for (const PrintCase &c : cases) {
    L l;
    const Ir root = c.build(l);
    // The root prints in break mode, so a line that stands outside any group comes out as a line
    // break.
    EXPECT_EQ(printer::print(root, c.width, c.indent_width, c.initial_indent, c.initial_column,
                             PrintMode::Break),
              c.expected)
        << c.name;
  }
}

// Legend: name, layout, line width, expected text (indent width 2, starting
// at indentation 0 and column 0, in break mode, unless a case says otherwise).
const PrintCase kWidthCases[] = {
    {"a group may reach the width exactly",
     [](L &l) {
       // 4 + 1 + 5 = 10, equal to the width: the limit itself still fits.
       return l.group(l.cat({l.t("abcd"), l.line(), l.t("efghi")}));
     },
     10, "abcd efghi"},
    {"a group one column wider breaks",
     [](L &l) {
       // 4 + 1 + 6 = 11, one over the width of 10.
       return l.group(l.cat({l.t("abcd"), l.line(), l.t("efghij")}));
     },
     10, "abcd\nefghij"},
    {"the rest of the line makes a fitting group break",
     [](L &l) {
       // The group alone is 5 wide, but the text behind it on the same line brings it to 11. After
       // the break the last line is "cd123456", 8 wide.
       return l.cat({l.group(l.cat({l.t("ab"), l.line(), l.t("cd")})), l.t("123456")});
     },
     10, "ab\ncd123456"},
    {"a hard line after the group ends the rest of the line",
     [](L &l) {
       // Only the 5 columns of "ab cd" count here; the 9 characters behind the hard line belong to
       // the next line.
       return l.cat({l.group(l.cat({l.t("ab"), l.line(), l.t("cd")})), l.hard(), l.t("123456789")});
     },
     10, "ab cd\n123456789"},
    {"a group starting past the width breaks",
     [](L &l) {
       // The text already stands at column 12 of 10. The group adds no width at all, yet it has to
       // break, because a start past the width leaves no room even for nothing.
       return l.cat({l.t("0123456789ab"), l.group(l.cat({l.soft(), l.t("")}))});
     },
     10, "0123456789ab\n"},
    {"widths count characters, not bytes",
     [](L &l) {
       std::string wide;
       for (int i = 0; i < 40; ++i) {
         // Two bytes for one character: 40 of them plus the space and "x" make 42 columns, just
         // the width. Counted in bytes they would be 82 and the group would break.
         wide += "\xC3\xA9"; // é
       }
       return l.group(l.cat({l.t(wide), l.line(), l.t("x")}));
     },
     42,
     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 x"},
    {"a tab is one character",
     [](L &l) {
       // 3 + 1 + 1 = 5 fits exactly, so a tab counted as more than one column would break this
       // group.
       return l.group(l.cat({l.t("\t\t\t"), l.line(), l.t("x")}));
     },
     5, "\t\t\t x"},
};

TEST(Printer, Widths) {
  run_cases(kWidthCases);
  // An unlimited width never breaks a group.
  L l;
  // 5000 characters, so that any ordinary limit would be passed and only the unlimited width can
  // keep the group flat.
  const std::string long_text(5000, 'a');
  EXPECT_EQ(printer::print(l.group(l.cat({l.t(long_text), l.line(), l.t("b")})),
                           printer::kUnlimitedWidth, 2, 0, 0, PrintMode::Break),
            long_text + " b");
}

const PrintCase kGroupCases[] = {
    {"a group holding a hard line always breaks",
     [](L &l) {
       // The content is far below 80 columns; it is the hard line alone that makes the group
       // break, and with it the ordinary line before it.
       return l.group(l.cat({l.t("a"), l.line(), l.t("b"), l.hard(), l.t("c")}));
     },
     80, "a\nb\nc"},
    {"a first-line-only group measures only up to its hard line",
     [](L &l) {
       // The measure stops after "a b", 3 columns, and does not see the 20 characters behind the
       // hard line, which would pass the width of 10.
       return l.group(l.cat({l.t("a"), l.line(), l.t("b"), l.hard(), l.t(std::string(20, 'c'))}),
                      {false, true, false});
     },
     10, "a b\ncccccccccccccccccccc"},
    {"a first-line-only group whose first line is too wide breaks",
     [](L &l) {
       // The first line alone is 6 + 1 + 6 = 13 columns, over 10, so stopping at the hard line
       // does not help.
       return l.group(l.cat({l.t("aaaaaa"), l.line(), l.t("bbbbbb"), l.hard(), l.t("c")}),
                      {false, true, false});
     },
     10, "aaaaaa\nbbbbbb\nc"},
    {"an overlong first text stays flat with allow_overlong",
     [](L &l) {
       // The text is 12 wide on a line of 10, so breaking after it could not make it fit. With
       // allow_overlong the measure accepts it and the line stays a space.
       return l.group(l.cat({l.t("aaaaaaaaaaaa"), l.line(), l.t("b")}), {false, true, true});
     },
     10, "aaaaaaaaaaaa b"},
    {"an overlong first text breaks without allow_overlong",
     [](L &l) {
       return l.group(l.cat({l.t("aaaaaaaaaaaa"), l.line(), l.t("b")}), {false, true, false});
     },
     10, "aaaaaaaaaaaa\nb"},
    {"allow_overlong needs the text to be as wide as the whole line",
     [](L &l) {
       // The text ends at column 5 + 8 = 13, past the width of 10, but is itself only 8 wide. It
       // would fit on a line of its own, so it does not count as overlong and the group breaks.
       return l.cat({l.t("12345"),
                     l.group(l.cat({l.t("aaaaaaaa"), l.line(), l.t("b")}), {false, true, true})});
     },
     10, "12345aaaaaaaa\nb"},
    {"should_break breaks a group that fits",
     [](L &l) {
       return l.group(l.cat({l.t("a"), l.line(), l.t("b")}), {true, false, false});
     },
     80, "a\nb"},
    {"a should_break group inside makes the outer group break",
     [](L &l) {
       // The inner group has no line of its own, so its break shows only in the outer group, whose
       // flat measure fails on it although "a b" is 3 wide.
       return l.group(l.cat({l.t("a"), l.line(), l.group(l.t("b"), {true, false, false})}));
     },
     80, "a\nb"},
    {"a break node is measured flat and printed broken",
     [](L &l) {
       // The outer group measures "f(x)" as flat and stays flat, which is why the last soft line
       // prints nothing. Only the soft line inside the break node turns into a line break.
       return l.group(
           l.cat({l.t("f("), l.indent(l.brk(l.cat({l.soft(), l.t("x")}))), l.soft(), l.t(")")}));
     },
     80, "f(\n  x)"},
    {"an inner group decides again after its parent broke",
     [](L &l) {
       // Flat, the whole is 4 + 1 + 5 + 1 + 4 = 15 columns, over 10. The inner group is then
       // measured anew on its own line, where "bb cc" takes 5.
       return l.group(
           l.cat({l.t("aaaa"), l.line(), l.group(l.cat({l.t("bb"), l.line(), l.t("cc")})), l.line(),
                  l.t("dddd")}));
     },
     10, "aaaa\nbb cc\ndddd"},
    {"if_break prints its flat side in a flat group",
     [](L &l) {
       return l.group(
           l.cat({l.t("["), l.if_break(l.t("flat"), l.t("broken")), l.soft(), l.t("]")}));
     },
     80, "[flat]"},
    {"if_break prints its broken side in a broken group",
     [](L &l) {
       // The group is measured with the flat side: "[flat-side]" is 11 wide, over 8. It breaks and
       // prints the shorter side, although "[b]" would have fitted.
       return l.group(
           l.cat({l.t("["), l.if_break(l.t("flat-side"), l.t("b")), l.soft(), l.t("]")}));
     },
     8, "[b\n]"},
    {"a flat line at the end of a line leaves its space",
     [](L &l) {
       // The group fits and its line becomes a space, which stays in the output even though a line
       // break follows directly.
       return l.cat({l.group(l.cat({l.t("a"), l.line()})), l.hard(), l.t("b")});
     },
     80, "a \nb"},
};

TEST(Printer, Groups) { run_cases(kGroupCases); }

const PrintCase kIndentCases[] = {
    {"indentation nests",
     [](L &l) {
       return l.cat({l.t("{"),
                     l.indent(l.cat({l.hard(), l.t("a"), l.indent(l.cat({l.hard(), l.t("b")}))})),
                     l.hard(), l.t("}")});
     },
     80, "{\n  a\n    b\n}"},
    {"indent width four",
     [](L &l) {
       return l.cat({l.t("{"), l.indent(l.cat({l.hard(), l.t("a")}))});
     },
     80, "{\n    a", 4},
    {"an empty text writes no indentation",
     [](L &l) {
       // Indentation is owed after a line break and written only once there is text to put behind
       // it. The empty text does not claim it, so the second line stays free of spaces.
       return l.cat({l.t("a"), l.indent(l.cat({l.hard(), l.t(""), l.hard(), l.t("b")}))});
     },
     80, "a\n\n  b"},
    {"a hard line and a blank line give two empty lines",
     [](L &l) {
       // The hard line gives one line break and the blank line two more, so three stand between
       // "a" and "b".
       return l.cat({l.t("a"), l.hard(), l.blank(), l.t("b")});
     },
     80, "a\n\n\nb"},
    {"blank lines carry no indentation",
     [](L &l) {
       return l.cat({l.t("a"), l.indent(l.cat({l.hard(), l.t("b"), l.blank(), l.t("c")}))});
     },
     80, "a\n  b\n\n  c"},
    {"a range starts at its indentation and column",
     [](L &l) {
       // The output is taken to stand at column 4 already, so "a" gets no spaces. The next line
       // gets the initial 4, and the indented one 4 + 2 = 6.
       return l.cat({l.t("a"), l.hard(), l.t("b"), l.indent(l.cat({l.hard(), l.t("c")}))});
     },
     80, "a\n    b\n      c", 2, 4, 4},
    {"the initial column counts toward the width",
     [](L &l) {
       // "abc def" is 7 wide and would fit in 10, but it starts at column 4 and would end at 11.
       return l.group(l.cat({l.t("abc"), l.line(), l.t("def")}));
     },
     10, "abc\ndef", 2, 0, 4},
};

TEST(Printer, Indentation) { run_cases(kIndentCases); }

const PrintCase kVerbatimCases[] = {
    {"verbatim gets the indentation before its first line only",
     [](L &l) {
       // Line breaks inside the text are copied as they are: "x" gets the two owed spaces, "y"
       // gets none.
       return l.cat({l.t("a"), l.indent(l.cat({l.hard(), l.verbatim("x\ny", true)}))});
     },
     80, "a\n  x\ny"},
    {"raw text starts at column 0 after a line break",
     [](L &l) {
       // Unlike verbatim text, raw text drops the indentation owed by the hard line before it.
       return l.cat({l.t("a"), l.indent(l.cat({l.hard(), l.raw("x\n y")}))});
     },
     80, "a\nx\n y"},
    {"raw text after code on the line is written where the output stands",
     [](L &l) {
       return l.cat({l.t("a "), l.raw("x\ny"), l.t("z")});
     },
     80, "a x\nyz"},
    {"a multi-line verbatim forces its group to break",
     [](L &l) {
       // "a # c" would take 5 of 80 columns and the text holds no line break; the multi_line flag
       // alone makes the group break.
       return l.group(l.cat({l.t("a"), l.line(), l.verbatim("# c", true)}));
     },
     80, "a\n# c"},
    {"a one-line verbatim is measured like text",
     [](L &l) {
       return l.group(l.cat({l.t("a"), l.line(), l.verbatim("\"s\"", false)}));
     },
     80, "a \"s\""},
    {"raw text never prints flat",
     [](L &l) {
       return l.group(l.cat({l.t("a"), l.line(), l.raw("r")}));
     },
     80, "a\nr"},
    {"a verbatim starting with a line break still gets the owed indentation",
     [](L &l) {
       // The two owed spaces go before the text's own line break, which leaves a line of spaces
       // only.
       return l.cat({l.t("a"), l.indent(l.cat({l.hard(), l.verbatim("\nx", true)}))});
     },
     80, "a\n  \nx"},
    {"a string spanning lines keeps its group flat however wide its middle lines",
     [](L &l) {
       // Only the ends count: the first line up to the opening quote is 3 columns, and the last
       // one, from the closing quote to the parenthesis, is 5. The 10 columns in the middle are
       // ignored at width 8.
       return l.group(l.cat({l.t("f("),
                             l.indent(l.cat({l.soft(), l.verbatim("\"\n0123456789\n\"", false),
                                             l.t(","), l.line(), l.t("b")})),
                             l.soft(), l.t(")")}));
     },
     8, "f(\"\n0123456789\n\", b)"},
    {"the line after a string spanning lines goes on from its last line",
     [](L &l) {
       // Flat, the last line would hold the 5 columns of the string's end and then ", b)", 9 in
       // all against a width of 8, so the group breaks.
       return l.group(l.cat({l.t("f("),
                             l.indent(l.cat({l.soft(), l.verbatim("\"\nlast\"", false), l.t(","),
                                             l.line(), l.t("b")})),
                             l.soft(), l.t(")")}));
     },
     8, "f(\n  \"\nlast\",\n  b\n)"},
};

TEST(Printer, VerbatimAndRawText) { run_cases(kVerbatimCases); }

const PrintCase kConditionalCases[] = {
    {"the first candidate whose first line fits prints flat",
     [](L &l) {
       return l.cg({l.cat({l.t("a"), l.line(), l.t("b")}), l.t("zzz")});
     },
     10, "a b"},
    {"when every candidate overflows the last prints broken",
     [](L &l) {
       // The candidates are 7 and, flat, 4 + 1 + 4 = 9 columns wide, both over 5. The last one is
       // the fallback and is printed in break mode, which turns its line into a line break.
       return l.cg({l.t("aaaaaaa"), l.cat({l.t("bbbb"), l.line(), l.t("cccc")})});
     },
     5, "bbbb\ncccc"},
    {"only the first line of a candidate has to fit",
     [](L &l) {
       // "ab" fits in 5 and the hard line ends the check, so the 8 columns on the second line do
       // not matter.
       return l.cg({l.cat({l.t("ab"), l.hard(), l.t("xxxxxxxx")}), l.t("z")});
     },
     5, "ab\nxxxxxxxx"},
    {"what follows a candidate on its line counts",
     [](L &l) {
       // "aaaa" fills the 4 columns, and the comma behind it would be the fifth. The next
       // candidate's first line is only "{", and the comma lands after "}".
       return l.cat({l.cg({l.t("aaaa"), l.cat({l.t("{"), l.hard(), l.t("}")})}), l.t(",")});
     },
     4, "{\n},"},
    {"a candidate reaching the width with what follows prints flat",
     [](L &l) {
       return l.cat({l.cg({l.t("aaa"), l.cat({l.t("{"), l.hard(), l.t("}")})}), l.t(",")});
     },
     4, "aaa,"},
    {"a candidate holding raw text is rejected",
     [](L &l) {
       // One column would fit easily; the candidate is passed over because raw text fails the
       // measure at any width.
       return l.cg({l.raw("r"), l.t("y")});
     },
     80, "y"},
    {"a verbatim line break ends the first line of a candidate",
     [](L &l) {
       return l.cg({l.verbatim("abc\nlonglonglong", true), l.t("z")});
     },
     5, "abc\nlonglonglong"},
    {"a group in a candidate's first line that does not fit is measured broken",
     [](L &l) {
       // Flat, the line would be 2 + 9 + 1 = 12 columns, over 8. With the group broken the first
       // line is "f(aaaa", 6 columns, so the first candidate is still taken and "z" is not needed.
       return l.cg(
           {l.cat({l.t("f("), l.group(l.cat({l.t("aaaa"), l.line(), l.t("bbbb")})), l.t(")")}),
            l.t("z")});
     },
     8, "f(aaaa\nbbbb)"},
    {"a nested conditional group in the first line is chosen at its column",
     [](L &l) {
       // The inner choice is made at column 2, after "x=": 2 + 8 = 10 passes the width of 5, while
       // 2 + 2 = 4 fits.
       const Ir inner = l.cg({l.t("wide-one"), l.t("ok")});
       return l.cg({l.cat({l.t("x="), inner}), l.t("fallback")});
     },
     5, "x=ok"},
    {"an all-lines group skips a candidate whose later line overflows",
     [](L &l) {
       // The same layout is accepted by the plain conditional group above. Here the second line
       // counts too, and its 8 columns are over 5.
       return l.cgal({l.cat({l.t("ab"), l.hard(), l.t("xxxxxxxx")}), l.t("z")});
     },
     5, "z"},
    {"an all-lines group takes the first candidate that fits entirely",
     [](L &l) {
       return l.cgal(
           {l.cat({l.t("aaaaaaaaa")}), l.cat({l.t("ab"), l.hard(), l.t("cd")}), l.t("z")});
     },
     5, "ab\ncd"},
    {"an all-lines group with no fitting candidate prints the last broken",
     [](L &l) {
       return l.cgal({l.t("aaaaaaaaa"), l.group(l.cat({l.t("bbb"), l.line(), l.t("ccc")}))});
     },
     5, "bbb\nccc"},
    {"the chosen all-lines candidate is printed again with the rest of the line",
     [](L &l) {
       // The candidate is judged on its own, where "a b" takes 3 of 8 columns. When it is printed
       // for real its group also sees the text behind it, 3 + 7 = 10, and breaks; "b1234567" then
       // fills the 8 columns.
       return l.cat({l.cgal({l.group(l.cat({l.t("a"), l.line(), l.t("b")}))}), l.t("1234567")});
     },
     8, "a\nb1234567"},
    {"an all-lines candidate starts at the current column",
     [](L &l) {
       return l.cat({l.t("12345"), l.cgal({l.t("abcd"), l.t("z")})});
     },
     8, "12345z"},
    {"an all-lines candidate's later lines get its indentation",
     [](L &l) {
       // The second line is 2 columns of indentation plus 3 of text, exactly the width of 5. The
       // next case adds one character and is rejected at 6.
       return l.indent(
           l.cat({l.t("x"), l.cgal({l.cat({l.t("a"), l.hard(), l.t("bbb")}), l.t("z")})}));
     },
     5, "xa\n  bbb"},
    {"an all-lines candidate fails when its indented line passes the width",
     [](L &l) {
       return l.indent(
           l.cat({l.t("x"), l.cgal({l.cat({l.t("a"), l.hard(), l.t("bbbb")}), l.t("z")})}));
     },
     5, "xz"},
};

TEST(Printer, ConditionalGroups) { run_cases(kConditionalCases); }

const PrintCase kCommentCases[] = {
    {"consecutive comments align one column after the longest code",
     [](L &l) {
       return l.cat({l.t(std::string(10, 'a')), l.comment(" # x"), l.hard(),
                     l.t(std::string(14, 'b')), l.comment(" # y"), l.hard(),
                     l.t(std::string(12, 'c')), l.comment(" # z")});
     },
     80, "aaaaaaaaaa     # x\nbbbbbbbbbbbbbb # y\ncccccccccccc   # z"},
    {"a run stays as printed when one comment would pass the width",
     [](L &l) {
       // Aligned, a comment would end at 14 + 4 = 18, over 17. The whole run is then left without
       // padding, not only the line that is too long.
       return l.cat({l.t(std::string(10, 'a')), l.comment(" # x"), l.hard(),
                     l.t(std::string(14, 'b')), l.comment(" # y"), l.hard(),
                     l.t(std::string(12, 'c')), l.comment(" # z")});
     },
     17, "aaaaaaaaaa # x\nbbbbbbbbbbbbbb # y\ncccccccccccc # z"},
    {"the aligned comment may end exactly at the width",
     [](L &l) {
       // The longest code is 3 wide and the comment text 4, which makes exactly 7.
       return l.cat({l.t("a"), l.comment(" # x"), l.hard(), l.t("bbb"), l.comment(" # y")});
     },
     7, "a   # x\nbbb # y"},
    {"a blank line ends a run",
     [](L &l) {
       return l.cat({l.t("a"), l.comment(" # x"), l.blank(), l.t("bbb"), l.comment(" # y")});
     },
     80, "a # x\n\nbbb # y"},
    {"a line without a comment ends a run",
     [](L &l) {
       return l.cat({l.t("a"), l.comment(" # x"), l.hard(), l.t("b"), l.hard(), l.t("ccc"),
                     l.comment(" # y")});
     },
     80, "a # x\nb\nccc # y"},
    {"an empty comment prints nothing and ends a run",
     [](L &l) {
       // The line with the empty comment counts as one without a comment, so the comments around
       // it form two runs.
       return l.cat({l.t("a"), l.comment(" # x"), l.hard(), l.t("bb"), l.comment(""), l.hard(),
                     l.t("ccc"), l.comment(" # y")});
     },
     80, "a # x\nbb\nccc # y"},
    {"plain comments at different indentation are not aligned",
     [](L &l) {
       return l.cat({l.t("a"), l.comment(" # x"),
                     l.indent(l.cat({l.hard(), l.t("bbb"), l.comment(" # y")}))});
     },
     80, "a # x\n  bbb # y"},
    {"code annotations align across indentation",
     [](L &l) {
       // The indentation counts as part of the code's width: "  bbb" is 5 columns, so "a" is
       // padded by 4.
       return l.cat({l.t("a"), l.comment(" # <1>", true),
                     l.indent(l.cat({l.hard(), l.t("bbb"), l.comment(" # <22>", true)}))});
     },
     80, "a     # <1>\n  bbb # <22>"},
    {"annotations and plain comments do not align with each other",
     [](L &l) {
       return l.cat({l.t("a"), l.comment(" # <1>", true), l.hard(), l.t("bbb"), l.comment(" # y")});
     },
     80, "a # <1>\nbbb # y"},
    {"a comment is written after the owed indentation",
     [](L &l) {
       // The two owed spaces come first and then the comment's own leading space, three in all
       // before the mark.
       return l.indent(l.cat({l.hard(), l.comment(" # c")}));
     },
     80, "\n   # c"},
};

TEST(Printer, TrailingComments) { run_cases(kCommentCases); }

// Only a line break may follow a trailing comment on its line: anything else
// would become part of the comment's text.
const PrintCase kAfterCommentCases[] = {
    {"code after a comment moves to the next line",
     [](L &l) {
       // Only the first text after the comment needs a new line; the ones after it go on from
       // there.
       return l.group(
           l.cat({l.t("("), l.t("x"), l.comment(" # c"), l.t("$y"), l.t(" + 1"), l.t(")")}));
     },
     80, "(x # c\n$y + 1)"},
    {"the moved code gets the indentation of where it stands",
     [](L &l) {
       // The break is made where ", y" is printed, inside the indent, so that line gets 2 spaces.
       // The closing parenthesis, outside the indent, simply follows on the same line.
       return l.cat(
           {l.t("f("), l.indent(l.cat({l.t("x"), l.comment(" # c"), l.t(", y")})), l.t(")")});
     },
     80, "f(x # c\n  , y)"},
    {"a flat line after a comment becomes the line break",
     [](L &l) {
       // Comments count toward no width, so the group stays flat. Its line would be a space, but
       // the line break takes the space's place and "y)" starts at column 0.
       return l.group(l.cat({l.t("f(x,"), l.comment(" # c"), l.line(), l.t("y)")}));
     },
     80, "f(x, # c\ny)"},
    {"a soft line after a comment stays nothing",
     [](L &l) {
       // Flat, the soft line prints nothing and does not end the comment's line; the break comes
       // only with the parenthesis that follows.
       return l.group(l.cat({l.t("(x"), l.comment(" # c"), l.soft(), l.t(")")}));
     },
     80, "(x # c\n)"},
    {"a second comment starts a line of its own (and aligns with the first)",
     [](L &l) {
       // The second line has no code, so the longest code is "x", 1 column. One space of padding
       // and the comment's own leading space give the two spaces before the mark.
       return l.cat({l.t("x"), l.comment(" # a"), l.comment(" # b")});
     },
     80, "x # a\n  # b"},
    {"verbatim text after a comment moves to the next line",
     [](L &l) {
       return l.cat({l.t("x"), l.comment(" # c"), l.verbatim("y", false)});
     },
     80, "x # c\ny"},
    {"a verbatim that starts with its line break adds no second one",
     [](L &l) {
       return l.cat({l.t("x"), l.comment(" # c"), l.verbatim("\ny", true)});
     },
     80, "x # c\ny"},
    {"raw text after a comment moves to the next line",
     [](L &l) {
       return l.cat({l.t("x"), l.comment(" # c"), l.raw("r")});
     },
     80, "x # c\nr"},
    {"an empty text after a comment changes nothing",
     [](L &l) {
       // The break is made for text that is really written. An empty text asks for none, so the
       // hard line gives the only line break.
       return l.cat({l.t("x"), l.comment(" # c"), l.t(""), l.hard(), l.t("y")});
     },
     80, "x # c\ny"},
    {"an all-lines candidate is measured with the moved code",
     [](L &l) {
       // Split after the comment the lines are 5 and 7 columns wide and the first candidate is
       // taken. Left on one line they would make 12, over the width of 10.
       return l.cgal({l.cat({l.t("x"), l.comment(" # c"), l.t("yyyyyyy")}), l.t("z")});
     },
     10, "x # c\nyyyyyyy"},
};

TEST(Printer, NothingButALineBreakFollowsATrailingComment) { run_cases(kAfterCommentCases); }

// Asks the measure directly, so a row tests its yes or no without printing. The bool fields go
// straight into the call: first-line mode, then allow_overlong.
TEST(Printer, FitsMeasure) {
  L l;
  struct Case {
    const char *name;
    Ir node;
    std::uint64_t width;
    // The column where the node starts, so the room left is width minus column; a start past the
    // width leaves none.
    std::uint64_t column;
    bool first_line;
    bool overlong;
    bool expected;
  };
  // Serves both modes: in first-line mode only "ab" is measured and fits in 5, otherwise the hard
  // line fails the measure even with 80 columns.
  const Ir two_lines = l.cat({l.t("ab"), l.hard(), l.t("cdefghijk")});
  // For strings over several lines, the count starts again on the last line. At width 5 from
  // column 4, "a" ends at 5; then "bcd" with "ef" is 5 and fits, with "efg" 6 and does not.
  // Between two strings, "bc", "de" and "fg" add up to 6 and fail.
  const Case cases[] = {
      {"reaching the width fits", l.t("abcde"), 10, 5, false, false, true},
      {"one past the width does not", l.t("abcdef"), 10, 5, false, false, false},
      {"a line needs a column", l.cat({l.t("abcde"), l.line()}), 5, 0, false, false, false},
      {"a soft line needs none", l.cat({l.t("abcde"), l.soft()}), 5, 0, false, false, true},
      {"a hard line fails outside first-line mode", two_lines, 80, 0, false, false, false},
      {"a hard line ends the first line", two_lines, 5, 0, true, false, true},
      {"a multi-line verbatim ends the first line", l.verbatim("xxxxxxxx\ny", true), 5, 0, true,
       false, true},
      {"a multi-line verbatim fails outside first-line mode", l.verbatim("x", true), 80, 0, false,
       false, false},
      {"raw text fails", l.raw("x"), 80, 0, true, true, false},
      {"a should_break group fails", l.group(l.t("x"), {true, false, false}), 80, 0, true, false,
       false},
      {"an overlong text succeeds with allow_overlong",
       l.cat({l.t("x"), l.t(std::string(12, 'a'))}), 10, 0, true, true, true},
      {"a text narrower than the line does not count as overlong",
       l.cat({l.t("xxxx"), l.t(std::string(8, 'a'))}), 10, 0, true, true, false},
      {"overlong needs first-line mode", l.t(std::string(12, 'a')), 10, 0, false, true, false},
      {"a line with no column left fails even with allow_overlong",
       l.cat({l.t(std::string(10, 'a')), l.line(), l.t(std::string(12, 'b'))}), 10, 0, true, true,
       false},
      {"an if_break is measured by its flat side", l.if_break(l.t("f"), l.t(std::string(20, 'b'))),
       5, 0, false, false, true},
      {"a conditional group is measured by its first candidate",
       l.cg({l.t("ab"), l.t(std::string(20, 'z'))}), 5, 0, false, false, true},
      {"trailing comments count toward no width",
       l.cat({l.t("abcde"), l.comment(" # long comment")}), 5, 0, false, false, true},
      {"a column past the width leaves no room", l.t("a"), 10, 12, false, false, false},
      {"a string spanning lines counts its first and last lines only",
       l.verbatim("ab\n" + std::string(20, 'm') + "\ncd", false), 5, 0, false, false, true},
      {"the first line of a string spanning lines must fit", l.verbatim("abcdef\nx", false), 5, 0,
       false, false, false},
      {"the measure goes on from the last line of a string",
       l.cat({l.verbatim("a\nbcd", false), l.t("ef")}), 5, 4, false, false, true},
      {"what follows the last line of a string must fit",
       l.cat({l.verbatim("a\nbcd", false), l.t("efg")}), 5, 4, false, false, false},
      {"the line between two strings spanning lines must fit",
       l.cat({l.verbatim("a\nbc", false), l.t("de"), l.verbatim("fg\nh", false)}), 5, 0, false,
       false, false},
      {"a string spanning lines ends the first line",
       l.cat({l.verbatim("ab\nc", false), l.t(std::string(20, 'z'))}), 5, 0, true, false, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(printer::fits(c.width, c.column, c.node, c.first_line, c.overlong), c.expected)
        << c.name;
  }
}

TEST(Printer, ChooseConditionalGroup) {
  L l;
  const Ir wide = l.t("wide-text");
  const Ir narrow = l.t("ok");
  const Ir choice = l.cg({wide, narrow});
  // "wide-text" is 9 columns: from column 0 it fits in 10.
  const printer::ConditionalChoice at_zero =
      printer::choose_conditional_group(10, 0, choice.candidates());
  EXPECT_TRUE(same_node(at_zero.candidate, wide));
  EXPECT_EQ(at_zero.mode, PrintMode::Flat);
  // From column 5 the wide text would end at 14, while "ok" ends at 7 and is still taken flat.
  const printer::ConditionalChoice at_five =
      printer::choose_conditional_group(10, 5, choice.candidates());
  EXPECT_TRUE(same_node(at_five.candidate, narrow));
  EXPECT_EQ(at_five.mode, PrintMode::Flat);
  // At column 9 even "ok" would end at 11. The last candidate is returned all the same, and the
  // Break mode tells the caller that nothing fitted.
  const printer::ConditionalChoice at_nine =
      printer::choose_conditional_group(10, 9, choice.candidates());
  EXPECT_TRUE(same_node(at_nine.candidate, narrow));
  EXPECT_EQ(at_nine.mode, PrintMode::Break);
  try {
    printer::choose_conditional_group(10, 0, IrList{});
    // Reached only if the call above returns without throwing, so a missing exception cannot pass
    // unnoticed.
    ADD_FAILURE() << "an empty candidate list is a broken invariant";
  } catch (const InvariantError &error) {
    EXPECT_STREQ(error.what(), "Ir::ConditionalGroup builder rejects empty candidate lists");
  }
}

TEST(Printer, PrintsTheSameEveryTime) {
  L l;
  // The same node is put into both candidates below and so is reached from two places in one
  // layout.
  const Ir body = l.cat({l.t("body"), l.comment(" # c")});
  const Ir root = l.cat(
      {l.cgal({l.cat({l.t("f("), body, l.t(")")}), body}), l.hard(), l.t("x"), l.comment(" # d")});
  const std::string first = printer::print(root, 12, 2, 0, 0, PrintMode::Break);
  // The same root is printed a second time. If printing left marks on the nodes, such as a choice
  // made or padding added, the two texts could differ.
  EXPECT_EQ(printer::print(root, 12, 2, 0, 0, PrintMode::Break), first);
  EXPECT_EQ(printer::print(Ir{}, 80, 2, 0, 0, PrintMode::Break), "");
  EXPECT_EQ(printer::print(l.arena.empty(), 80, 2, 0, 0, PrintMode::Flat), "");
}

TEST(Printer, FlatRootMode) {
  L l;
  const Ir root = l.cat({l.t("a"), l.line(), l.t("b"), l.soft(), l.t("c"), l.hard(), l.t("d")});
  // In flat mode the line becomes a space and the soft line nothing, but the hard line still
  // breaks.
  EXPECT_EQ(printer::print(root, 80, 2, 0, 0, PrintMode::Flat), "a bc\nd");
  EXPECT_EQ(printer::print(root, 80, 2, 0, 0, PrintMode::Break), "a\nb\nc\nd");
}

TEST(ResolveLineEnding, ByOptionAndSource) {
  struct Case {
    LineEnding ending;
    std::string_view source;
    std::string_view expected;
  };
  // With Auto the first line break in the source decides, whatever follows it: "a\nb\r\n" gives
  // "\n". A "\r" without "\n" behind it counts as a line ending of its own, and a source without
  // any gives "\n". The fixed endings ignore the source.
  const Case cases[] = {
      {LineEnding::Lf, "a\r\nb", "\n"},       {LineEnding::Crlf, "a\nb", "\r\n"},
      {LineEnding::Auto, "a\r\nb\n", "\r\n"}, {LineEnding::Auto, "a\nb\r\n", "\n"},
      {LineEnding::Auto, "no break", "\n"},   {LineEnding::Auto, "", "\n"},
      {LineEnding::Auto, "\nx", "\n"},        {LineEnding::Auto, "lone \r only", "\r"},
      {LineEnding::Auto, "a\rb\r\n", "\r"},   {LineEnding::Auto, "a\r\nb\rc", "\r\n"},
#ifdef _WIN32
      {LineEnding::Native, "a\nb", "\r\n"},
#else
      {LineEnding::Native, "a\r\nb", "\n"},
#endif
  };
  for (const Case &c : cases) {
    EXPECT_EQ(printer::resolve_line_ending(c.ending, c.source), c.expected) << c.source;
  }
}

// ---------------------------------------------------------------------------
// Deep layouts

// Runs `work` on a thread with a 2 MiB stack, the size the program's worker
// threads get.
void run_on_small_stack(const std::function<void()> &work) {
  pthread_attr_t attributes;
  // A failed ASSERT returns from this helper only, and the test goes on. The work has then not
  // run, so the caller's result keeps the value it had.
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024), 0);
  pthread_t thread;
  // pthread_create passes on a plain void pointer, so the const is cast away here. The callable is
  // not copied: the thread uses the caller's object.
  auto *task = const_cast<std::function<void()> *>(&work);
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void *argument) -> void * {
                  (*static_cast<std::function<void()> *>(argument))();
                  return nullptr;
                },
                task),
            0);
  // The join has to come before the return: the thread works on the caller's callable and on
  // whatever that refers to. It also makes the results written there visible to the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(Printer, LayoutsNestedAHundredThousandDeep) {
  // 2 MiB shared by 100000 levels leaves about 20 bytes for each, too little for a walk that makes
  // a nested call per level.
  constexpr int kDepth = 100000;
  struct Case {
    const char *name;
    std::function<Ir(L &, Ir)> wrap; // one more level around the layout so far
    std::uint64_t width;
    std::uint64_t indent_width;
    // A function, so the long expected text is built only when its case is compared.
    std::function<std::string()> expected;
  };
  const std::string as(kDepth, 'a');
  const Case cases[] = {
      {"groups",
       [](L &l, Ir inner) {
         // There is no line in these groups, so the text is the same whether a group is printed
         // flat or broken.
         return l.group(l.cat({l.t("("), inner, l.t(")")}));
       },
       80, 2, [&] { return std::string(kDepth, '(') + "x" + std::string(kDepth, ')'); }},
      {"indents",
       [](L &l, Ir inner) {
         // With an indent width of 0 the final "x" stands at column 0. A width of 2 would put
         // 200000 spaces before it.
         return l.indent(l.cat({l.hard(), inner}));
       },
       80, 0,
       [&] {
         std::string out;
         for (int i = 0; i < kDepth; ++i) {
           out += '\n';
         }
         return out + "x";
       }},
      {"left-nested concatenations",
       [](L &l, Ir inner) {
         // The deep child is the first item here, so text is still waiting at every level when the
         // innermost "x" is reached.
         return l.cat({inner, l.t("a")});
       },
       80, 2, [&] { return "x" + as; }},
      {"breaks and if_breaks",
       [](L &l, Ir inner) {
         // The break node puts the if_break into break mode, so the broken side, which holds the
         // next level, is printed and the "-" is not.
         return l.brk(l.if_break(l.t("-"), l.cat({l.t("a"), inner})));
       },
       80, 2, [&] { return as + "x"; }},
      {"conditional groups",
       [](L &l, Ir inner) {
         // The first candidate holds the rest of the nesting on one line. Only with unlimited
         // width does it fit at each level; at 80 columns "b" would come into play.
         return l.cg({l.cat({l.t("a"), inner}), l.t("b")});
       },
       printer::kUnlimitedWidth, 2, [&] { return as + "x"; }},
      {"all-lines conditional groups",
       [](L &l, Ir inner) {
         return l.cgal({l.cat({l.t("a"), inner}), l.t("b")});
       },
       printer::kUnlimitedWidth, 2, [&] { return as + "x"; }},
      {"all-lines conditional groups over many lines",
       [](L &l, Ir inner) {
         // Each line is one column wide, so the first candidate fits in 80 columns although the
         // whole runs over 100000 line breaks.
         return l.cgal({l.cat({l.t("a"), l.hard(), inner}), l.t("b")});
       },
       80, 2,
       [&] {
         std::string out;
         for (int i = 0; i < kDepth; ++i) {
           out += "a\n";
         }
         return out + "x";
       }},
  };
  for (const Case &c : cases) {
    std::string printed;
    run_on_small_stack([&] {
      // The arena is created, filled and destroyed on the small stack too, so building and freeing
      // the layout are held to the same limit as printing it.
      L l;
      Ir root = l.t("x");
      for (int i = 0; i < kDepth; ++i) {
        // The layout grows from the inside out: the last wrap is the outermost level.
        root = c.wrap(l, root);
      }
      printed = printer::print(root, c.width, c.indent_width, 0, 0, PrintMode::Break);
    });
    // Read after the thread has been joined, so the text is complete. It is compared here on the
    // test's own thread.
    EXPECT_EQ(printed, c.expected()) << c.name;
  }
}

} // namespace
} // namespace orvex::formatter
