// The static reading of `Authors@R`, the relator and identifier checks, and
// the DESCRIPTION rules over persons; the documentation of these and of the
// `Description` prose rule, and every DESCRIPTION rule over the installed
// packages.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-parser/dcf/parser.hpp"
#include "src/linter/registry.hpp"
#include "src/linter/rule_factories.hpp"
#include "src/linter/rules/packaging/authors_support.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"
#include "src/linter/rules/packaging/description_text_format.hpp"
#include "src/linter/rules/packaging/person_identifiers.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

using namespace rules::packaging;

// The `Authors@R` value `value` read from a small DESCRIPTION, rendered as
// one line: `not R`, `unknown`, `refused NAME @ TEXT`, or the persons as
// `given|family|email|role|comment` (`-` absent, `?` unknown, `[name=x,y]`
// strings) and `empty @ TEXT` for each empty call, joined by `; `.
struct ReadValue {
  // The complete DESCRIPTION text that was parsed. Spans inside `outcome` are byte offsets into
  // this string, so the two have to be kept together and the text must not be edited afterwards.
  std::string file;
  // Stays empty for a value that reads as a list with nobody in it, such as `c()`.
  std::string rendered;
  // Holds `AuthorsUnknown` until the value has been read, and keeps it when the field is not
  // found.
  AuthorsAtROutcome outcome;
};

// Cuts the bytes of a half-open span out of `file`, which must be the same text the span was
// computed from. A span that starts past the end makes `substr` throw, which fails the test
// instead of comparing garbage.
std::string span_text(std::string_view file, cst::TextSpan span) {
  return std::string(file.substr(span.start, span.length()));
}

// Renders one argument so that a whole person compares as plain text. Absent and unknown are
// settled before the elements are looked at, because they stand for different answers: `-` means
// nothing was supplied, `?` means something was supplied that could not be resolved. An element's
// name is printed only if it has one, so `c(ORCID = "x", "y")` becomes `[ORCID=x,y]`.
std::string render(const CharValue &value) {
  if (value.is_absent()) {
    return "-";
  }
  if (value.is_unknown()) {
    return "?";
  }
  std::string out = "[";
  for (const CharElement &element : value.elements) {
    // The opening bracket is one character, so a longer string already holds an element and needs
    // a comma.
    if (out.size() > 1) {
      out += ",";
    }
    if (element.name) {
      out += *element.name + "=";
    }
    out += element.value;
  }
  return out + "]";
}

// Puts `value` after the key of a two-field DESCRIPTION, finds the field again through the DCF
// parser and reads it, so tests exercise the path from file bytes to persons. A value of several
// lines must bring its own indentation, since DCF takes an unindented line as the start of a new
// field.
ReadValue read_authors(std::string_view value) {
  ReadValue read{"Package: p\nAuthors@R: " + std::string(value) + "\n", {}, AuthorsUnknown{}};
  // Parses the copy stored in `read`, not the argument, so that the resulting offsets fit the text
  // handed back to the caller.
  const cst::ParseResult parsed = dcf::parser::parse(read.file);
  const std::optional<FoundField> field =
      find_description_field(dcf::dcf_document(parsed), "Authors@R");
  // Rendered differently from `unknown`, so a test that fails to produce the field at all cannot
  // be mistaken for a value the reader gave up on.
  if (!field) {
    read.rendered = "no field";
    return read;
  }
  read.outcome = parse_authors_at_r(field->value);
  if (std::holds_alternative<AuthorsNotR>(read.outcome)) {
    read.rendered = "not R";
  } else if (std::holds_alternative<AuthorsUnknown>(read.outcome)) {
    read.rendered = "unknown";
  } else if (const auto *refused = std::get_if<DisallowedCall>(&read.outcome)) {
    read.rendered = "refused " + refused->name + " @ " + span_text(read.file, refused->range);
  } else {
    // The three other outcomes are handled above. If the variant held anything but a person list
    // here, `std::get` would throw and fail the test.
    const auto &list = std::get<PersonList>(read.outcome);
    // Persons are collected first and empty calls second, so the rendering does not keep their
    // relative order in the source: `c(person(), person("A"))` would still show `A` before the
    // empty call.
    std::vector<std::string> parts;
    for (const Person &person : list.persons) {
      parts.push_back(render(person.given) + "|" + render(person.family) + "|" +
                      render(person.email) + "|" + render(person.role) + "|" +
                      render(person.comment));
    }
    for (const cst::TextSpan span : list.empty_persons) {
      parts.push_back("empty @ " + span_text(read.file, span));
    }
    // No part is ever an empty string, as a person has its bars and an empty call its `empty @`,
    // so an empty `rendered` reliably marks the first part.
    for (const std::string &part : parts) {
      read.rendered += (read.rendered.empty() ? "" : "; ") + part;
    }
  }
  return read;
}

// Pins how arguments reach the parameters of `person()`. Positions run given, family, middle,
// email, role, comment, first, last: of `"A"` to `"I"`, `C`, `G` and `H` land in slots the
// rendering leaves out and `I` has no slot. An omitted argument still uses its place, so `given =
// , "A"` makes `A` the family name. Names may be shortened, and the first one to reach a parameter
// keeps it, so `fam = "X"` beats a later `family = "Y"`.
TEST(AuthorsAtRReader, ResolvesLiteralsAndRefusesWhatRWouldNotEvaluate) {
  struct Case {
    std::string_view value;
    std::string_view expected;
  };
  // `foo` matches no parameter and `f` could be `family` or `first`; either turns the parameters
  // not yet filled into `?`, while the `commen` before `f` is still read. Escapes, raw strings,
  // calls such as `paste0` and non-string constants give `?` for their own argument only. `NULL`,
  // `NA` and `c()` count as absent. Parentheses and `list` are looked through, and of two
  // expressions the last one counts. An empty trailing argument is dropped inside `role = c("aut",
  // )` but makes the outer `c(person(...), )` unknown.
  const Case cases[] = {
      {R"(person("A", "B", role = c("aut", "cre")))", "[A]|[B]|-|[aut,cre]|-"},
      {R"(c(person("A", "B", role = "aut"), person()))", "[A]|[B]|-|[aut]|-; empty @ person()"},
      {"person(NULL)", "empty @ person(NULL)"},
      {"person(given = NULL, family = c())", "empty @ person(given = NULL, family = c())"},
      {R"(person(middle = "X"))", R"(empty @ person(middle = "X"))"},
      {R"(person(first = "X", last = "Y"))", R"(empty @ person(first = "X", last = "Y"))"},
      {"person(x)", "?|-|-|-|-"},
      {R"(person(foo = "a", "B"))", "?|?|?|?|?"},
      {R"(person(fam = "X", family = "Y"))", "-|[X]|-|-|-"},
      {R"(person(`given` = "A", "family" = "B", comment = c(`ORCID` = "x")))",
       "[A]|[B]|-|-|[ORCID=x]"},
      {R"(person(commen = "c", f = "x"))", "?|?|?|?|[c]"},
      {R"(person("A", "B", , "a@b.c", "cre"))", "[A]|[B]|[a@b.c]|[cre]|-"},
      {R"(person("A", comment = c(ORCID = "x")))", "[A]|-|-|-|[ORCID=x]"},
      {R"(person("A", comment = c(a = c(b = "x"), "y")))", "[A]|-|-|-|[b=x,y]"},
      {R"(person("A", comment = c(x = "1", "y")))", "[A]|-|-|-|[x=1,y]"},
      {R"(person("a\"b"))", "?|-|-|-|-"},
      {R"(person(paste0("a", "b")))", "?|-|-|-|-"},
      {R"x(person(r"(A)"))x", "?|-|-|-|-"},
      {R"(person(TRUE, 1))", "?|?|-|-|-"},
      {"person(c(), c(NULL, NA), NA_character_)",
       "empty @ person(c(), c(NULL, NA), NA_character_)"},
      {R"(person(("A"), role = (c("aut"))))", "[A]|-|-|[aut]|-"},
      {R"(((person('A'))))", "[A]|-|-|-|-"},
      {R"(list(person("A"), c(person("B"))))", "[A]|-|-|-|-; [B]|-|-|-|-"},
      {R"(person("A", role = c("aut", )))", "[A]|-|-|[aut]|-"},
      {R"(person(given = , "A"))", "-|[A]|-|-|-"},
      {R"(person("A", "B", "C", "D", "E", "F", "G", "H", "I"))", "[A]|[B]|[D]|[E]|[F]"},
      {R"(utils::person("A", role = "cre"))", "refused utils::person @ utils::person"},
      {R"(system("x"))", "refused system @ system"},
      {R"(c(person("A"), Sys.getenv("USER")))", "refused Sys.getenv @ Sys.getenv"},
      {R"(c(person("A"), (function() 1)(), system("x")))", "unknown"},
      {R"(person("A"); person("B"))", "[B]|-|-|-|-"},
      {"# nobody", "unknown"},
      {R"(person("A")))", "not R"},
      {R"(person("A", role = "cre") +)", "not R"},
      {R"(c(person("A", role = "aut"), ))", "unknown"},
      {"x", "unknown"},
      {R"(as.person("A <a@b.c>"))", "unknown"},
      {R"(c(person("A"), "B"))", "unknown"},
      {"c()", ""},
  };
  for (const Case &c : cases) {
    // The value is streamed because the rows share one assertion and would otherwise be hard to
    // tell apart on failure.
    EXPECT_EQ(read_authors(c.value).rendered, c.expected) << c.value;
  }
}

// The value runs over several indented lines, so a span is right only if it counts the newlines
// and indentation of the continuation lines as they stand in the file. The expected texts
// therefore contain the six and eight spaces in front of `role` and `"cre"`.
TEST(AuthorsAtRReader, MapsEverySpanToTheFileBytesOfAWrappedValue) {
  const ReadValue read = read_authors("c(\n    person(\"A\", \"B\",\n      role = c(\"aut\",\n"
                                      "        \"cre\")),\n    person()\n  )");
  const auto &list = std::get<PersonList>(read.outcome);
  // Fatal, because the next line indexes the list.
  ASSERT_EQ(list.persons.size(), 1U);
  const Person &person = list.persons[0];
  EXPECT_EQ(span_text(read.file, person.range),
            "person(\"A\", \"B\",\n      role = c(\"aut\",\n        \"cre\"))");
  ASSERT_EQ(person.role.elements.size(), 2U);
  EXPECT_EQ(span_text(read.file, person.role.elements[0].range), "\"aut\"");
  EXPECT_EQ(span_text(read.file, person.role.elements[1].range), "\"cre\"");
  EXPECT_EQ(span_text(read.file, person.given.elements[0].range), "\"A\"");
  // The empty call is kept apart from `persons`, which is why that list has one entry although the
  // value has two `person` calls.
  ASSERT_EQ(list.empty_persons.size(), 1U);
  EXPECT_EQ(span_text(read.file, list.empty_persons[0]), "person()");
}

// Nesting has to end in an answer, not a crash. Twenty nested `c(` are read, 400 are given up as
// unknown, and 400 plain parentheses are still looked through, so the two kinds of nesting are not
// limited alike. At 100000 levels the value is already turned down as not being R.
TEST(AuthorsAtRReader, DeeplyNestedValuesStayUnknownWithoutExhaustingTheStack) {
  // Wraps one person in `levels` copies of `open` and closes each with a single parenthesis, so
  // `open` must contain exactly one opening parenthesis: two levels of `c(` give
  // `c(c(person("A")))`.
  const auto nest = [](std::string_view open, int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) {
      text += open;
    }
    text += "person(\"A\")";
    return text + std::string(static_cast<std::size_t>(levels), ')');
  };
  EXPECT_EQ(read_authors(nest("c(", 20)).rendered, "[A]|-|-|-|-");
  EXPECT_EQ(read_authors(nest("c(", 400)).rendered, "unknown");
  EXPECT_EQ(read_authors(nest("(", 400)).rendered, "[A]|-|-|-|-");
  EXPECT_EQ(read_authors(nest("c(", 100000)).rendered, "not R");
}

TEST(RelatorTable, HoldsTheMarcCodesAndTerms) {
  // Pins the size of the underlying table, so an accidental edit shows up here even if the
  // individual rows checked below still match.
  EXPECT_EQ(marc_relators().size(), 5687U);
  const auto codes = relator_codes();
  const auto terms = relator_terms();
  // Codes and terms are parallel lists: entry `i` of one belongs to entry `i` of the other. Both
  // sizes are fatal checks because the loop below walks `codes` and indexes `terms` with the same
  // number.
  ASSERT_EQ(codes.size(), 302U);
  ASSERT_EQ(terms.size(), 302U);
  EXPECT_EQ(codes.front(), "abr");
  EXPECT_EQ(terms.front(), "abridger");
  EXPECT_EQ(codes.back(), "wts");
  EXPECT_EQ(terms.back(), "writer of television story");
  // `adjacent_find` notices only equal neighbours, so duplicates must be brought together first. A
  // copy is sorted, because reordering the codes themselves would break their pairing with the
  // terms.
  std::vector<std::string_view> sorted(codes.begin(), codes.end());
  std::ranges::sort(sorted);
  EXPECT_EQ(std::ranges::adjacent_find(sorted), sorted.end()) << "codes are distinct";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(codes[i].size(), 3U) << codes[i];
    EXPECT_TRUE(std::ranges::all_of(codes[i], [](char c) { return c >= 'a' && c <= 'z'; }));
    EXPECT_GE(terms[i].size(), 2U);
    EXPECT_LE(terms[i].size(), 39U);
    // Terms may contain spaces, commas, full stops and hyphens besides lower-case letters, but no
    // capitals or digits.
    EXPECT_TRUE(std::ranges::all_of(terms[i], [](char c) {
      return (c >= 'a' && c <= 'z') || c == ' ' || c == ',' || c == '.' || c == '-';
    })) << terms[i];
  }
  // Spot checks that the pairing holds in the middle of the table too, where a shift by one row
  // would leave the sizes and the ends above looking right.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"aut", "author"},           {"cre", "creator"},          {"ctb", "contributor"},
      {"cph", "copyright holder"}, {"dtc", "data contributor"}, {"fnd", "funder"},
      {"rev", "reviewer"},         {"ths", "thesis advisor"},   {"trl", "translator"}};
  for (const auto &[code, term] : rows) {
    const auto at = std::ranges::find(codes, code);
    // Must be fatal: with the code missing, `at` would be the end iterator and the index below
    // would lie one past the last term.
    ASSERT_NE(at, codes.end()) << code;
    EXPECT_EQ(terms[static_cast<std::size_t>(at - codes.begin())], term);
  }
}

TEST(RelatorTable, AcceptsCodesAndTermPrefixes) {
  const std::pair<std::string_view, bool> cases[] = {
      {" cre ", true},
      {"cre", true},
      {"Creator", true},
      {"author", true},
      {"Author", true},
      {"CRE", true},
      {"thesis", true},
      {"copyright", true},
      {"copyright h", true},
      {"BOO\xE2\x84\xAA", true},
      {"\xE2\x84\xAA", false},
      {"crea tor", false},
      {"", false},
      {"   ", false},
      {"xyz", false},
      {"authors", false},
      {"\xC3\xA9", false},
  };
  for (const auto &[role, accepted] : cases) {
    EXPECT_EQ(is_accepted_role(role), accepted) << role;
  }
}

TEST(PersonIdentifiers, ValidatesOrcidShapeAndCheckDigit) {
  // Shape covers only the layout: four groups of four joined by hyphens, digits throughout, with a
  // capital `X` allowed in the last place alone. The check digit plays no part here.
  const std::pair<std::string_view, bool> shapes[] = {
      {"0000-0002-1825-0097", true},   {"0000-0002-1694-233X", true},
      {"0000-0002-1825-009x", false},  {"000000021825009", false},
      {"0000-0002-1825-00978", false}, {"0000-000X-1825-0097", false},
      {"0000-0002-18250-097", false},  {"", false},
  };
  for (const auto &[text, shaped] : shapes) {
    EXPECT_EQ(is_orcid_shape(text), shaped) << text;
  }
  // The check character follows ISO 7064 MOD 11-2: from zero, add each digit and double. For the
  // first number the total ends at 1314, which leaves 5 modulo 11, and 12 - 5 is 7. The second
  // ends at 1410, which leaves 2, and 12 - 2 is 10, written `X`.
  EXPECT_EQ(orcid_check_character("000000021825009"), '7');
  EXPECT_EQ(orcid_check_character("000000021694233"), 'X');

  // Angle brackets and an `orcid.org` prefix, with or without a scheme, may surround the number,
  // but blanks are not trimmed. `0000-0002-1694-2339` has the right shape and fails on its last
  // digit alone. The very short rows make sure that stripping brackets or a prefix copes with
  // having nothing left.
  const std::pair<std::string_view, bool> values[] = {
      {"0000-0002-1825-0097", true},
      {"<0000-0002-1825-0097>", true},
      {"https://orcid.org/0000-0002-1825-0097", true},
      {"http://orcid.org/0000-0002-1825-0097", true},
      {"<https://orcid.org/0000-0002-1825-0097>", true},
      {"orcid.org/0000-0002-1825-0097", true},
      {"0000-0002-1694-233X", true},
      {"0000-0002-1825-0098", false},
      {"0000-0002-1694-2339", false},
      {"0000-0002-1825-0097 ", false},
      {"https://example.org/0000-0002-1825-0097", false},
      {"https://orcid.org", false},
      {"X", false},
      {"<", false},
      {"", false},
  };
  for (const auto &[text, valid] : values) {
    EXPECT_EQ(is_valid_orcid(text), valid) << text;
  }
}

TEST(PersonIdentifiers, ValidatesRorLength) {
  // Only the length of what remains after brackets and prefix is tested, so `123456789` passes. It
  // is counted in characters, not bytes: three two-byte letters plus `abcdef` make nine characters
  // in twelve bytes. That literal is split in two because a hex escape swallows every hex digit
  // after it, and `abcdef` would become part of the last escape. Unlike for ORCID, an `http`
  // prefix is not accepted.
  const std::pair<std::string_view, bool> values[] = {
      {"03wc8by49", true},
      {"123456789", true},
      {"ror.org/03wc8by49", true},
      {"https://ror.org/03wc8by49", true},
      {"<https://ror.org/03wc8by49>", true},
      {"http://ror.org/03wc8by49", false},
      {"https://example/03wc8by49", false},
      {"03wc8by4", false},
      {"03wc8by490", false},
      {"\xC3\xA9\xC3\xA9\xC3\xA9"
       "abcdef",
       true},
      {"", false},
      {"<", false},
      {"<>", false},
  };
  for (const auto &[text, valid] : values) {
    EXPECT_EQ(is_valid_ror(text), valid) << text;
  }
}

TEST(PersonIdentifiers, FindsTheOrcidAndRorElementsOfAComment) {
  struct Case {
    std::string_view comment;
    std::string_view orcid; // empty: none
    std::string_view ror;
  };
  const Case cases[] = {
      {R"(c(ORCID = "X"))", "X", ""},
      {R"(c("0000-0002-1825-0097"))", "", ""},
      {R"(c(ORCID2 = "0000-0002-1825-0097"))", "", ""},
      {R"(c("https://orcid.org/0000-0002-1825-0097"))", "https://orcid.org/0000-0002-1825-0097",
       ""},
      {R"(c("<https://orcid.org/0000-0002-1825-0097>"))", "", ""},
      {R"(c("https://orcid.org/0000-0002-1825-0097", ORCID = "Y"))", "Y", ""},
      {R"(c(ROR = "a", ROR = "b", orcid = "Z"))", "", "a"},
      {R"("plain")", "", ""},
  };
  for (const Case &c : cases) {
    const ReadValue read = read_authors("person(\"A\", comment = " + std::string(c.comment) + ")");
    const auto &list = std::get<PersonList>(read.outcome);
    ASSERT_EQ(list.persons.size(), 1U) << c.comment;
    const CharElement *orcid = find_orcid(list.persons[0]);
    // A null result is turned into the empty string, which is how the table writes that no element
    // is expected.
    EXPECT_EQ(orcid ? std::string_view(orcid->value) : "", c.orcid) << c.comment;
    const CharElement *ror = find_ror(list.persons[0]);
    EXPECT_EQ(ror ? std::string_view(ror->value) : "", c.ror) << c.comment;
  }
}

// None of these four texts quotes anything from the field, so rows with different values can
// expect the same constant.
constexpr std::string_view kNoEmail =
    "the package's `cre` has no email address, so R can derive no `Maintainer`";
constexpr std::string_view kNoRole = "this person has no role, so R credits them nowhere";
constexpr std::string_view kNoName = "this person has no name, so R credits them nowhere";
constexpr std::string_view kNoCreator = "`Authors@R` names no person with the `cre` role";

// Each finding needs facts that are certain. An unresolved `email = e`, `role = r`, an unmatched
// argument name or a stray `x` in the list keeps the rule quiet about what it might hide. A person
// with an unknown name but a known role of `aut` still proves that there is no `cre`. Blank
// strings count as missing for both name and email. Two `cre` persons yield one finding about
// their number and none about their missing addresses.
TEST(DescriptionAuthorsAtR, ReportsWhatRWouldMisreadAndWithholdsTheUnknown) {
  // Guillemets mark the ranges and pair up in order with the messages after them. Repeated
  // identifiers are marked from the second person onwards, never at the first use. `Creator` and
  // `cr` satisfy the need for a `cre` and, even without an email, bring no finding. In the row
  // with `a` and `b` on separate lines the message has lost the indentation of the continuation
  // line, while the marked range still includes it.
  const DescriptionCase cases[] = {
      {"Package: mypkg\nVersion: 0.1.0\nAuthors@R: «person(\"Jane\", \"Doe\", role = "
       "c(\"aut\", \"cre\"))»\n",
       {kNoEmail}},
      {"Package: mypkg\nAuthors@R: c(\n    person(\"Jane\", \"Doe\", email = \"j@d.org\", role "
       "= c(\"aut\", \"cre\")),\n    «person(\"John\", \"Roe\")»\n  )\n",
       {kNoRole}},
      {"Package: mypkg\nAuthors@R: «c(person(\"A\", role = \"cre\"), person(\"B\", role = "
       "\"cre\"))»\n",
       {"`Authors@R` gives the `cre` role to 2 people"}},
      {"Package: mypkg\nAuthors@R: person(\"A\", role = c(\"aut\", \"Creator\"))\n", {}},
      {"Package: mypkg\nAuthors@R: c(person(\"A\", email = \"a@b.c\", role = \"cre\"),\n  "
       "person(\"B\", role = «\"zz\"»))\n",
       {"`zz` is not a role R knows"}},
      {"Package: mypkg\nAuthors@R: c(person(\"A\", role = \"cr\"), person(\"B\", role = "
       "\"ctb\"))\n",
       {}},
      {"Package: mypkg\nAuthors@R: person(\"A\", role = «\" zz\"»)\n",
       {"` zz` is not a role R knows"}},
      {"Package: mypkg\nAuthors@R: person(\"A\", email = \"a@b.c\", role = c(\"aut\", \"cre\"),\n"
       "    comment = c(ORCID = «\"0000-0002-1825-0098\"»))\n",
       {"`0000-0002-1825-0098` is not a valid ORCID iD"}},
      {"Package: mypkg\nAuthors@R: c(\n  person(\"A\", email = \"a@b.c\", role = \"cre\", comment "
       "= c(ORCID = \"0000-0002-1825-0097\")),\n  person(\"B\", role = \"aut\", comment = "
       "c(ORCID = «\"0000-0002-1825-0097\"»)),\n  person(\"C\", role = \"aut\", comment = "
       "c(ORCID = «\"0000-0002-1825-0097\"»)))\n",
       {"two people are given the same ORCID iD, `0000-0002-1825-0097`",
        "two people are given the same ORCID iD, `0000-0002-1825-0097`"}},
      {"Package: mypkg\nAuthors@R: c(\n  person(\"A\", email = \"a@b.c\", role = \"cre\", comment "
       "= c(ROR = «\"03wc8by4\"»)),\n  person(\"O\", role = \"fnd\", comment = c(ROR = "
       "\"03wc8by49\", ROR = \"x\")),\n  person(\"P\", role = \"fnd\", comment = c(ROR = "
       "«\"03wc8by49\"»)))\n",
       {"`03wc8by4` is not a valid ROR ID", "two people are given the same ROR ID, `03wc8by49`"}},
      {"Package: mypkg\nAuthors@R: c(person(\"A\", email = \"a@b.c\", role = \"cre\"),\n  "
       "«person(email = \"x@y.z\", role = \"ctb\")», «person(\" \", role = \"ctb\")»)\n",
       {kNoName, kNoName}},
      {"Package: mypkg\nAuthors@R: «person(given = \"A\", role = \"aut\")»\n", {kNoCreator}},
      {"Package: mypkg\nAuthors@R: «person(NULL)»\n", {kNoCreator}},
      {"Package: mypkg\nAuthors@R: «person(x, role = \"aut\", email = \"a@b.c\")»\n", {kNoCreator}},
      {"Package: mypkg\nAuthors@R: «person(\"A\", email = \"  \", role = \"cre\")»\n", {kNoEmail}},
      {"Package: mypkg\nAuthors@R: person(\"A\", email = e, role = \"cre\")\n", {}},
      {"Package: mypkg\nAuthors@R: person(\"A\", role = r)\n", {}},
      {"Package: mypkg\nAuthors@R: person(foo = \"A\", role = \"cre\")\n", {}},
      {"Package: mypkg\nAuthors@R: c(person(\"A\", role = \"cre\"), x)\n", {}},
      {"Package: mypkg\nAuthors@R: x\n", {}},
      {"Package: mypkg\nAuthors@R: «person(\"A\", role = \"cre\") +»\n",
       {"`Authors@R` does not parse as R"}},
      {"Package: mypkg\nAuthors@R: «utils::person»(\"A\", role = \"cre\")\n",
       {"`utils::person` is a call R refuses to evaluate in `Authors@R`"}},
      {"Package: mypkg\nAuthors@R: c(person(\"A\"), «system»(\"x\"))\n",
       {"`system` is a call R refuses to evaluate in `Authors@R`"}},
      {"Package: mypkg\nAuthors@R: «person(\"Jane\",\n    \"Doe\", role = c(\"aut\",\n    "
       "\"cre\")\n    )»\n",
       {kNoEmail}},
      {"Package: mypkg\nAuthors@R: person(\"A\", email = \"a@b.c\", role = c(\"cre\", «\"a\n   "
       "b\"»))\n",
       {"`a\\nb` is not a role R knows"}},
      {"Package: mypkg\nAuthors@R:\n", {}},
      {"Package: mypkg\nAuthor: «Author: Jane Doe»\n",
       {"the `Author` value `Author: Jane Doe` starts with its own field name"}},
      {"Package: mypkg\nAuthor: «Author : Jane Doe\n  and John Roe»\n",
       {"the `Author` value `Author : Jane Doe\\nand John Roe` starts with its own field name"}},
      {"Package: mypkg\nAuthor: «Authors@R: c(person(\"A\"))»\n",
       {"`Authors@R: c(person(\"A\"))` is R code under the `Author` key"}},
      {"Package: mypkg\nAuthor: «person (\"A\", \"B\")»\n",
       {"`person (\"A\", \"B\")` is R code under the `Author` key"}},
      {"Package: mypkg\nAuthor: «c (\"A\", \"B\")»\n",
       {"`c (\"A\", \"B\")` is R code under the `Author` key"}},
      {"Package: mypkg\nAuthor: Authors: x\n", {}},
      {"Package: mypkg\nAuthor: Jane Doe [aut, cre]\n", {}},
      {"Package: mypkg\nAuthor: catherine\n", {}},
  };
  // The last rows turn to the plain `Author` field. It is reported when it repeats its own key,
  // with or without a blank before the colon, or when it begins with `Authors@R:` or a call to
  // `person` or `c`. `Authors: x` is another word, and `catherine` starts with a `c` that no
  // parenthesis follows, so both pass.
  check_description_cases("description-authors-at-r", cases);
}

TEST(DescriptionAuthorsAtR, SuggestionsNameTheRegistriesAndAPlaceholderAddress) {
  // Two bad identifiers on one person give two separate findings, each with the advice for its own
  // registry.
  const Diagnostics identifiers = expect_marked_description(
      "description-authors-at-r",
      "Package: p\nAuthors@R: person(\"A\", email = \"a@b.c\", role = \"cre\", comment = "
      "c(ORCID = «\"1\"», ROR = «\"2\"»))\n");
  ASSERT_EQ(identifiers.size(), 2U);
  EXPECT_EQ(identifiers[0].message.suggestion,
            "An ORCID iD is `0000-0002-1825-0097` and carries a check digit, so a mistyped one is "
            "decidable without asking orcid.org.");
  EXPECT_EQ(identifiers[1].message.suggestion,
            "A ROR ID is nine characters, as in `03wc8by49`, optionally written out as "
            "`https://ror.org/03wc8by49`.");
  const Diagnostics email = expect_marked_description(
      "description-authors-at-r", "Package: p\nAuthors@R: «person(\"A\", role = \"cre\")»\n");
  ASSERT_EQ(email.size(), 1U);
  EXPECT_EQ(email[0].message.suggestion,
            "Add `email = \"jane.doe@example.org\"`. `R CMD build` needs a `cre` with a name and "
            "an address, and errors out without one.");
  // The address in the suggestion is only a placeholder, so the finding must not offer an edit
  // that would write it into the file.
  EXPECT_FALSE(email[0].fix);
}

// A role alone or an empty string is still something supplied, so neither is reported, whereas
// `middle` and `first` do not save a person from counting as empty. Findings are withheld for the
// entire field once any part of the list is unknown, refused or does not parse, even if a plain
// `person()` stands in it. `person(x)` is not empty either, since `x` may hold a name.
TEST(DescriptionEmptyPerson, ReportsEachPersonThatSuppliesNothing) {
  constexpr std::string_view kEmpty = "this `person()` supplies nothing, so it names nobody";
  const DescriptionCase cases[] = {
      {"Package: p\nAuthors@R: c(person(\"A\", \"B\", role = \"aut\"), «person()»)\n", {kEmpty}},
      {"Package: p\nAuthors@R: «person(NULL)»\n", {kEmpty}},
      {"Package: p\nAuthors@R: c(«person()»,\n    «person(middle = \"X\", first = NA)»)\n",
       {kEmpty, kEmpty}},
      {"Package: p\nAuthors@R: «person(given = NULL, family = c(), email = NA_character_)»\n",
       {kEmpty}},
      {"Package: p\nAuthors@R: person(role = \"ctb\")\n", {}},
      {"Package: p\nAuthors@R: person(\"\")\n", {}},
      {"Package: p\nAuthors@R: c(person(), x)\n", {}},
      {"Package: p\nAuthors@R: c(person(), person(\"A\" +\n", {}},
      {"Package: p\nAuthors@R: c(person(), system(\"x\"))\n", {}},
      {"Package: p\nAuthors@R: c(person(\"A\", role = \"cre\"), person(x))\n", {}},
  };
  check_description_cases("description-empty-person", cases);
}

TEST(DescriptionPersonAndProseRules, DocumentationExamplesReport) {
  struct Documented {
    // Owning the rule makes the struct move-only, so the loop below has to take its entries by
    // reference.
    std::unique_ptr<DescriptionRule> rule;
    // Compared as a prefix, so the text after the first sentence can change without touching this
    // test.
    std::string_view first_sentence;
    std::size_t examples;
  };
  Documented documented[] = {
      {make_description_authors_at_r_rule(),
       "Flag an `Authors@R` field R will not read the way its author meant it.", 4},
      {make_description_empty_person_rule(),
       "Flag a `person()` in `Authors@R` that supplies no arguments.", 1},
      {make_description_text_format_rule(),
       "Check the package `Description` field against R's sentence-level and CRAN's lexical "
       "conventions.",
       2},
  };
  for (const Documented &entry : documented) {
    const DescriptionRule &rule = *entry.rule;
    SCOPED_TRACE(rule.id());
    EXPECT_TRUE(rule.description().starts_with(entry.first_sentence));
    EXPECT_EQ(rule.severity(), Severity::Warning);
    EXPECT_TRUE(rule.default_enabled());
    EXPECT_TRUE(rule.node_kinds().empty());
    const std::vector<RuleExample> examples = rule.examples();
    EXPECT_EQ(examples.size(), entry.examples);
    config::LintConfig lint;
    // Selects this one rule by its id, so each example is linted without the others taking part.
    lint.select = std::vector<std::string>{std::string(rule.id())};
    const RuleSet rules = RuleSet::from_config(lint);
    for (const RuleExample &example : examples) {
      SCOPED_TRACE(example.code);
      EXPECT_TRUE(example.caption.ends_with(":"));
      EXPECT_TRUE(example.code.starts_with("Package: mypkg\n"));
      const FileLint result =
          lint_description_file(Path("DESCRIPTION"), example.code, rules, nullptr);
      // At least one finding of the rule is enough; neither the number nor the wording is fixed
      // here, so an example may show several problems at once.
      EXPECT_FALSE(of_rule(rule.id(), result.diagnostics).empty());
    }
  }
}

// Every DESCRIPTION of the packages installed on this machine, through every
// DESCRIPTION rule: nothing throws and every range lies inside the file.
TEST(DescriptionRules, LintTheInstalledPackagesCleanly) {
  namespace fs = std::filesystem;
  const fs::path libraries[] = {"/usr/lib/R/library", "/usr/lib/R/site-library",
                                "/usr/local/lib/R/site-library"};
  std::vector<fs::path> files;
  for (const fs::path &library : libraries) {
    // Passing an error code selects the overloads that report failure instead of throwing, so a
    // missing library is skipped and the next one tried.
    std::error_code error;
    if (!fs::is_directory(library, error)) {
      continue;
    }
    // If the directory cannot be opened, the iterator equals the end iterator and the loop body
    // does not run.
    for (const fs::directory_entry &entry : fs::directory_iterator(library, error)) {
      const fs::path file = entry.path() / "DESCRIPTION";
      if (fs::is_regular_file(file, error)) {
        files.push_back(file);
      }
    }
  }
  if (files.empty()) {
    // Skipping keeps a machine without R from reporting a pass for a test that looked at no file.
    GTEST_SKIP() << "no R library on this machine";
  }
  config::LintConfig lint;
  std::vector<std::string> ids;
  for (const AnyRule &rule : all_rules()) {
    // The check comes first because the registry also holds rules of other kinds, which have no
    // description rule to ask for an id.
    if (rule.is_description_rule()) {
      ids.emplace_back(rule.description_rule()->id());
    }
  }
  lint.select = ids;
  const RuleSet rules = RuleSet::from_config(lint);
  for (const fs::path &file : files) {
    // Binary mode keeps the bytes as they are on disk, so the offsets are checked against the real
    // size of the file.
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Declared outside the macro because the assertions below need it. If linting throws, the
    // failure is recorded, the assignment never happens and the run goes on to the next file.
    FileLint result;
    EXPECT_NO_THROW(result = lint_description_file(Path(file.string()), text, rules, nullptr))
        << file;
    for (const LintDiagnostic &finding : result.diagnostics) {
      // An empty range is allowed, and since the end is exclusive it may equal the size of the
      // file.
      EXPECT_LE(finding.range.start, finding.range.end) << file << ": " << finding.message.body;
      EXPECT_LE(finding.range.end, text.size()) << file << ": " << finding.message.body;
      // A fix has its own range, which can differ from that of the finding, so its bounds are
      // checked separately.
      if (finding.fix) {
        EXPECT_LE(finding.fix->start, finding.fix->end) << file;
        EXPECT_LE(finding.fix->end, text.size()) << file;
      }
    }
  }
}

} // namespace
} // namespace orvex::linter::testing
