// Library discovery: the order of the sources, the duplicate test, what a
// stand-in R prints and how it is read, the project and home libraries,
// and the real R when it is installed.
#include "src/rindex/library_discovery.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/required_tool.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

using orvex::testing::TempDir;

// Turns paths into plain strings, so that expected lists can be written as text and a failure
// prints readably.
std::vector<std::string> texts(const std::vector<Path> &paths) {
  std::vector<std::string> result;
  for (const Path &path : paths) {
    result.push_back(path.str());
  }
  return result;
}

// A stand-in for R: answers "RHOME" with `home` and the library question
// with `libraries`, and appends each call's first argument to a log.
Path fake_r(const TempDir &directory, std::string_view home, std::string_view libraries,
            int library_status = 0) {
  const std::string log = directory / "r-calls.log";
  // Both answers become printf formats inside single quotes, so `\\n` in a test's C++ string
  // reaches the shell as an escape that printf expands, and the text must contain no quote or
  // percent sign. The RHOME branch exits with 0 whatever `library_status` is; that status applies
  // to the library question alone.
  const std::string script = "#!/bin/sh\necho \"$1\" >> '" + log +
                             "'\nif [ \"$1\" = RHOME ]; then printf '" + std::string(home) +
                             "'; exit 0; fi\nprintf '" + std::string(libraries) + "'\nexit " +
                             std::to_string(library_status) + "\n";
  const std::string path = directory.write("bin/R", script);
  ::chmod(path.c_str(), 0755);
  return Path(path);
}

std::string read_log(const TempDir &directory) {
  std::ifstream in(directory / "r-calls.log");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(LibraryPaths, SameLibraryPathComparesComponents) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  // The comparison works on the text and does not resolve anything on disk. Repeated and trailing
  // separators and an inner `.` are ignored and a backslash separates like a slash, but `..` is
  // kept as a component, a leading `./` counts, and case matters.
  const Case cases[] = {
      {"/usr/lib/R/library", "/usr/lib/R/library/", true},
      {"/usr/lib/R/library", "/usr//lib/R/library", true},
      {"/usr/lib/R/library", "\\usr\\lib\\R\\library", true},
      {"/usr/lib/./R/library", "/usr/lib/R/library", true},
      {"/usr/lib/R/library", "/usr/lib/r/library", false},
      {"/usr/lib/R/../R/library", "/usr/lib/R/library", false},
      {"/lib", "lib", false},
      {"./lib", "lib", false},
      {"C:\\R\\library", "C:/R/library/", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(same_library_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(LibraryPaths, PushUniquePathKeepsTheFirstOccurrence) {
  std::vector<Path> libraries;
  for (std::string_view path : {"/a/lib", "/b/lib", "/a/lib/", "/A/lib", "\\b\\lib"}) {
    push_unique_path(libraries, Path(path));
  }
  // "/a/lib/" and "\\b\\lib" match earlier entries and are dropped, which leaves the first
  // spelling in place. "/A/lib" differs in case and stays.
  EXPECT_EQ(texts(libraries), (std::vector<std::string>{"/a/lib", "/b/lib", "/A/lib"}));
}

TEST(LibraryPaths, CollectSubdirectoriesWalksTwoLevelsDepthFirst) {
  TempDir directory;
  directory.make_directory("root/A/A1/deeper");
  directory.make_directory("root/B");
  directory.write("root/file", "");
  directory.write("root/A/file", "");
  std::filesystem::create_directory_symlink(directory / "root/B", directory / "root/C");
  std::vector<Path> found;
  collect_subdirectories(Path(directory / "root"), 2, found);
  std::vector<std::string> names = texts(found);
  // The four are A, A1, B and C. `deeper` lies on a third level, the plain files are skipped, and
  // the link C counts because it leads to a directory.
  ASSERT_EQ(names.size(), 4U) << ::testing::PrintToString(names);
  // A1 comes right after A, whatever order the listing gives A, B and C.
  const auto a = std::find(names.begin(), names.end(), directory / "root/A");
  ASSERT_NE(a, names.end());
  // Guards the dereference of `a + 1` below, in case A comes last in the list.
  ASSERT_NE(a + 1, names.end());
  EXPECT_EQ(*(a + 1), directory / "root/A/A1");
  EXPECT_NE(std::find(names.begin(), names.end(), directory / "root/B"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), directory / "root/C"), names.end());

  // A missing root, a root that is a file, and a depth of zero each add nothing and raise no
  // error.
  std::vector<Path> none;
  collect_subdirectories(Path(directory / "missing"), 2, none);
  collect_subdirectories(Path(directory / "root/file"), 2, none);
  collect_subdirectories(Path(directory / "root"), 0, none);
  EXPECT_TRUE(none.empty());
}

TEST(LibraryPaths, OutputLinesAreTrimmedAndBlankOnesDropped) {
  struct Case {
    std::string_view output;
    std::vector<std::string> lines;
  };
  // Carriage returns and tabs are trimmed like spaces, a line left empty by that is dropped, and a
  // last line without a newline still counts.
  const Case cases[] = {
      {"/a\n/b\n", {"/a", "/b"}}, {"/a  \r\n\r\n  /b\r\n", {"/a", "/b"}},
      {"/a\n/b", {"/a", "/b"}},   {"", {}},
      {"\n \n\t\n", {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(output_lines(c.output), c.lines) << c.output;
  }
}

TEST(LibraryPaths, TheSourcesComeInTheirOrderWithoutDuplicates) {
  TempDir directory;
  directory.make_directory("project/renv/library/linux-ubuntu/R-4.2");
  directory.make_directory("project/packrat/lib/x86_64");
  directory.make_directory("home/R/x86_64-library/4.2");
  DiscoveryEnvironment environment;
  environment.r_program =
      fake_r(directory, "/opt/R\n", "/configured/lib/\\n/site/lib  \\r\\n\\r\\n/opt/R/library\\n");
  // Splits at the colons into three pieces, of which the blank middle one is dropped.
  environment.r_libs_user = "/user/a: :/user/b";
  environment.r_libs_site = "/site/lib";
  environment.r_libs = "";
  environment.home = directory / "home";
  // The blank path in the middle must not show up as a library.
  const std::vector<Path> configured = {Path("/configured/lib"), Path(""), Path("/other/lib")};

  const std::vector<Path> libraries =
      r_library_paths(environment, Path(directory / "project"), configured);
  // "/site/lib" and "/opt/R/library" stand where R reported them, so the later R_LIBS_SITE value
  // and the library under R home add nothing. Private libraries bring their root and two levels
  // below it. Under the home directory `R` itself is not listed, only what it contains, while
  // `.R/library` is listed although it does not exist.
  EXPECT_EQ(texts(libraries), (std::vector<std::string>{
                                  "/configured/lib",
                                  "/other/lib",
                                  directory / "project/renv/library",
                                  directory / "project/renv/library/linux-ubuntu",
                                  directory / "project/renv/library/linux-ubuntu/R-4.2",
                                  directory / "project/packrat/lib",
                                  directory / "project/packrat/lib/x86_64",
                                  "/site/lib",
                                  "/opt/R/library",
                                  "/user/a",
                                  "/user/b",
                                  directory / "home/.R/library",
                                  directory / "home/R/x86_64-library",
                                  directory / "home/R/x86_64-library/4.2",
                              }));
  // R is run exactly twice, first for its home and then for its libraries; the log holds the first
  // argument of each run.
  EXPECT_EQ(read_log(directory), "RHOME\n--vanilla\n");
}

TEST(LibraryPaths, AKnownRHomeSkipsTheRHomeRun) {
  TempDir directory;
  DiscoveryEnvironment environment;
  environment.r_program = fake_r(directory, "/ignored\n", "/r/lib\\n");
  // With the home already given, the answer "/ignored" must not appear, and the log must lack the
  // RHOME run. The library under this home follows the ones R reports.
  environment.r_home = "/usr/lib/R";
  const std::vector<Path> libraries = r_library_paths(environment, std::nullopt, {});
  EXPECT_EQ(texts(libraries), (std::vector<std::string>{"/r/lib", "/usr/lib/R/library"}));
  EXPECT_EQ(read_log(directory), "--vanilla\n");
}

TEST(LibraryPaths, WithoutRTheOtherSourcesRemainInOrder) {
  TempDir directory;
  directory.make_directory("project/renv/library");
  // No R program is set, so neither question is asked and the remaining sources close up in their
  // usual order.
  DiscoveryEnvironment environment;
  environment.r_libs = "/env/lib";
  environment.home = "/nonexistent-home";
  const std::vector<Path> libraries =
      r_library_paths(environment, Path(directory / "project"), std::vector<Path>{Path("/conf")});
  EXPECT_EQ(texts(libraries),
            (std::vector<std::string>{"/conf", directory / "project/renv/library", "/env/lib",
                                      "/nonexistent-home/.R/library"}));
}

TEST(LibraryPaths, AFailingOrSilentRContributesNothing) {
  struct Case {
    const char *name;
    std::string_view home;
    std::string_view libraries;
    int status;
  };
  // A failed run is ignored even though it printed a path. A blank home must not turn into a bare
  // "/library". The escape `\\377` makes printf emit the byte 0xFF, which cannot occur in UTF-8,
  // so both answers are dropped.
  const Case cases[] = {
      {"non-zero exit", "/opt/R", "/r/lib\\n", 1},
      {"blank R home", "  \\n", "", 0},
      {"output that is not UTF-8", "\\377\\n", "/r/\\377\\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir directory;
    DiscoveryEnvironment environment;
    environment.r_program = fake_r(directory, c.home, c.libraries, c.status);
    const std::vector<Path> libraries = r_library_paths(environment, std::nullopt, {});
    if (c.status != 0) {
      // R home comes from the successful RHOME run alone.
      EXPECT_EQ(texts(libraries), std::vector<std::string>{"/opt/R/library"});
    } else {
      EXPECT_TRUE(libraries.empty()) << ::testing::PrintToString(texts(libraries));
    }
  }
}

TEST(LibraryPaths, AProjectWithoutPrivateLibrariesContributesNothing) {
  TempDir directory;
  // The parent directories exist, but the library itself is a plain file, so a check for mere
  // existence would wrongly accept it.
  directory.write("project/renv/library", "a file, not a directory");
  DiscoveryEnvironment environment;
  EXPECT_TRUE(r_library_paths(environment, Path(directory / "project"), {}).empty());
}

TEST(LibraryPaths, TheProcessEnvironmentIsReadAsDocumented) {
  struct Variable {
    const char *name;
    const char *value;
  };
  // An empty R_HOME counts as unset, a value that is not UTF-8 is dropped, and an empty HOME falls
  // back to USERPROFILE.
  const Variable variables[] = {{"R_HOME", ""},
                                {"R_LIBS_USER", "/u1:/u2"},
                                {"R_LIBS_SITE", "\xff"},
                                {"HOME", ""},
                                {"USERPROFILE", "/up"}};
  // The environment belongs to the whole process, and the test with the real R reads it too, so
  // the values replaced from the table are remembered and put back.
  std::vector<std::pair<const char *, std::optional<std::string>>> saved;
  for (const Variable &variable : variables) {
    const char *old = std::getenv(variable.name);
    // The old text is copied at once, because the pointer from getenv may stop being valid when
    // setenv changes the variable.
    saved.emplace_back(variable.name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(variable.name, variable.value, 1);
  }
  ::unsetenv("R_LIBS");
  const DiscoveryEnvironment environment = DiscoveryEnvironment::from_process();
  // A variable that was unset before is removed again rather than left empty, since the two can
  // mean different things to a program.
  for (const auto &[name, value] : saved) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  EXPECT_FALSE(environment.r_home.has_value());
  EXPECT_EQ(environment.r_libs_user, "/u1:/u2");
  EXPECT_FALSE(environment.r_libs_site.has_value());
  EXPECT_FALSE(environment.r_libs.has_value());
  EXPECT_EQ(environment.home, "/up");
}

TEST(FindInstalledPackage, TheFirstLibraryWithADescriptionFileWins) {
  TempDir directory;
  directory.make_directory("one/pkg/DESCRIPTION"); // a directory: skipped
  directory.write("two/pkg/DESCRIPTION", "Package: pkg\n");
  directory.write("three/pkg/DESCRIPTION", "Package: pkg\n");
  directory.write("target/DESCRIPTION", "Package: linked\n");
  directory.make_directory("four");
  std::filesystem::create_directory_symlink(directory / "target", directory / "four/linked");
  const std::vector<Path> libraries = {Path(directory / "missing"), Path(directory / "one"),
                                       Path(directory / "two"), Path(directory / "three"),
                                       Path(directory / "four")};
  // "missing" does not exist and "one" has only a directory named DESCRIPTION, so the search goes
  // on to "two" and stops there, before "three".
  EXPECT_EQ(find_installed_package(libraries, "pkg"), Path(directory / "two/pkg"));
  // A package directory may be a symbolic link; the result is the path inside the library, not the
  // target of the link.
  EXPECT_EQ(find_installed_package(libraries, "linked"), Path(directory / "four/linked"));
  EXPECT_FALSE(find_installed_package(libraries, "absent").has_value());
  // Joined to the library "one", this name would lead to the real package in "two". It must still
  // be refused, because a package name may not carry path parts.
  EXPECT_FALSE(find_installed_package(libraries, "../two/pkg").has_value());
  EXPECT_FALSE(find_installed_package({}, "pkg").has_value());
}

TEST(LibraryPaths, TheRealRReportsItsOwnLibraries) {
  DiscoveryEnvironment environment = DiscoveryEnvironment::from_process();
  if (!environment.r_program) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  // Clears any value taken from R_HOME, so that find_r_home has to ask the R program itself.
  environment.r_home.reset();
  const std::optional<std::string> r_home = find_r_home(environment);
  ASSERT_TRUE(r_home.has_value());
  const std::vector<std::string> reported = r_reported_libraries(environment);
  ASSERT_FALSE(reported.empty());
  const std::vector<Path> libraries = r_library_paths(environment, std::nullopt, {});
  // R's own library holds base, whichever entry it is.
  EXPECT_TRUE(find_installed_package(libraries, "base").has_value());
  EXPECT_TRUE(find_installed_package(libraries, "stats").has_value());
  const std::vector<std::string> listed = texts(libraries);
  for (const std::string &library : reported) {
    // Each reported line goes through Path first, so that both sides of the comparison are spelled
    // the same way.
    EXPECT_NE(std::find(listed.begin(), listed.end(), Path(library).str()), listed.end())
        << library;
  }
  // The library directory under R home must be listed as well, whether R reported it or it was
  // added from the home path.
  EXPECT_NE(std::find(listed.begin(), listed.end(), Path(*r_home).join(Path("library")).str()),
            listed.end());
}

} // namespace
} // namespace orvex::rindex
