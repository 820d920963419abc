// The loader: the normal form of paths, the packages it loads for a
// workspace (and loads again), the roxygen-markdown flag from disk, and the
// DESCRIPTION it registers for a text linted without a project.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/file_system.hpp"
#include "src/ide/loader.hpp"
#include "src/incremental/file_queries.hpp"
#include "tests/project/project_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::ide {
namespace {

namespace fs = std::filesystem;
using incremental::DescriptionFile;
using incremental::IncrementalDatabase;
using incremental::Revision;
using incremental::SourceFile;
using project::testing::kFixtures;
using TempDir = orvex::testing::PathTempDir;

TEST(LoaderTest, NormalizingFoldsWhatDoesNotExistAndKeepsTheKeyStableWhenItComesIntoExistence) {
  // The empty path stays empty and does not turn into the current directory, as making it absolute
  // would do.
  EXPECT_EQ(normalize_path(Path("")), Path(""));
  // Nothing below this root is expected to exist, so "." and ".." can only be folded from the
  // text. At the root itself ".." has nowhere to go and is dropped.
  EXPECT_EQ(normalize_path(Path("/nonexistent-orvex/a/./b/../c")), Path("/nonexistent-orvex/a/c"));
  EXPECT_EQ(normalize_path(Path("/nonexistent-orvex/../x")), Path("/x"));
  EXPECT_EQ(normalize_path(Path("/..")), Path("/"));
  // A relative path is made absolute first.
  EXPECT_EQ(normalize_path(Path("nonexistent-orvex/y")),
            canonical_path(current_directory())->join(Path("nonexistent-orvex/y")));

  TempDir dir;
  // The temporary directory may itself be reached through a link, so the expected paths are built
  // from its resolved form.
  const Path real = *canonical_path(dir.path());
  // `sub` does not exist yet, so the system could not resolve this path. The folded form must
  // still be what the system would give later.
  const Path missing = dir.path().join(Path("sub/../file.R"));
  const Path before = normalize_path(missing);
  EXPECT_EQ(before, real.join(Path("file.R")));
  dir.write("file.R", "x <- 1\n");
  dir.make_directory("sub");
  // Both the directory and the file exist by now. The databases in these tests take
  // `normalize_path` as their path function, so an answer that changed here would give one file
  // two keys.
  EXPECT_EQ(normalize_path(missing), before);

  // Links in the part that exists are resolved.
  fs::create_directory_symlink(fs::path(dir.path().str()) / "sub",
                               fs::path(dir.path().str()) / "link");
  // `link` exists and resolves to `sub`, while new.R does not exist and is appended as it stands.
  EXPECT_EQ(normalize_path(dir.path().join(Path("link/new.R"))), real.join(Path("sub/new.R")));
}

// The normalizer's shortcut (the directory's form and the name) must give
// `normalize_path`'s answer whatever the path: asked twice (the second time
// from its directory's entry), and through links, ".." and relative forms.
TEST(LoaderTest, TheNormalizerGivesEveryPathItsNormalForm) {
  TempDir dir;
  const fs::path root(dir.path().str());
  dir.write("pkg/R/a.R", "a <- 1\n");
  dir.write("pkg/R/b.R", "b <- 1\n");
  dir.write("other/c.R", "c <- 1\n");
  // Two kinds of link are needed: this one makes a directory reachable under a second name, and
  // the next makes a file in `pkg/R` lead to another directory. For the second, joining the
  // directory's form with the file's name would give the wrong path.
  fs::create_directory_symlink(root / "pkg" / "R", root / "linked");
  fs::create_symlink(root / "other" / "c.R", root / "pkg" / "R" / "c.R");
  const fs::path relative = fs::relative(root, fs::current_path());
  // On disk `linked/..` is `pkg`, the parent of the link's target, whereas folding the text would
  // give the temporary root. The list also holds paths whose last part is a directory, a dot or
  // missing, and the root, which has no name to split off.
  const std::vector<Path> paths = {
      dir.path().join(Path("pkg/R/a.R")),
      dir.path().join(Path("pkg/R/b.R")),
      dir.path().join(Path("linked/a.R")),
      // A file that is a link resolves to its target.
      dir.path().join(Path("pkg/R/c.R")),
      dir.path().join(Path("linked/c.R")),
      dir.path().join(Path("pkg/R/../R/a.R")),
      dir.path().join(Path("linked/../other/c.R")),
      Path((relative / "pkg" / "R" / "a.R").string()),
      Path((relative / "linked" / "b.R").string()),
      dir.path().join(Path("pkg/R")),
      dir.path().join(Path("pkg/R/.")),
      dir.path().join(Path("pkg/R/missing.R")),
      dir.path().join(Path("missing/x.R")),
      Path("/"),
  };
  // Declared outside the loops, so that what it learned in round 0 is still there in round 1. A
  // normalizer made for each path would never be asked twice.
  PathNormalizer normalizer;
  for (int round = 0; round < 2; ++round) {
    for (const Path &path : paths) {
      EXPECT_EQ(normalizer.normalize(path), normalize_path(path))
          << path.str() << ", round " << round;
    }
  }
}

TEST(LoaderTest, TheWorkspaceLoadsItsPackagesAndALaterLoadSeesAnEditedDescription) {
  TempDir dir;
  // Collate names gen.R, which is not on disk, and leaves out b.R, which is. The two sources of
  // file names thus differ in both directions.
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 1.0\nCollate: a.R gen.R\n");
  const Path file = dir.write("pkg/R/a.R", "f <- 1\n");
  dir.write("pkg/R/b.R", "g <- 1\n");
  dir.write("pkg/NAMESPACE", "export(f)\n");
  IncrementalDatabase db(&normalize_path);
  Loader loader(db);
  const SourceFile a = loader.load_text(file, std::string("f <- 1\n"));
  // Only a.R is passed in as loaded; the package's DESCRIPTION, NAMESPACE and other file names
  // have to come from the disk under the given root.
  loader.set_workspace({a}, {dir.path()});
  ASSERT_EQ(db.descriptions_files()->size(), 1U);
  const DescriptionFile description = db.descriptions_files()->front();
  const Path root = *canonical_path(dir.path().join(Path("pkg")));
  EXPECT_EQ(db.description_root(description), root);
  EXPECT_EQ(db.description_text(description).view(),
            "Package: pkg\nVersion: 1.0\nCollate: a.R gen.R\n");
  ASSERT_EQ(db.package_graph_packages()->size(), 1U);
  const project::PackageRecord &record = db.package_graph_packages()->front();
  EXPECT_EQ(record.root, root);
  EXPECT_EQ(*record.namespace_text, "export(f)\n");
  // The names are the union of Collate and the R directory: gen.R comes from the first alone and
  // b.R from the second alone.
  EXPECT_EQ(record.r_files, (project::SortedNames{"a.R", "b.R", "gen.R"}));
  EXPECT_EQ(db.package_roots(), std::vector<Path>{root});

  // The revision is kept to show that an identical load writes nothing to the database. If it
  // moved, results that depend on these inputs could be taken as outdated for no reason.
  const Revision loaded = db.revision();
  loader.set_workspace({a}, {dir.path()});
  EXPECT_EQ(db.revision(), loaded) << "nothing changed on disk";
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 2.0\n");
  loader.set_workspace({a}, {dir.path()});
  // The handle taken before the edit gives the new text, so the loader updates the existing input
  // and does not register a second one. Without a Collate field only the files on disk remain, and
  // gen.R is gone.
  EXPECT_EQ(db.description_text(description).view(), "Package: pkg\nVersion: 2.0\n");
  EXPECT_EQ(db.package_graph_packages()->front().r_files, (project::SortedNames{"a.R", "b.R"}));
}

// A package's siblings are its regular files only, as discovery's walk
// takes them: a link in R/ is never read, wherever it points, and neither
// is a link beside a loose file.
// The paths as texts, which a failure prints readably.
std::vector<std::string> texts(const std::vector<Path> &paths) {
  std::vector<std::string> out;
  for (const Path &path : paths) {
    out.push_back(path.str());
  }
  return out;
}

TEST(LoaderTest, SiblingsAndLooseNeighboursAreNeverLinks) {
  TempDir dir;
  TempDir outside;
  const Path secret = outside.write("secret.R", "outside_fn <- 1\n");
  // Collate names link.R too, so the test shows that being listed there does not make a link a
  // sibling.
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 1.0\nCollate: a.R link.R b.R\n");
  const Path a = dir.write("pkg/R/a.R", "f <- 1\n");
  const Path b = dir.write("pkg/R/b.R", "g <- 1\n");
  const Path shared = dir.write("pkg/inst/shared.R", "h <- 1\n");
  fs::create_symlink(secret.fs(), dir.path().join(Path("pkg/R/link.R")).fs());
  // This link stays inside the package, unlike the one before it, and is left out all the same:
  // the kind of entry decides, not its target.
  fs::create_symlink(shared.fs(), dir.path().join(Path("pkg/R/inside.R")).fs());
  const Path files[] = {a};
  // The file that was asked about is not its own sibling, so of a.R, b.R and the two links only
  // b.R is left.
  EXPECT_EQ(texts(package_sibling_files(files)), texts({b}));

  const Path pkg_root[] = {dir.path().join(Path("pkg"))};
  // shared.R appears once, under its real path in `inst`, and not a second time through inside.R.
  EXPECT_EQ(texts(discover_workspace_files(pkg_root, {})), texts({a, b, shared}));

  const Path loose = dir.write("loose/c.R", "k <- 1\n");
  const Path neighbour = dir.write("loose/d.R", "m <- 1\n");
  fs::create_symlink(secret.fs(), dir.path().join(Path("loose/link.R")).fs());
  IncrementalDatabase db(&normalize_path);
  Loader loader(db);
  const SourceFile opened = loader.load_text(loose, std::string("k <- 1\n"));
  // There is no DESCRIPTION above `loose`, so the members are the opened file and the regular R
  // files beside it. link.R must not bring in the file outside.
  loader.build_workspace_input(loose, opened, {});
  std::vector<Path> members;
  for (const SourceFile member : *db.workspace_members()) {
    members.push_back(*db.source_path(member));
  }
  EXPECT_EQ(texts(members), texts({loose, neighbour}));
}

TEST(LoaderTest, RoxygenMarkdownFollowsThePackageOnDisk) {
  TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nRoxygen: list(markdown = TRUE)\n");
  const Path file = dir.write("pkg/R/a.R", "");
  dir.write("loose/b.R", "");
  IncrementalDatabase db(&normalize_path);
  Loader loader(db);
  // The text passed in is empty, so the flag can only come from the DESCRIPTION above the path.
  const SourceFile a = loader.load_text(file, std::string());
  EXPECT_TRUE(db.source_roxygen_markdown(a));
  EXPECT_FALSE(db.source_roxygen_markdown(
      loader.load_text(dir.path().join(Path("loose/b.R")), std::string())));
  // Another loader asks the disk again.
  dir.write("pkg/DESCRIPTION", "Package: pkg\n");
  Loader again(db);
  // The database is the same, so the path gives the same `SourceFile`. That is why the flag can be
  // read through `a` afterwards, and why it must have been rewritten on that input.
  EXPECT_EQ(again.load_text(file, std::string()), a);
  EXPECT_FALSE(db.source_roxygen_markdown(a));
}

TEST(LoaderTest, TheEnclosingDescriptionGivesTheNameAndVersionFloors) {
  const fs::path a = kFixtures / "pg_graph_a";
  IncrementalDatabase db(&normalize_path);
  Loader loader(db);
  // The DESCRIPTION is searched for upwards from the path: one directory up from R, two from
  // inst/scripts. The path itself is only a starting point.
  for (const fs::path &file :
       {a / "R" / "a.R", a / "inst" / "scripts" / "run.R", a / "R" / "not_yet_written.R"}) {
    const std::optional<DescriptionFile> description =
        loader.load_enclosing_description(Path(file));
    ASSERT_TRUE(description) << file;
    const project::description::DescriptionFacts &facts =
        incremental::description_facts(db, *description);
    // The name comes from the Package field and not from the folder, which is called pg_graph_a.
    EXPECT_EQ(facts.package, "pggrapha") << file;
    EXPECT_EQ(facts.minimum_r_version, (VersionNumber{{4, 1, 0}})) << file;
    EXPECT_EQ(facts.roxygen_version, (VersionNumber{{7, 3, 1}})) << file;
  }
  // A DESCRIPTION without the fields.
  const std::optional<DescriptionFile> b =
      loader.load_enclosing_description(Path(kFixtures / "pg_graph_b" / "R" / "b.R"));
  ASSERT_TRUE(b);
  EXPECT_EQ(incremental::description_facts(db, *b).package, "pggraphb");
  // An absent field gives no value at all, which keeps "no floor stated" apart from a floor of
  // some version.
  EXPECT_EQ(incremental::description_facts(db, *b).minimum_r_version, std::nullopt);
  EXPECT_EQ(incremental::description_facts(db, *b).roxygen_version, std::nullopt);
  // Outside every package.
  EXPECT_EQ(loader.load_enclosing_description(Path(kFixtures / "pg_loose" / "script.R")),
            std::nullopt);
}

} // namespace
} // namespace orvex::ide
