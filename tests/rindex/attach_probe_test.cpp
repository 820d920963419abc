// The attach probe: the switch, the reading of R's output, what is never
// handed to R, the libraries R is given, and a probe of the real R.
#include "src/rindex/attach_probe.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/rindex/library_discovery.hpp"
#include "src/rindex/process.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

using orvex::testing::read_text;
using orvex::testing::TempDir;

// None becomes an empty list, so a probe without an answer fails a comparison with {"stats4"} and
// nothing empty is dereferenced. value_or returns the vector by value, and the range-for keeps
// that temporary alive until the loop ends.
std::vector<std::string> texts(const std::optional<std::vector<SharedText>> &names) {
  std::vector<std::string> result;
  for (const SharedText &name : names.value_or(std::vector<SharedText>{})) {
    result.push_back(name.str());
  }
  return result;
}

// A library holding the packages "stats4", "grid" and "zoo".
struct Library {
  Library() {
    // Each DESCRIPTION names the package "x", so the names the tests look for can only come from
    // the directories.
    for (const char *name : {"stats4", "grid", "zoo"}) {
      directory.write(std::string("lib/") + name + "/DESCRIPTION", "Package: x\n");
    }
  }
  // Must stay declared before libraries, whose initializer reads it: members are initialised in
  // the order of their declaration.
  TempDir directory;
  std::vector<Path> libraries{Path(directory / "lib")};
};

TEST(AttachProbe, TheSwitchIsOffUnlessClearlyOn) {
  struct Case {
    // None stands for a variable that is not set, as opposed to one set to an empty text.
    std::optional<std::string_view> value;
    bool enabled;
  };
  // White space around the value and the case of its letters do not count, so " off\n" and "No"
  // are off. A value that is not valid UTF-8, "\xff", is off too. Any other text turns the probe
  // on, even "anything".
  const Case cases[] = {
      {std::nullopt, false}, {"", false},   {" ", false},   {"0", false},      {"false", false},
      {"FALSE", false},      {"No", false}, {"off", false}, {" off\n", false}, {"\xff", false},
      {"1", true},           {"yes", true}, {"true", true}, {"on", true},      {"anything", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(attach_probe_value_enabled(c.value), c.enabled)
        << (c.value ? std::string(*c.value) : "unset");
  }
}

TEST(AttachProbe, ReadsThePackagesAfterTheMarker) {
  struct Case {
    const char *name;
    std::string_view output;
    // None is expected whenever no package is left to report; the parser does not return an empty
    // list.
    std::optional<std::vector<std::string>> attached;
  };
  // The marker has to be a line of its own, and only lines after it count. An invalid name is just
  // dropped, so "x", "not a name", "zoo" leaves zoo. A valid name that is not installed voids the
  // whole answer: stats4 with missingPkg gives none, not stats4 alone.
  const Case cases[] = {
      {"one package", "ORVEX-ATTACHES\nstats4\n", {{"stats4"}}},
      {"messages before the marker", "Loading...\nzoo\nORVEX-ATTACHES\ngrid\n", {{"grid"}}},
      {"line ends with carriage returns",
       "noise\r\nORVEX-ATTACHES\r\nstats4\r\ngrid\r\n",
       {{"stats4", "grid"}}},
      {"blank lines and white space", "ORVEX-ATTACHES\n\n  stats4  \n\n", {{"stats4"}}},
      {"the probed package and repeats",
       "ORVEX-ATTACHES\npkg\nstats4\nstats4\ngrid\n",
       {{"stats4", "grid"}}},
      {"invalid names are dropped", "ORVEX-ATTACHES\nx\nnot a name\nzoo\n", {{"zoo"}}},
      {"nothing new", "ORVEX-ATTACHES\npkg\n", std::nullopt},
      {"nothing after the marker", "ORVEX-ATTACHES\n", std::nullopt},
      {"no marker", "stats4\n", std::nullopt},
      {"a marker inside a line", "not ORVEX-ATTACHES\nstats4\n", std::nullopt},
      {"one package not installed", "ORVEX-ATTACHES\nstats4\nmissingPkg\n", std::nullopt},
      {"empty output", "", std::nullopt},
  };
  Library library;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The probed package "pkg" is not in the library, yet output that lists it still gives an
    // answer. Its own name is therefore left out without making the answer void.
    const std::optional<std::vector<SharedText>> attached =
        parse_attach_probe_output(c.output, "pkg", library.libraries);
    // An ASSERT, because the comparison below dereferences the expected value and may run only
    // when both sides agree that there is one.
    ASSERT_EQ(attached.has_value(), c.attached.has_value());
    if (attached) {
      EXPECT_EQ(texts(attached), *c.attached);
    }
  }
}

TEST(AttachProbe, TheScriptNamesThePackageAndTheMarker) {
  // What the package attaches is the difference between the search path before and after
  // library(). The marker is printed after the package has loaded, so whatever loading prints
  // comes before it and is skipped by the parser. The name goes into the code without quotes,
  // which is why invalid names must be refused before a script is made.
  EXPECT_EQ(attach_probe_script("zoo"),
            "before <- search(); suppressPackageStartupMessages(library(zoo)); "
            "cat(\"ORVEX-ATTACHES\\n\"); nw <- setdiff(search(), before); "
            "cat(sub(\"^package:\", \"\", grep(\"^package:\", nw, value = TRUE)), sep = \"\\n\")");
}

TEST(AttachProbe, ProjectLibrariesAreRecognisedByTheirComponents) {
  struct Case {
    std::string_view library;
    bool project;
  };
  // It takes the pair renv/library or packrat/lib, and directories below such a pair count as
  // well. One half is not enough: renv/cache and packrat/library are not project libraries.
  const Case cases[] = {
      {"/work/project/renv/library", true},
      {"/work/project/renv/library/linux/R-4.2", true},
      {"/work/project/packrat/lib/x86_64", true},
      {"/home/user/R/x86_64-pc-linux-gnu-library/4.2", false},
      {"/usr/lib/R/library", false},
      {"/work/renv/cache", false},
      {"/work/packrat/library", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(is_project_library(Path(c.library)), c.project) << c.library;
  }
}

// A stand-in for R that records its environment, working directory and
// standard input, then prints `output`.
Path recording_r(const TempDir &directory, std::string_view output) {
  // The log's full path is written into the script, because the script runs in another working
  // directory than the test.
  const std::string log = directory / "r.log";
  // The output becomes the format string of the shell's printf, so callers write \\n in C++ for a
  // line break, and a percent sign would be read as a directive. The cat reads standard input to
  // its end, so the script finishes only if that input is closed.
  const std::string script =
      "#!/bin/sh\n{ echo \"R_LIBS=$R_LIBS\"; echo \"R_LIBS_USER=$R_LIBS_USER\";"
      " echo \"args=$#\"; echo \"pwd=$(pwd)\"; echo \"stdin=$(cat)\"; } > '" +
      log + "'\nprintf '" + std::string(output) + "'\n";
  // The file must be made executable before the probe can start it, hence the mode set right after
  // it is written.
  const std::string path = directory.write("bin/R", script);
  ::chmod(path.c_str(), 0755);
  return Path(path);
}

TEST(AttachProbe, InvalidPackageNamesNeverReachR) {
  Library library;
  AttachProbeOptions options;
  options.r_program = recording_r(library.directory, "ORVEX-ATTACHES\\nstats4\\n");
  // Some of these would change the script itself: "pkg);system('id'" closes the library call and
  // begins another. The rest break the rules for R package names: a single letter, an empty name,
  // a leading digit, a final dot, a letter outside ASCII.
  for (std::string_view name :
       {"a b", "x", "pkg\"", "pkg)", "pkg);system('id'", "", "9pkg", "pkg.", "caf\xc3\xa9"}) {
    EXPECT_FALSE(run_attach_probe(name, library.libraries, options).has_value()) << name;
  }
  // The script writes its log before it prints anything, so a missing log shows that it was not
  // started for any of the names.
  EXPECT_FALSE(std::filesystem::exists(library.directory / "r.log"));
}

TEST(AttachProbe, RGetsTheLibrariesButNotTheProjectsOwn) {
  Library library;
  library.directory.make_directory("project/renv/library/R-4.2");
  ::setenv("R_LIBS_USER", (library.directory / "project/renv/library:/user/lib").c_str(), 1);
  // R_LIBS_USER has just been set for the whole process, with a project library before an ordinary
  // one. It must be unset again at the end, and an ASSERT that returned early would leave it set
  // for later tests in the same process.
  const std::vector<Path> libraries = {Path(library.directory / "project/renv/library/R-4.2"),
                                       library.libraries[0]};
  AttachProbeOptions options;
  options.r_program = recording_r(library.directory, "ORVEX-ATTACHES\\nstats4\\n");

  // allow_project_libraries has not been set yet, so this run shows the default, which leaves
  // project libraries out.
  EXPECT_EQ(texts(run_attach_probe("pkg", libraries, options)), std::vector<std::string>{"stats4"});
  std::error_code ignored;
  // The probe is expected to run in the system's temporary directory and not in the one the tests
  // were started from.
  const std::string temporary = Path(std::filesystem::temp_directory_path(ignored)).str();
  // The renv library is gone from both variables, while /user/lib stays in R_LIBS_USER. The empty
  // stdin shows that R is given no input to read.
  EXPECT_EQ(read_text(library.directory / "r.log"),
            "R_LIBS=" + (library.directory / "lib") +
                "\nR_LIBS_USER=/user/lib\nargs=4\npwd=" + temporary + "\nstdin=\n");

  // The script opens its log with a single >, so the second run replaces the first one's lines.
  // Now both lists arrive whole, in their given order and joined by colons.
  options.allow_project_libraries = true;
  EXPECT_EQ(texts(run_attach_probe("pkg", libraries, options)), std::vector<std::string>{"stats4"});
  EXPECT_EQ(read_text(library.directory / "r.log"),
            "R_LIBS=" + (library.directory / "project/renv/library/R-4.2") + ":" +
                (library.directory / "lib") +
                "\nR_LIBS_USER=" + (library.directory / "project/renv/library") +
                ":/user/lib\nargs=4\npwd=" + temporary + "\nstdin=\n");
  ::unsetenv("R_LIBS_USER");
}

TEST(AttachProbe, LibrariesThatBelongToTheScannedProjectNeverReachR) {
  // The project ships ./rlib and names it in its configuration; a library
  // below the project directory belongs to it too. Neither is handed to R,
  // even when project libraries are otherwise allowed.
  Library library;
  library.directory.make_directory("project/rlib");
  library.directory.make_directory("project/deep/lib");
  const Path project(library.directory / "project");
  const Path configured(library.directory / "project/rlib");
  ::setenv("R_LIBS_USER", (library.directory / "project/deep/lib:/user/lib").c_str(), 1);
  AttachProbeOptions options;
  options.r_program = recording_r(library.directory, "ORVEX-ATTACHES\\nstats4\\n");
  // Project libraries are allowed here so that the rule for renv and packrat cannot be what
  // removes anything; only project_owned is left to do it.
  options.allow_project_libraries = true;
  options.project_owned = {configured, project};
  // Of the three, the first is itself listed as owned and the second lies below the project
  // directory. Only the last should reach R.
  const std::vector<Path> libraries = {configured, Path(library.directory / "project/deep/lib"),
                                       library.libraries[0]};
  EXPECT_EQ(texts(run_attach_probe("pkg", libraries, options)), std::vector<std::string>{"stats4"});
  const std::string log = read_text(library.directory / "r.log");
  // The line break after the path matters: it shows that no further library follows in R_LIBS.
  EXPECT_TRUE(log.starts_with("R_LIBS=" + (library.directory / "lib") + "\n")) << log;
  EXPECT_NE(log.find("R_LIBS_USER=/user/lib\n"), std::string::npos) << log;
  ::unsetenv("R_LIBS_USER");

  EXPECT_TRUE(is_project_owned_library(Path(library.directory / "project/deep/lib"),
                                       options.project_owned));
  EXPECT_TRUE(is_project_owned_library(configured, options.project_owned));
  EXPECT_FALSE(is_project_owned_library(library.libraries[0], options.project_owned));
  // The path "project-other" begins with the same characters as "project" but is a different
  // directory, so ownership must compare whole path components and not a text prefix.
  EXPECT_FALSE(
      is_project_owned_library(Path(library.directory / "project-other"), options.project_owned));
  // With nothing listed as owned, no library is.
  EXPECT_FALSE(is_project_owned_library(library.libraries[0], {}));
}

TEST(AttachProbe, AFailingOrHangingRGivesNone) {
  struct Case {
    const char *name;
    std::string_view body;
  };
  // The first case prints a complete answer and still gives none, because the exit status counts.
  // In the second, the shell's printf turns \377 into the byte 0xFF, which cannot occur in UTF-8,
  // and that spoils the valid line before it as well.
  const Case cases[] = {
      {"non-zero exit", "printf 'ORVEX-ATTACHES\\nstats4\\n'; exit 1\n"},
      {"output that is not UTF-8", "printf 'ORVEX-ATTACHES\\nstats4\\n\\377\\n'\n"},
      {"no answer in time", "sleep 30\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Library library;
    const std::string path = library.directory.write("bin/R", "#!/bin/sh\n" + std::string(c.body));
    ::chmod(path.c_str(), 0755);
    AttachProbeOptions options;
    options.r_program = Path(path);
    // Short enough to cut off the sleep of 30 seconds without holding up the tests. The limit
    // applies to the other two cases as well.
    options.timeout = std::chrono::milliseconds(300);
    EXPECT_FALSE(run_attach_probe("pkg", library.libraries, options).has_value());
  }
  Library library;
  // A program that cannot be started gives none as well, just like one that fails while running.
  AttachProbeOptions missing;
  missing.r_program = Path(library.directory / "no-such-R");
  EXPECT_FALSE(run_attach_probe("pkg", library.libraries, missing).has_value());
}

// Installs a source package with the real R into `library`; false when
// the installation fails.
bool install_package(const Path &r_program, const TempDir &directory, std::string_view name,
                     std::string_view depends, const Path &library) {
  const std::string source = directory / ("src/" + std::string(name));
  directory.write("src/" + std::string(name) + "/DESCRIPTION",
                  "Package: " + std::string(name) +
                      "\nVersion: 0.1\nTitle: Probe Fixture\nDescription: A probe fixture.\n"
                      "License: GPL-2\nDepends: " +
                      std::string(depends) + "\n");
  // An exported name has to exist when the package is loaded, so hello.R must go on defining
  // hello.
  directory.write("src/" + std::string(name) + "/NAMESPACE", "export(hello)\n");
  directory.write("src/" + std::string(name) + "/R/hello.R", "hello <- function() 1\n");
  // R CMD INSTALL does not create the directory named with -l, so it has to exist before the run.
  std::filesystem::create_directories(library.fs());
  ProcessRequest request;
  request.program = r_program;
  request.arguments = {
      "CMD",         "INSTALL", "--no-test-load", "--no-docs", "--no-multiarch", "-l",
      library.str(), source};
  const Result<ProcessOutput> output = run_process(request);
  // Two kinds of failure are covered: the process could not be run, so there is no output to ask,
  // or it ran and did not succeed. The order of the operands keeps the second check from touching
  // an empty result.
  return output && output->succeeded();
}

TEST(AttachProbe, TheRealRReportsWhatAPackageAttaches) {
  const std::optional<Path> r_program = find_program_on_path("R");
  if (!r_program) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  TempDir directory;
  const Path library(directory / "lib");
  // Packages under Depends are attached along with the package that names them, so
  // library(probeFixture) brings in stats4, the answer expected below. Without the fixture the
  // remaining checks would mean nothing, hence the ASSERT.
  ASSERT_TRUE(install_package(*r_program, directory, "probeFixture", "stats4", library));
  // The fixture's library must stay first, because the last check drops it with subspan(1). R's
  // own libraries are added since every reported package must be found installed, and stats4 is
  // not in the fixture's library.
  std::vector<Path> libraries = {library};
  for (const Path &path : r_library_paths(std::nullopt, {})) {
    libraries.push_back(path);
  }

  EXPECT_EQ(texts(run_attach_probe("probeFixture", libraries)), std::vector<std::string>{"stats4"});
  // tools attaches only itself; a package that is not installed fails to load.
  EXPECT_FALSE(run_attach_probe("tools", libraries).has_value());
  EXPECT_FALSE(run_attach_probe("notAnInstalledPackage", libraries).has_value());
  // Without the library that holds it, the package does not load.
  EXPECT_FALSE(run_attach_probe("probeFixture", std::span(libraries).subspan(1)).has_value());
}

} // namespace
} // namespace orvex::rindex
