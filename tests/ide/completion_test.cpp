// Completion over one R text and the small test index: which context the
// cursor is in, which names each context offers, how they sort and merge,
// and the signature part of their label details; and the package names a
// DESCRIPTION file's dependency fields offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/ide/completion.hpp"
#include "src/ide/completion_sources.hpp"
#include "src/ide/description_features.hpp"
#include "src/semantic/builder.hpp"
#include "tests/support/annotations.hpp"
#include "tests/support/description_index.hpp"
#include "tests/support/help_index.hpp"

namespace orvex::ide {
namespace {

using orvex::testing::Annotations;
using Tag = CompletionData::Tag;

// Completes the annotated text at its cursor `^`.
std::optional<CompletionAnswer> complete_at(std::string_view annotated) {
  // The annotations give the text without its marker and the marker's offset, so the offsets that
  // tests expect count in the text without `^`.
  const Annotations code(annotated);
  const cst::ParseResult parse = parser::core::parse(code.code(), parser::core::ParseOptions{});
  const semantic::SemanticModel model = semantic::build_semantic_model(parse.root());
  const auto index = orvex::testing::help_test_index();
  // The parse, the model and the sources end with this call while the tests go on reading the
  // answer, so its entries must not point into them.
  return complete(parse.root(), model, code.point(), *index, CompletionSources(*index));
}

// An item as the tests read it: label, sort text, kind, description and
// signature, "-" for an absent one.
std::string brief(const CompletionEntry &entry) {
  // An absent text and an empty one stay apart: the first prints as "-", the second as nothing.
  const auto or_dash = [](const std::optional<SharedText> &text) {
    return text ? text->str() : std::string("-");
  };
  // "sd 3sd 3 stats (x, na.rm = FALSE)" reads as label sd, sort text 3sd (group 3, then the
  // label), kind 3, description stats and the signature.
  return entry.label.str() + " " + completion_sort_text(entry) + " " +
         std::to_string(static_cast<std::uint32_t>(entry.kind)) + " " + or_dash(entry.description) +
         " " + or_dash(entry.signature);
}

std::vector<std::string> briefs(const CompletionAnswer &answer) {
  std::vector<std::string> out;
  // The items keep the answer's order, so comparing two of these lists checks the order too.
  for (const CompletionEntry &entry : answer.items) {
    out.push_back(brief(entry));
  }
  return out;
}

TEST(CompletionTest, ClosedContextsOfferTheirNamesOnly) {
  struct Case {
    const char *text;
    std::vector<std::string> items;
  };
  // Members of a package are in sort group 3, names after `$` and `@` in group 0. The latter come
  // from other accesses to the same object, each name once, and from the argument names of
  // data.frame, list and tibble calls; c() gives none. Objects match in spite of blanks: `a $ b`
  // finds what was written for `a$b`. Only the text before the cursor filters, so `'stats'::^d`
  // still offers median. The name being typed is itself an access and is offered as well, as "ke"
  // is.
  const Case cases[] = {
      {"stats::^",
       {"median 3median 3 stats (x, na.rm = FALSE, ...)", "sd 3sd 3 stats (x, na.rm = FALSE)"}},
      {"stats::me^", {"median 3median 3 stats (x, na.rm = FALSE, ...)"}},
      {"stats:::s^", {"sd 3sd 3 stats (x, na.rm = FALSE)"}},
      // A registered method is no export for `::`, but `:::` reaches it.
      {"stats::pr^", {}},
      {"stats:::pr^", {"print.htest 3print.htest 3 stats (x, ...)"}},
      {"'stats'::^d",
       {"median 3median 3 stats (x, na.rm = FALSE, ...)", "sd 3sd 3 stats (x, na.rm = FALSE)"}},
      {"toy::t^", {"thing 3thing 5 toy -"}},
      {"datasets::^", {"iris 3iris 12 datasets -"}},
      {"unknownpkg::^", {}},
      {"x$foo\nx$bar\nx$foo\nx$^", {"bar 0bar 5 - -", "foo 0foo 5 - -"}},
      {"x$'quoted'\nx $ ^", {"quoted 0quoted 5 - -"}},
      {"df <- data.frame(a = 1, b = 2)\ndf$^", {"a 0a 5 - -", "b 0b 5 - -"}},
      {"l <- list(key = 1, 2, kept = 3)\nl\\$ke^",
       {"ke 0ke 5 - -", "kept 0kept 5 - -", "key 0key 5 - -"}},
      {"t <- tibble(z = 1)\nt$^", {"z 0z 5 - -"}},
      {"s <- c(z = 1)\ns$^", {}},
      {"obj@slot\nobj@^", {"slot 0slot 5 - -"}},
      {"a$b$cd\na $ b\\$c^", {"c 0c 5 - -", "cd 0cd 5 - -"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<CompletionAnswer> answer = complete_at(c.text);
    ASSERT_TRUE(answer);
    // A closed list holds everything that fits the context, so it is marked as complete.
    EXPECT_FALSE(answer->is_incomplete);
    EXPECT_EQ(briefs(*answer), c.items);
  }
}

TEST(CompletionTest, ARegisteredMethodIsNotOnTheSearchPath) {
  // Attaching stats brings in its exports only. The method print.htest, which `stats:::` does
  // offer, must not turn up for a bare name.
  const std::optional<CompletionAnswer> answer = complete_at("library(stats)\nprint.h^");
  ASSERT_TRUE(answer);
  for (const CompletionEntry &entry : answer->items) {
    EXPECT_NE(entry.label.view(), "print.htest");
  }
}

TEST(CompletionTest, NoCompletionInStringsCommentsAndOnThePackage) {
  // A backquoted name over a line break too: no single-line range replaces it.
  for (const char *text : {"'ab^c'", "# me^an", "x # comment^", "st^ats::sd", "stats^::sd",
                           "`a\nb^c`", "`ab^\r\nc` <- 1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(complete_at(text));
  }
}

TEST(CompletionTest, GeneralContextMergesLocalsPackagesAndDefaults) {
  const std::optional<CompletionAnswer> answer =
      complete_at("library(toy)\nf <- function(mean_x) {\n  me^\n}\n");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_incomplete);
  ASSERT_FALSE(answer->items.empty());
  // Gives the first item with that label in its brief form, or nothing, so one comparison checks
  // both presence and content.
  const auto find = [&](std::string_view label) -> std::optional<std::string> {
    for (const CompletionEntry &entry : answer->items) {
      if (entry.label.view() == label) {
        return brief(entry);
      }
    }
    return std::nullopt;
  };
  // Three sources meet in one list: mean and median are default names (group 2), found without a
  // library call for stats, and mean_x is a local (group 0). The label sd does not start with "me"
  // and stays out.
  EXPECT_EQ(find("mean"), "mean 2mean 3 base (x, ...)");
  EXPECT_EQ(find("mean_x"), "mean_x 0mean_x 6 local -");
  EXPECT_EQ(find("median"), "median 2median 3 stats (x, na.rm = FALSE, ...)");
  EXPECT_FALSE(find("sd"));
  // With a prefix typed the items are in label order, not in sort text order: mean (2mean) comes
  // before mean_x (0mean_x). The strict comparison also rules out a label that appears twice.
  for (std::size_t i = 1; i < answer->items.size(); ++i) {
    EXPECT_LT(answer->items[i - 1].label.view(), answer->items[i].label.view());
  }
  // The first item here is a default name, whose data carries the name but no package.
  EXPECT_EQ(completion_data(answer->items.front()),
            (CompletionData{Tag::Bare, {}, answer->items.front().label.str()}));
}

TEST(CompletionTest, LowerGroupHidesTheSameName) {
  struct Case {
    const char *text;
    const char *label;
    std::string item;
    CompletionData data;
  };
  // The group that wins also decides the data kept with the item: a local keeps neither package
  // nor name, an export of an attached package keeps both, a default name only its own name. So
  // `c` changes from Bare to Local once the text assigns it. Attaching toy twice must not double
  // its exports.
  const Case cases[] = {
      {"c <- 1\nc^", "c", "c 0c 6 local -", {Tag::Local, {}, {}}},
      {"c^", "c", "c 2c 3 base (...)", {Tag::Bare, {}, "c"}},
      {"library(toy)\nempt^", "empty", "empty 1empty 3 toy ()", {Tag::Member, "toy", "empty"}},
      {"library(toy)\nusage^",
       "usage_only",
       "usage_only 1usage_only 3 toy (...)",
       {Tag::Member, "toy", "usage_only"}},
      {"iri^", "iris", "iris 2iris 3 datasets -", {Tag::Bare, {}, "iris"}},
      {"prin^", "print", "print 2print 3 base -", {Tag::Bare, {}, "print"}},
      {"library(toy)\nlibrary(toy)\nempt^",
       "empty",
       "empty 1empty 3 toy ()",
       {Tag::Member, "toy", "empty"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<CompletionAnswer> answer = complete_at(c.text);
    ASSERT_TRUE(answer);
    const auto entry =
        std::find_if(answer->items.begin(), answer->items.end(),
                     [&](const CompletionEntry &e) { return e.label.view() == c.label; });
    // The entry is dereferenced below, so a missing label has to end the test here.
    ASSERT_NE(entry, answer->items.end());
    EXPECT_EQ(brief(*entry), c.item);
    EXPECT_EQ(completion_data(*entry), c.data);
    // Finding the right item is not enough: the hidden one of the same name must be gone from the
    // list.
    EXPECT_EQ(std::count_if(answer->items.begin(), answer->items.end(),
                            [&](const CompletionEntry &e) { return e.label.view() == c.label; }),
              1);
  }
}

// Where the cursor stands decides whether there is an answer and which:
// none, a closed list, or the general one, with the names it must and
// must not hold.
TEST(CompletionTest, TheCursorsPlaceDecidesTheContext) {
  // None stands for no answer at all, Closed for an answer marked complete, and General for one
  // marked incomplete.
  enum class Answer { None, Closed, General };
  struct Case {
    const char *text;
    Answer answer;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Where ".Call" is present and "print" absent, nothing counts as typed: in `#' me^` the "me" is
  // no prefix. Blanks or a line break after `::` keep the package context. Right after a closing
  // quote the answer depends on what follows: general before ` + 1`, none at the end of the text.
  // A parameter is not offered outside its function, as the last case shows.
  const Case cases[] = {
      {"stats::  ^", Answer::Closed, {"median", "sd"}, {}},
      {"stats ::\n^", Answer::Closed, {"median", "sd"}, {}},
      // With nothing typed the list holds the best names only: ".Call"
      // sorts among the first default names, "print" after the cut.
      {"#' me^", Answer::General, {".Call"}, {"print"}},
      {"\"abc\"^ + 1", Answer::General, {".Call"}, {"print"}},
      {"\"abc\"^", Answer::None, {}, {}},
      {"^", Answer::General, {".Call"}, {"print"}},
      {"pri^", Answer::General, {"print"}, {".Call"}},
      // The cut inside the bytes of "é" takes the whole identifier.
      {"m\xc3^\xa9", Answer::General, {}, {"mean", "m"}},
      {"f <- function(mean_x) mean_x\nme^", Answer::General, {"mean"}, {"mean_x"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<CompletionAnswer> answer = complete_at(c.text);
    if (c.answer == Answer::None) {
      EXPECT_FALSE(answer);
      // Without an answer there is no list to look into.
      continue;
    }
    ASSERT_TRUE(answer);
    // The flag alone tells the two kinds of answer apart, so it is compared in both directions.
    EXPECT_EQ(answer->is_incomplete, c.answer == Answer::General);
    const auto holds = [&](const std::string &label) {
      return std::any_of(answer->items.begin(), answer->items.end(),
                         [&](const CompletionEntry &e) { return e.label.view() == label; });
    };
    for (const std::string &label : c.present) {
      EXPECT_TRUE(holds(label)) << label;
    }
    for (const std::string &label : c.absent) {
      EXPECT_FALSE(holds(label)) << label;
    }
  }
}

TEST(CompletionTest, ReplacesTheWholeIdentifier) {
  struct Case {
    const char *text;
    cst::TextSpan replace;
  };
  // Spans are start and end offsets, the end not included. In "is.na" the cursor after "is." still
  // replaces 0 to 5, so the "na" behind it does not remain. A member's span starts after the `::`:
  // "stats::med" gives 7 to 10. With nothing typed the span is empty and lies at the cursor.
  const Case cases[] = {
      {"is.^na", {0, 5}},       {"x <- is.n^", {5, 9}}, {"x <- ^", {5, 5}},
      {"stats::med^", {7, 10}}, {"stats::^", {7, 7}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<CompletionAnswer> answer = complete_at(c.text);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->replace.start, c.replace.start);
    EXPECT_EQ(answer->replace.end, c.replace.end);
  }
}

// With nothing typed the general list is cut to its best items, in the
// order of their sort texts: the locals, the attached packages' exports,
// then the default names, each by label, a name once; a typed prefix
// still finds the names past the cut.
TEST(CompletionTest, AnEmptyPrefixKeepsTheBestItemsInSortOrder) {
  const std::optional<CompletionAnswer> answer =
      complete_at("library(toy)\nzeta <- 1\nalpha <- 2\n^");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_incomplete);

  using Item = std::pair<std::uint8_t, std::string>;
  // The locals come by label, not in the order of their assignments: the text assigns zeta first.
  std::vector<Item> expected = {{0, "alpha"}, {0, "zeta"}};
  // A linear search over what is expected so far is enough, since the list is bounded by the
  // limit.
  const auto taken = [&](std::string_view label) {
    return std::any_of(expected.begin(), expected.end(),
                       [&](const Item &item) { return item.second == label; });
  };
  const std::optional<CompletionAnswer> exports = complete_at("toy::^");
  ASSERT_TRUE(exports);
  // The `toy::` list gives the names and their order. Its own items are in group 3, so the group
  // of an attached export, 1, is set here.
  for (const CompletionEntry &entry : exports->items) {
    expected.emplace_back(1, entry.label.str());
  }
  const auto index = orvex::testing::help_test_index();
  const CompletionSources sources(*index);
  for (const CompletionEntry &entry : sources.defaults()) {
    // The limit counts the locals and exports too, so the default names only get the places that
    // are left.
    if (expected.size() == kEmptyPrefixItemLimit) {
      break;
    }
    // A default name that already stands as a local or an export is passed over and takes no
    // place.
    if (!taken(entry.label.view())) {
      expected.emplace_back(2, entry.label.str());
    }
  }
  // If the defaults ran out before the limit, the comparison would not show that the list is cut
  // at all.
  ASSERT_EQ(expected.size(), kEmptyPrefixItemLimit) << "the defaults fill the list";
  std::vector<Item> items;
  for (const CompletionEntry &entry : answer->items) {
    items.emplace_back(entry.sort_group, entry.label.str());
  }
  EXPECT_EQ(items, expected);

  const auto holds = [](const CompletionAnswer &list, std::string_view label) {
    return std::any_of(list.items.begin(), list.items.end(),
                       [&](const CompletionEntry &e) { return e.label.view() == label; });
  };
  // print is a default name that sorts after the cut. It is missing from the list with no prefix,
  // and typing "pri" brings it back.
  EXPECT_FALSE(holds(*answer, "print"));
  const std::optional<CompletionAnswer> typed = complete_at("library(toy)\nzeta <- 1\npri^");
  ASSERT_TRUE(typed);
  EXPECT_TRUE(holds(*typed, "print"));
  EXPECT_TRUE(typed->is_incomplete);
}

TEST(CompletionTest, EmptyGeneralListStaysIncomplete) {
  // No name starts with "zzzqqq", and still there is an answer, only an empty one. A comment or a
  // string gives no answer at all.
  const std::optional<CompletionAnswer> answer = complete_at("zzzqqq^");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_incomplete);
  EXPECT_TRUE(answer->items.empty());
}

// The candidates of an index are prepared once and shared by its answers;
// another index object gets its own.
TEST(CompletionTest, PreparedNamesBelongToTheirIndex) {
  CompletionSourcesMemo memo;
  // Completes at the end of the text and returns a copy of the entry with that label, since the
  // answer itself ends with the call. Parse and model are new each time, so whatever two calls
  // share comes from the index or the memo.
  const auto complete_with = [&memo](const std::shared_ptr<const rindex::InstalledIndex> &index,
                                     std::string_view text, std::string_view label) {
    const cst::ParseResult parse = parser::core::parse(text, parser::core::ParseOptions{});
    const semantic::SemanticModel model = semantic::build_semantic_model(parse.root());
    const std::optional<CompletionAnswer> answer =
        complete(parse.root(), model, static_cast<std::uint32_t>(text.size()), *index,
                 *memo.sources_for(index));
    std::optional<CompletionEntry> found;
    for (const CompletionEntry &entry : answer->items) {
      if (entry.label.view() == label) {
        found = entry;
      }
    }
    return found;
  };
  const auto index = orvex::testing::help_test_index();
  // Two different texts and two contexts, bare name and package member, ask for the same function.
  const std::optional<CompletionEntry> first = complete_with(index, "med", "median");
  const std::optional<CompletionEntry> again = complete_with(index, "x <- 1\nmed", "median");
  const std::optional<CompletionEntry> member = complete_with(index, "stats::med", "median");
  // The signatures are dereferenced below, so both the entries and their signatures must be there
  // first.
  ASSERT_TRUE(first && again && member);
  ASSERT_TRUE(first->signature && again->signature && member->signature);
  // Equal text would prove nothing here: the storage has to be the same, which shows that the
  // signature was not built again for each answer or context.
  EXPECT_TRUE(first->signature->same_storage(*again->signature));
  EXPECT_TRUE(first->signature->same_storage(*member->signature));

  // A new index without stats: its default names have no signature.
  auto other = std::make_shared<rindex::InstalledIndex>();
  // The empty index still offers median with its package, as the default names do not depend on
  // what is installed. Only the signature is missing, and it must not come from the index used
  // before.
  const std::optional<CompletionEntry> bare = complete_with(other, "med", "median");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->signature, std::nullopt);
  EXPECT_EQ(bare->description, SharedText("stats"));
  // Going back to the first index must give its signature again and not the bare entry of the
  // other one. The text is compared here, not the storage.
  const std::optional<CompletionEntry> back = complete_with(index, "med", "median");
  ASSERT_TRUE(back && back->signature);
  EXPECT_EQ(back->signature->view(), "(x, na.rm = FALSE, ...)");
}

// Workers that complete at once on an index nobody has asked yet share
// one preparation and get the same answer.
TEST(CompletionTest, ConcurrentFirstRequestsAgree) {
  const std::string text = "library(toy)\nstats::me\nx <- e";
  const auto index = orvex::testing::help_test_index();
  CompletionSourcesMemo memo;
  // The first offset lies right after `stats::me`, the second at the end after `e`, so each worker
  // asks for a package member list and for a general one.
  const std::uint32_t offsets[] = {static_cast<std::uint32_t>(text.find("me") + 2),
                                   static_cast<std::uint32_t>(text.size())};
  // The vector has its full size before the first thread starts and does not grow afterwards. Each
  // worker appends to its own element only, so the results need no lock.
  std::vector<std::vector<std::string>> answers(8);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // The index `i` is captured by value, because the loop changes it while the workers run. The
    // rest is captured by reference and outlives them, as they are joined below.
    workers.emplace_back([&, i] {
      // Each worker parses for itself, so only the text, the index and the memo are shared between
      // them.
      const cst::ParseResult parse = parser::core::parse(text, parser::core::ParseOptions{});
      const semantic::SemanticModel model = semantic::build_semantic_model(parse.root());
      for (const std::uint32_t offset : offsets) {
        const std::optional<CompletionAnswer> answer =
            complete(parse.root(), model, offset, *index, *memo.sources_for(index));
        for (const std::string &item : briefs(*answer)) {
          answers[i].push_back(item);
        }
      }
    });
  }
  // All workers must be done before the answers are read.
  for (std::thread &worker : workers) {
    worker.join();
  }
  // Eight empty lists would agree as well, so the first must hold something.
  ASSERT_FALSE(answers[0].empty());
  for (const std::vector<std::string> &answer : answers) {
    EXPECT_EQ(answer, answers[0]);
  }
}

std::vector<std::string> labels_of(const DescriptionCompletion &list) {
  std::vector<std::string> out;
  // The labels keep the order of the list, which the sort check relies on.
  for (const DescriptionCompletionItem &item : list.items) {
    out.push_back(item.label);
  }
  return out;
}

// The pointer leads into the list's own items and is good only as long as the list lives; null
// means the label is not offered.
const DescriptionCompletionItem *item_named(const DescriptionCompletion &list,
                                            std::string_view label) {
  for (const DescriptionCompletionItem &item : list.items) {
    if (item.label == label) {
      return &item;
    }
  }
  return nullptr;
}

TEST(DescriptionCompletion, RanksSourcesAndLeavesOutDeclaredPackages) {
  const auto index = orvex::testing::description_test_index();
  // The remote list has one name that extends an installed one, dplyrx, and one that is installed
  // itself, rlang.
  const rindex::RemoteExports remote(rindex::RemoteExports::Lists{{"dplyrx", {}}, {"rlang", {}}});
  const Annotations at("Imports: ^\nSuggests: cli\n");
  const std::optional<DescriptionCompletion> list =
      description_completion(at.code(), at.point(), *index, &remote);
  ASSERT_TRUE(list.has_value());
  EXPECT_FALSE(list->is_incomplete);
  const std::vector<std::string> labels = labels_of(*list);
  // The items are ordered by label, not by sort text, so dplyrx (3dplyrx) stands among the
  // installed names. The order also puts equal labels side by side, which lets the next check find
  // every duplicate.
  EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
  EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end());
  // R is left out because this is not a Depends field, cli because Suggests already declares it.
  EXPECT_EQ(item_named(*list, "R"), nullptr);
  EXPECT_EQ(item_named(*list, "cli"), nullptr);

  const DescriptionCompletionItem *dplyr = item_named(*list, "dplyr");
  ASSERT_NE(dplyr, nullptr);
  // The digit ranks the source: 0 for installed, 1 for base R, 3 for remote.
  EXPECT_EQ(dplyr->sort_text, "0dplyr");
  EXPECT_EQ(dplyr->kind, CompletionKind::Module);
  EXPECT_EQ(dplyr->detail, " 1.1.4");
  EXPECT_EQ(dplyr->description, "A Grammar of Data Manipulation");
  // rlang is installed and remote: the installed one wins, without a title
  // since its index was never loaded.
  const DescriptionCompletionItem *rlang = item_named(*list, "rlang");
  ASSERT_NE(rlang, nullptr);
  EXPECT_EQ(rlang->sort_text, "0rlang");
  EXPECT_EQ(rlang->detail, " 1.1.0");
  EXPECT_EQ(rlang->description, "installed");
  // stats belongs to base R too, but it is installed in this index, and the better rank wins.
  // tools shows the rank of a base package that the index does not have.
  const DescriptionCompletionItem *stats = item_named(*list, "stats");
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->sort_text, "0stats");
  const DescriptionCompletionItem *tools = item_named(*list, "tools");
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->sort_text, "1tools");
  EXPECT_EQ(tools->detail, std::nullopt);
  EXPECT_EQ(tools->description, "base R");
  const DescriptionCompletionItem *remote_only = item_named(*list, "dplyrx");
  ASSERT_NE(remote_only, nullptr);
  EXPECT_EQ(remote_only->sort_text, "3dplyrx");
  EXPECT_EQ(remote_only->detail, std::nullopt);
  EXPECT_EQ(remote_only->description, "remote");
}

TEST(DescriptionCompletion, EditsTheWholeNameAndOffersROnlyInDepends) {
  const auto index = orvex::testing::description_test_index();
  {
    const Annotations at("Imports: dpl^yr\n");
    const std::optional<DescriptionCompletion> list =
        description_completion(at.code(), at.point(), *index, nullptr);
    ASSERT_TRUE(list.has_value());
    // The cursor stands after "dpl", yet the span covers all of "dplyr", 9 to 14, so the rest of
    // the name is replaced too.
    EXPECT_EQ(list->replace, (cst::TextSpan{9, 14}));
    const DescriptionCompletionItem *dplyr = item_named(*list, "dplyr");
    ASSERT_NE(dplyr, nullptr);
    EXPECT_EQ(dplyr->data, (CompletionData{CompletionData::Tag::Package, "", "dplyr"}));
  }
  {
    const Annotations at("Depends: ^\n");
    const std::optional<DescriptionCompletion> list =
        description_completion(at.code(), at.point(), *index, nullptr);
    ASSERT_TRUE(list.has_value());
    // R is ranked as installed but has no version to show.
    const DescriptionCompletionItem *r = item_named(*list, "R");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sort_text, "0R");
    EXPECT_EQ(r->detail, std::nullopt);
    EXPECT_EQ(r->description, "installed");
  }
  {
    // Inside a version constraint no package name can stand, so there is no list, not even an
    // empty one.
    const Annotations at("Imports: rlang (>= ^1.0)\n");
    EXPECT_FALSE(description_completion(at.code(), at.point(), *index, nullptr).has_value());
  }
}

} // namespace
} // namespace orvex::ide
