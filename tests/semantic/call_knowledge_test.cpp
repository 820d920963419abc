// The fixed tables of well-known R functions: every listed name is
// recognised by its exact text, and names that differ by case, by a prefix or
// by one more letter are not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/semantic/call_knowledge.hpp"

namespace {

using orvex::semantic::QuotingKind;
using Predicate = bool (*)(std::string_view) noexcept;

// The lists as the functions' callers rely on them, written out here rather
// than read from the implementation.
const std::vector<std::string_view> kDataMasking = {
    "aes",
    "with",
    "pull",
    "nest",
    "fill",
    "chop",
    "pack",
    "slice",
    "count",
    "tally",
    "unite",
    "hoist",
    "within",
    "subset",
    "mutate",
    "filter",
    "rename",
    "select",
    "unnest",
    "gather",
    "spread",
    "expand",
    "unchop",
    "unpack",
    "arrange",
    "reframe",
    "drop_na",
    "extract",
    "nesting",
    "group_by",
    "distinct",
    "relocate",
    "separate",
    "complete",
    "crossing",
    "transform",
    "transmute",
    "summarise",
    "summarize",
    "slice_min",
    "slice_max",
    "add_count",
    "add_tally",
    "slice_head",
    "slice_tail",
    "replace_na",
    "rename_with",
    "group_split",
    "pivot_wider",
    "slice_sample",
    "pivot_longer",
    "`[.data.table`",
    "separate_wider_delim",
    "separate_wider_regex",
    "separate_wider_position",
};
// Both percent signs belong to the name. `%T>%` and `%<>%` are listed while the similar `%$%` and
// `%+%` are checked as absent further down, so a new entry here has to agree with those cases as
// well as with the implementation.
const std::vector<std::string_view> kOrdinaryOperators = {"%%",  "%/%",  "%*%",  "%o%",
                                                          "%>%", "%in%", "%T>%", "%<>%"};
// A name added here is checked twice: has_modelling_formals must recognise it, and its formals
// must include kMaskingDataFormal. The dotted names count as wholes, so `model` and `glm.n` do not
// match.
const std::vector<std::string_view> kModelling = {
    "lm",  "glm",  "glm.nb",   "aov",   "manova", "nls",         "rlm",         "lda",
    "qda", "polr", "multinom", "loess", "xtabs",  "model.frame", "model.matrix"};
const std::vector<std::string_view> kMaskedModellingFormals = {"weights", "subset", "offset"};
const std::vector<std::string_view> kBracketArguments = {
    "by",    "on",      "env",     "with",    "mult",     "roll",           "keyby",
    "which", ".SDcols", "nomatch", "verbose", "rollends", "allow.cartesian"};
const std::vector<std::string_view> kSpecialSymbols = {".SD",  ".BY",   ".N",    ".I",
                                                       ".GRP", ".NGRP", ".EACHI"};
// `setDT` is listed here and in kInPlace, `setalloccol` only in kInPlace. The tables are checked
// independently, so an overlap between two of them is allowed.
const std::vector<std::string_view> kProducers = {"data.table", "as.data.table", "fread",
                                                  "CJ",         "rbindlist",     "setDT"};
const std::vector<std::string_view> kInPlace = {"setDT", "setalloccol"};

struct QuotingCase {
  std::string_view name;
  QuotingKind kind;
};
// The names are read from here by all_tables() and by the NSE test, so an entry added to this list
// is at once checked for its kind, its near misses and its place among the NSE names.
const std::vector<QuotingCase> kQuoting = {
    {"quote", QuotingKind::Plain},      {"substitute", QuotingKind::Plain},
    {"expression", QuotingKind::Plain}, {"bquote", QuotingKind::Bquote},
    {"quo", QuotingKind::Rlang},        {"quos", QuotingKind::Rlang},
    {"expr", QuotingKind::Rlang},       {"exprs", QuotingKind::Rlang},
    {"alist", QuotingKind::Plain}};

// Reduces the optional kind to a yes or no so that the lookup fits Predicate. The noexcept is
// needed: it is part of the function pointer type, and a function without it does not convert.
bool is_quoting_call(std::string_view name) noexcept {
  return orvex::semantic::quoting_call_kind(name).has_value();
}
// Lets the near-miss checks run on a lookup that returns a list; what the list holds is tested
// separately below.
bool has_modelling_formals(std::string_view name) noexcept {
  return orvex::semantic::modelling_function_formals(name).has_value();
}

struct Table {
  const char *what;
  Predicate recognises;
  std::vector<std::string_view> names;
};

// Pairs each lookup with the names it must accept. The vectors are copies, but their views point
// at string literals, so the returned tables stay valid after the local `quoting` is gone.
std::vector<Table> all_tables() {
  std::vector<std::string_view> quoting;
  for (const QuotingCase &c : kQuoting) {
    quoting.push_back(c.name);
  }
  return {
      {"data masking", orvex::semantic::is_data_masking_call, kDataMasking},
      {"quoting", is_quoting_call, quoting},
      {"ordinary operator", orvex::semantic::is_ordinary_operator, kOrdinaryOperators},
      {"modelling", has_modelling_formals, kModelling},
      {"masked modelling formal", orvex::semantic::is_masked_modelling_formal,
       kMaskedModellingFormals},
      {"bracket argument", orvex::semantic::data_table_bracket_argument, kBracketArguments},
      {"special symbol", orvex::semantic::is_data_table_special_symbol, kSpecialSymbols},
      {"producer", orvex::semantic::is_data_table_producer, kProducers},
      {"in place", orvex::semantic::makes_data_table_in_place, kInPlace},
  };
}

// Compares whole names byte for byte, with no folding of case and no trimming, which is the same
// strictness the lookups are held to.
bool listed(const std::vector<std::string_view> &names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Each table knows exactly its names: every one is found, and the name less
// its last byte, with one more letter, or with its first letter's case
// flipped is found only when it is itself listed (`quo` is a prefix of the
// listed `quos`).
TEST(CallKnowledge, EachTableRecognisesItsNamesAndNotTheirNearMisses) {
  for (const Table &table : all_tables()) {
    for (const std::string_view name : table.names) {
      EXPECT_TRUE(table.recognises(name)) << table.what << ": " << name;
      // For `expr` these are `exp`, `exprs`, `exprx` and `xexpr`, of which `exprs` is itself
      // listed and must be recognised. Taking size() - 1 relies on the lists holding no empty
      // name.
      std::vector<std::string> near_misses = {std::string(name.substr(0, name.size() - 1)),
                                              std::string(name) + "s", std::string(name) + "x",
                                              "x" + std::string(name)};
      std::string flipped(name);
      // Flips the first ASCII letter and passes over other bytes, so `.SD` gives `.sD` and `%in%`
      // gives `%In%`. A name without letters, such as `%>%`, comes out unchanged and is then
      // expected to be found, as it is listed.
      for (char &c : flipped) {
        if (c >= 'a' && c <= 'z') {
          c = static_cast<char>(c - 'a' + 'A');
          // Stopping here is needed for the result: the next test would see the new capital and
          // turn it back to lower case.
          break;
        }
        if (c >= 'A' && c <= 'Z') {
          c = static_cast<char>(c - 'A' + 'a');
          break;
        }
      }
      near_misses.push_back(flipped);
      for (const std::string &near : near_misses) {
        // listed() searches only this table's names, so a near miss that belongs to another table
        // must still be rejected here.
        EXPECT_EQ(table.recognises(near), listed(table.names, near))
            << table.what << ": " << near << " (near " << name << ")";
      }
    }
    EXPECT_FALSE(table.recognises("")) << table.what;
  }
}

// Names that look like a listed one but are another function or no name.
TEST(CallKnowledge, LookalikesAreNotRecognised) {
  struct Case {
    Predicate recognises;
    std::string_view name;
    bool expected;
  };
  using namespace orvex::semantic;
  // The predicate is part of the case, so a name can be tried on a table where it does not belong:
  // `setalloccol` works in place yet must not be a producer, and `data.table` is the reverse.
  const Case cases[] = {
      // base R's higher-order `Filter`, wrong case, dplyr's scoped variants
      {is_data_masking_call, "Filter", false},
      {is_data_masking_call, "MUTATE", false},
      {is_data_masking_call, "select_if", false},
      {is_data_masking_call, "summarise", true},
      {is_data_masking_call, "summarize", true},
      // the method name counts only in its backquoted form
      {is_data_masking_call, "`[.data.table`", true},
      {is_data_masking_call, "[.data.table", false},
      {is_data_masking_call, "`[.data.frame`", false},
      {is_ordinary_operator, "%>%", true},
      {is_ordinary_operator, "%+%", false},
      {is_ordinary_operator, "%$%", false},
      {is_ordinary_operator, "%notin%", false},
      {is_ordinary_operator, ">", false},
      {has_modelling_formals, "glm.nb", true},
      {has_modelling_formals, "model.frame", true},
      {has_modelling_formals, "glm.n", false},
      {has_modelling_formals, "model", false},
      {has_modelling_formals, "lm.fit", false},
      {has_modelling_formals, "LM", false},
      {is_data_table_special_symbol, ":=", false},
      {is_data_table_special_symbol, "N", false},
      {is_data_table_special_symbol, ".n", false},
      {is_data_table_producer, "setalloccol", false},
      {makes_data_table_in_place, "data.table", false},
      {data_table_bracket_argument, "j", false},
      {data_table_bracket_argument, ".SDCols", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.recognises(c.name), c.expected) << c.name;
  }
}

TEST(CallKnowledge, QuotingFunctionsHaveTheirKind) {
  for (const QuotingCase &c : kQuoting) {
    // The lookup returns an optional, and an empty one is unequal to any kind, so an unknown name
    // fails here without being dereferenced.
    EXPECT_EQ(orvex::semantic::quoting_call_kind(c.name), c.kind) << c.name;
  }
  EXPECT_EQ(orvex::semantic::quoting_call_kind("enquo"), std::nullopt);
  EXPECT_EQ(orvex::semantic::quoting_call_kind("Quote"), std::nullopt);
}

// Non-standard evaluation covers both the data-masking and the quoting
// functions, and nothing else.
TEST(CallKnowledge, NseNamesAreTheMaskingAndQuotingFunctions) {
  for (const std::string_view name : kDataMasking) {
    EXPECT_TRUE(orvex::semantic::is_nse_function_name(name)) << name;
  }
  for (const QuotingCase &c : kQuoting) {
    EXPECT_TRUE(orvex::semantic::is_nse_function_name(c.name)) << c.name;
  }
  // These come from other tables, apart from `Filter`. `subset` and `with` would not serve: they
  // are also a modelling formal and a bracket argument, but as functions they mask data and so
  // count as NSE names.
  for (const std::string_view name : {"lm", "data.table", "%>%", "Filter", "by", ".SD"}) {
    EXPECT_FALSE(orvex::semantic::is_nse_function_name(name)) << name;
  }
}

TEST(CallKnowledge, ModellingFormalsAreInDefinitionOrder) {
  struct Case {
    std::string_view function;
    std::vector<std::string_view> formals;
  };
  // The place of a formal decides what a positional argument means: the third is `subset` for `lm`
  // but `weights` for `glm.nb`. The place of `...` matters too, because R matches formals behind
  // it by full name only, as with `subset` in `lda`.
  const Case cases[] = {
      {"lm",
       {"formula", "data", "subset", "weights", "na.action", "method", "model", "x", "y", "qr",
        "singular.ok", "contrasts", "offset", "..."}},
      {"glm.nb",
       {"formula", "data", "weights", "subset", "na.action", "start", "etastart", "mustart",
        "control", "method", "model", "x", "y", "contrasts", "...", "init.theta", "link"}},
      {"polr",
       {"formula", "data", "weights", "start", "...", "subset", "na.action", "contrasts", "Hess",
        "model", "method"}},
      {"model.matrix", {"object", "data", "contrasts.arg", "xlev", "..."}},
      // pairs that share their formals
      {"aov", {"formula", "data", "projections", "qr", "contrasts", "..."}},
      {"manova", {"formula", "data", "projections", "qr", "contrasts", "..."}},
      {"lda", {"formula", "data", "...", "subset", "na.action"}},
      {"qda", {"formula", "data", "...", "subset", "na.action"}},
  };
  for (const Case &c : cases) {
    const auto formals = orvex::semantic::modelling_function_formals(c.function);
    ASSERT_TRUE(formals.has_value()) << c.function;
    // equal() also compares lengths, so a formal that is missing, extra or out of place fails the
    // case.
    EXPECT_TRUE(std::ranges::equal(*formals, c.formals)) << c.function;
  }
}

// Every modelling function takes its data frame in the formal the masking
// code looks for; that formal and the formula are not masked formals.
TEST(CallKnowledge, EveryModellingFunctionHasTheDataFormal) {
  for (const std::string_view function : kModelling) {
    const auto formals = orvex::semantic::modelling_function_formals(function);
    ASSERT_TRUE(formals.has_value()) << function;
    // Only presence is required, not position. The dereference relies on the ASSERT above, which
    // leaves the test on an empty optional.
    EXPECT_TRUE(std::ranges::find(*formals, orvex::semantic::kMaskingDataFormal) != formals->end())
        << function;
  }
  // Both are members of formal lists such as that of `lm`, so being a formal is not enough to be a
  // masked one.
  EXPECT_FALSE(orvex::semantic::is_masked_modelling_formal("data"));
  EXPECT_FALSE(orvex::semantic::is_masked_modelling_formal("formula"));
}

} // namespace
