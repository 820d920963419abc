// Renames of the symbol under an offset, applied to the texts of small
// packages: which names a rename accepts, which files it edits, where it
// refuses, and, over every binding of the fixture packages, that the
// renamed code still parses and reads the same definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "orvex-parser/parser/core.hpp"
#include "src/ide/lint_file.hpp"
#include "src/ide/rename.hpp"
#include "src/rindex/provider.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/queries.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {
namespace {

using testing::Cursor;
using testing::span_of;
using testing::Workspace;

TEST(RenameName, TheNewNameMustBeOneRSymbol) {
  for (const char *refused : {"", "1x", "_x", ".1", "if", "NA_real_", "...", "..2", "..10", "x-y",
                              "a b", "function", "NA_character_", "x\xff"}) {
    EXPECT_FALSE(is_valid_new_name(refused)) << refused;
  }
  for (const char *accepted :
       {".", ".x", "x.1", "If", "\xC3\xA9", "x_1.y", "T", "na", "._", "..", "..x", "x\xC2\xB2"}) {
    EXPECT_TRUE(is_valid_new_name(accepted)) << accepted;
  }
}

// The package's files after a rename's edits.
using Texts = std::map<std::string, std::string>;

struct Applied {
  Texts texts;
  /// Every edited span, in the edited file, as (file, start) before the
  /// edit, for following offsets through it.
  std::map<std::string, std::vector<TextSpan>> spans;
};

std::string relative_of(const Workspace &w, const Texts &texts, SourceFile file) {
  for (const auto &[relative, text] : texts) {
    if (w[relative] == file) {
      return relative;
    }
  }
  return "";
}

// Applies `edits` (the document being `own`) to `texts`.
Applied apply(const Workspace &w, Texts texts, const std::string &own, const RenameEdits &edits,
              std::string_view new_name) {
  Applied out;
  for (const RenameEdit &edit : edits.edits) {
    const std::string relative = edit.file ? relative_of(w, texts, *edit.file) : own;
    out.spans[relative].push_back(edit.span);
  }
  for (auto &[relative, spans] : out.spans) {
    std::sort(spans.begin(), spans.end(), [](TextSpan a, TextSpan b) { return a.start > b.start; });
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    std::string &text = texts[relative];
    for (const TextSpan span : spans) {
      text.replace(span.start, span.length(), new_name);
    }
  }
  out.texts = std::move(texts);
  return out;
}

// `offset` of the old text of `relative` in the new one.
std::uint32_t moved(const Applied &applied, const std::string &relative, std::uint32_t offset,
                    std::size_t new_length) {
  std::int64_t shift = 0;
  if (const auto found = applied.spans.find(relative); found != applied.spans.end()) {
    for (const TextSpan span : found->second) {
      if (span.end <= offset) {
        shift += static_cast<std::int64_t>(new_length) - span.length();
      }
    }
  }
  return static_cast<std::uint32_t>(offset + shift);
}

struct Package {
  Workspace w;
  Texts texts;
  explicit Package(const Texts &files, const std::string &namespace_text = "") {
    w.package("");
    if (!namespace_text.empty()) {
      w.write("NAMESPACE", namespace_text);
    }
    for (const auto &[relative, text] : files) {
      w.file(relative, text);
    }
    w.commit();
    texts = files;
  }
  RenameAnswer rename(const std::string &relative, Cursor cursor, std::string_view new_name) {
    const std::string &text = texts.at(relative);
    return document_rename(w.db, OpenText{w.path(relative), SharedText(text)}, cursor.offset(text),
                           new_name);
  }
};

const Texts kHelperPackage{
    {"R/a.R",
     "#' Doubles\n#' @param v,w numbers\nhelper <- function(v, w = 1) {\n  v * 2 + w\n}\n"},
    {"R/b.R", "run <- function(x) {\n  helper(x) + stats::sd(x)\n}\n"},
};

TEST(Rename, ATopLevelFunctionIsRenamedInEveryFileAndAParameterOnlyInItsFunction) {
  Package p(kHelperPackage);
  const struct {
    const char *what;
    std::string file;
    Cursor cursor;
    Texts expected;
  } cases[] = {
      {"the function from its call in another file",
       "R/b.R",
       {"helper"},
       {{"R/a.R",
         "#' Doubles\n#' @param v,w numbers\ntwice <- function(v, w = 1) {\n  v * 2 + w\n}\n"},
        {"R/b.R", "run <- function(x) {\n  twice(x) + stats::sd(x)\n}\n"}}},
      {"the function from its definition",
       "R/a.R",
       {"helper", 0, testing::At::End},
       {{"R/a.R",
         "#' Doubles\n#' @param v,w numbers\ntwice <- function(v, w = 1) {\n  v * 2 + w\n}\n"},
        {"R/b.R", "run <- function(x) {\n  twice(x) + stats::sd(x)\n}\n"}}},
      {"a parameter with its roxygen tag",
       "R/a.R",
       {"v", 2},
       {{"R/a.R",
         "#' Doubles\n#' @param twice,w numbers\nhelper <- function(twice, w = 1) {\n  twice * 2 + "
         "w\n}\n"},
        {"R/b.R", kHelperPackage.at("R/b.R")}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const RenameAnswer answer = p.rename(c.file, c.cursor, "twice");
    ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
    EXPECT_EQ(apply(p.w, p.texts, c.file, std::get<RenameEdits>(answer), "twice").texts,
              c.expected);
  }
}

TEST(Rename, NothingIsRenamedWhereNoSingleDefinitionStands) {
  Package p({{"R/a.R", "dup <- 1\n"},
             {"R/b.R", "dup <- 2\n"},
             {"R/c.R", "use <- function(...) {\n  dup + stats::sd(..1) + mean(...)\n}\n"}});
  const struct {
    const char *what;
    Cursor cursor;
    const char *new_name;
  } cases[] = {
      {"a name two files define", {"dup"}, "other"},
      {"a package-qualified name", {"sd"}, "other"},
      {"a package function", {"mean"}, "other"},
      {"the dots", {"...", 1}, "other"},
      {"a dots element", {"..1"}, "other"},
      {"blank space", {"\n"}, "other"},
      {"a valid symbol onto the dots", {"use"}, "..."},
      {"an invalid new name", {"use"}, "1x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(p.rename("R/c.R", c.cursor, c.new_name)));
  }
}

TEST(Rename, ATopLevelNameIsNotRenamedOntoAnotherFilesDefinition) {
  // b.R reads `helper`; c.R defines `other` and reads neither name, so no
  // single file shows the clash.
  Package p({{"R/a.R", "helper <- function(v) v * 2\n"},
             {"R/b.R", "run <- function(x) helper(x)\n"},
             {"R/c.R", "other <- function() 1\n"}});
  for (const char *from : {"R/a.R", "R/b.R"}) {
    SCOPED_TRACE(from);
    const RenameAnswer answer = p.rename(from, {"helper"}, "other");
    ASSERT_TRUE(std::holds_alternative<RenameRefusal>(answer));
    const RenameRefusal &refusal = std::get<RenameRefusal>(answer);
    ASSERT_TRUE(refusal.file);
    EXPECT_EQ(*p.w.db.source_path(*refusal.file), p.w.path("R/c.R"));
    EXPECT_EQ(refusal.reason, "`other` is already defined at top level here");
  }
  EXPECT_TRUE(std::holds_alternative<RenameEdits>(p.rename("R/a.R", {"helper"}, "twice")));
}

TEST(Rename, NamesReadInsideStringsAreEditedAtTheirPlace) {
  const std::string text = "f <- function() {\n  x <- 1\n  glue(\"x is {x}, {y$x}\")\n"
                           "  get(\"x\")\n  exists('x')\n}\n";
  Package p({{"R/a.R", text}});
  const RenameAnswer answer = p.rename("R/a.R", {"x", 0}, "n");
  ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
  EXPECT_EQ(apply(p.w, p.texts, "R/a.R", std::get<RenameEdits>(answer), "n").texts.at("R/a.R"),
            "f <- function() {\n  n <- 1\n  glue(\"x is {n}, {y$x}\")\n  get(\"n\")\n"
            "  exists('n')\n}\n");
}

TEST(Rename, ReadsThatWouldChangeMeaningOrCannotBeEditedAreRefused) {
  const struct {
    const char *what;
    std::string text;
    Cursor cursor;
    const char *new_name;
    const char *refused_at; // the text the refusal points at
  } cases[] = {
      {"a read would see an inner binding of the new name",
       "f <- function(a) {\n  g <- function() {\n    b <- 1\n    a + b\n  }\n}\n",
       {"a"},
       "b",
       "b"},
      {"a free read of the new name would see the renamed binding",
       "y <- 1\nf <- function(x) {\n  x + y\n}\n",
       {"x"},
       "y",
       "y"},
      {"the scope binds the new name already",
       "f <- function() {\n  a <- 1\n  b <- 2\n  a\n}\n",
       {"a"},
       "b",
       "b"},
      {"a template whose name cannot be placed",
       "f <- function() {\n  x <- 1\n  glue(\"{x}\\n\")\n}\n",
       {"x"},
       "n",
       "\"{x}\\n\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Package p({{"R/a.R", c.text}});
    const RenameAnswer answer = p.rename("R/a.R", c.cursor, c.new_name);
    ASSERT_TRUE(std::holds_alternative<RenameRefusal>(answer));
    const RenameRefusal &refusal = std::get<RenameRefusal>(answer);
    EXPECT_FALSE(refusal.file);
    EXPECT_EQ(c.text.substr(refusal.span.start, refusal.span.length()), c.refused_at)
        << refusal.reason;
    EXPECT_FALSE(refusal.reason.empty());
  }
}

TEST(Rename, AHandWrittenNamespaceExportFollowsTheFunction) {
  for (const bool generated : {false, true}) {
    SCOPED_TRACE(generated ? "generated" : "hand-written");
    const std::string namespace_text =
        std::string(generated ? "# Generated by roxygen2: do not edit by hand\n\n" : "") +
        "export(helper)\nexport(\"run\", other)\n";
    Package p(kHelperPackage, namespace_text);
    const RenameAnswer answer = p.rename("R/b.R", {"helper"}, "twice");
    ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
    const RenameEdits &edits = std::get<RenameEdits>(answer);
    if (generated) {
      EXPECT_TRUE(edits.other_files.empty());
      continue;
    }
    ASSERT_EQ(edits.other_files.size(), 1U);
    EXPECT_EQ(edits.other_files[0].path, p.w.path("NAMESPACE"));
    EXPECT_EQ(edits.other_files[0].spans,
              (std::vector<TextSpan>{span_of(namespace_text, "helper")}));
  }
  Package p(kHelperPackage, "export(helper)\nexport(\"run\", other)\n");
  const RenameAnswer answer = p.rename("R/b.R", {"run"}, "go");
  ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
  ASSERT_EQ(std::get<RenameEdits>(answer).other_files.size(), 1U);
  EXPECT_EQ(std::get<RenameEdits>(answer).other_files[0].spans,
            (std::vector<TextSpan>{span_of("export(helper)\nexport(\"run\", other)\n", "run")}));
}

TEST(Rename, AnUntitledBufferIsRenamedInItsText) {
  const std::string text = "print(x)\nx <- 1\nf <- function() {\n  x <- x + 1\n}\n";
  testing::LooseText loose(text);
  const RenameAnswer answer = document_rename(loose.db, loose.document, 6, "y");
  ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
  std::vector<TextSpan> spans;
  for (const RenameEdit &edit : std::get<RenameEdits>(answer).edits) {
    EXPECT_FALSE(edit.file);
    spans.push_back(edit.span);
  }
  std::sort(spans.begin(), spans.end(), [](TextSpan a, TextSpan b) { return a.start < b.start; });
  spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
  // The read under the cursor, the binding, and the right-hand read inside
  // the function, which still reads the top-level `x`.
  EXPECT_EQ(spans, (std::vector<TextSpan>{span_of(text, "x", 0), span_of(text, "x", 1),
                                          span_of(text, "x", 3)}));
}

// The fixture packages of the property below.
const std::vector<Texts> kFixturePackages{
    kHelperPackage,
    {
        {"R/model.R", "fit_model <- function(data, weights = NULL, ...) {\n"
                      "  n <- nrow(data)\n"
                      "  if (is.null(weights)) weights <- rep(1, n)\n"
                      "  total <- 0\n"
                      "  for (i in seq_len(n)) {\n"
                      "    total <- total + weights[i]\n"
                      "  }\n"
                      "  scale_by(total, n, ...)\n"
                      "}\n"},
        {"R/util.R", "scale_by <- function(value, by, ...) {\n"
                     "  helper <- function(v) v / by\n"
                     "  helper(value)\n"
                     "}\n"
                     "default_size <- 10\n"},
        {"R/use.R", "summarise_all <- function(items) {\n"
                    "  out <- lapply(items, function(item) fit_model(item))\n"
                    "  size <- default_size\n"
                    "  out[seq_len(size)]\n"
                    "}\n"},
    },
};

// The `undefined-symbol` findings of each file of a package with `texts`.
std::map<std::string, std::size_t> undefined_symbols(const Texts &texts) {
  Package p(texts);
  p.w.db.set_library_data(std::make_shared<const rindex::InstalledIndex>());
  config::LintConfig lint;
  lint.select = std::vector<std::string>{"undefined-symbol"};
  const linter::RuleSet rules = linter::RuleSet::from_config(lint);
  const rindex::InstalledPackageProvider provider(std::make_shared<const rindex::InstalledIndex>(),
                                                  nullptr);
  std::map<std::string, std::size_t> found;
  for (const auto &[relative, text] : texts) {
    found[relative] = lint_file(p.w.db, p.w[relative], p.w.path(relative), rules, provider).count;
  }
  return found;
}

// Every binding of every fixture file, renamed from its definition site:
// the renamed texts parse, each read the rename edited still reaches the
// (renamed) binding it reached, no file reads a new free name, and the
// lint finds no new undefined symbol.
TEST(RenameProperty, EveryBindingOfTheFixturePackagesRenamesCleanly) {
  constexpr std::string_view kNewName = "renamed_zz";
  // The lint sees an undefined name where one is.
  ASSERT_EQ(undefined_symbols({{"R/a.R", "f <- function() not_defined_zz()\n"}}).at("R/a.R"), 1U);
  for (const Texts &files : kFixturePackages) {
    Package p(files);
    const std::map<std::string, std::size_t> undefined_before = undefined_symbols(files);
    for (const auto &[relative, text] : files) {
      const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
      const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
      for (const semantic::Binding &binding : model.bindings()) {
        const std::string name(model.name(binding.name));
        if (is_dots_name(name)) {
          continue;
        }
        SCOPED_TRACE(relative + ": " + name + " at " + std::to_string(binding.range.start));
        const RenameAnswer answer = document_rename(
            p.w.db, OpenText{p.w.path(relative), SharedText(text)}, binding.range.start, kNewName);
        ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
        const Applied applied =
            apply(p.w, p.texts, relative, std::get<RenameEdits>(answer), kNewName);
        EXPECT_EQ(undefined_symbols(applied.texts), undefined_before);
        for (const auto &[file, edited] : applied.texts) {
          SCOPED_TRACE(file);
          const cst::ParseResult before =
              parser::core::parse(p.texts.at(file), parser::core::ParseOptions{});
          const cst::ParseResult after = parser::core::parse(edited, parser::core::ParseOptions{});
          ASSERT_TRUE(after.ok()) << edited;
          const semantic::SemanticModel old_model = semantic::build_semantic_model(before.root());
          const semantic::SemanticModel new_model = semantic::build_semantic_model(after.root());
          // No new free name: the free reads are those of before, the old
          // name read as the new one where the rename edited it.
          std::multiset<std::string> old_free;
          for (const std::string_view free : semantic::free_read_names(old_model)) {
            old_free.insert(std::string(free));
          }
          std::multiset<std::string> new_free;
          for (const std::string_view free : semantic::free_read_names(new_model)) {
            new_free.insert(free == kNewName ? name : std::string(free));
          }
          EXPECT_EQ(new_free, old_free) << edited;
          // Each edited read resolves to the binding at the moved place of
          // the one it resolved to before.
          for (const TextSpan span :
               applied.spans.count(file) != 0 ? applied.spans.at(file) : std::vector<TextSpan>{}) {
            const auto old_read =
                semantic::resolve_identifier_at(before.root(), old_model, span.start);
            if (!old_read) {
              continue; // a string or a roxygen tag
            }
            const auto new_read = semantic::resolve_identifier_at(
                after.root(), new_model, moved(applied, file, span.start, kNewName.size()));
            ASSERT_TRUE(new_read) << edited;
            EXPECT_EQ(new_model.bindings()[new_read->binding].range.start,
                      moved(applied, file, old_model.bindings()[old_read->binding].range.start,
                            kNewName.size()))
                << edited;
          }
        }
      }
    }
  }
}

} // namespace
} // namespace orvex::ide
