// The help of every package installed on the machine, base packages
// included: each `Meta/Rd.rds` and every page of each help database decode
// without error, and for a few packages the titles and argument names read
// from the decoded pages are the ones R itself reads.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "marlet/help_db.hpp"
#include "marlet/topics.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::marlet {
namespace {

namespace fs = std::filesystem;

// Standard output of `command`, or none when it could not run or failed.
std::optional<std::string> run_command(const std::string &command) {
  // The shell started by popen runs the command, and only its standard output comes down this
  // pipe. A command that wants its error output captured or dropped has to say so itself with a
  // redirection.
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  // A short read still yields its bytes, and the loop ends when fread returns 0. The pipe is
  // drained before pclose, since a child blocked on a full pipe would never exit and pclose would
  // wait for it forever.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    out.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code, so WIFEXITED has to be tested before WEXITSTATUS
  // means anything. A command killed by a signal or exiting non-zero loses its partial output
  // here.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return out;
}

bool has_r() { return std::system("command -v R > /dev/null 2>&1") == 0; }

// Empty parts are kept: "a\nb\n" gives "a", "b" and "", and an empty text gives one empty part.
// Both callers therefore skip empty strings.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    // At the last part `find` returns npos, which the minimum turns into the text's size. `start`
    // then becomes size + 1 and ends the loop.
    const std::size_t end = std::min(text.find(separator, start), text.size());
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<fs::path> library_paths() {
  // The doubled backslash leaves `\n` for R to read as an escape inside the shell's single quotes.
  // `--vanilla` keeps startup files from printing or changing paths, and dropping the error output
  // keeps messages from being taken for paths.
  const auto out = run_command("R --vanilla -s -e 'cat(.libPaths(), sep=\"\\n\")' 2>/dev/null");
  std::vector<fs::path> libraries;
  if (out) {
    for (const std::string &line : split(*out, '\n')) {
      if (!line.empty()) {
        libraries.emplace_back(line);
      }
    }
  }
  return libraries;
}

// Every package directory with a topic table, the first of a name winning
// as in R's search along the library paths.
std::map<std::string, fs::path> installed_packages() {
  std::map<std::string, fs::path> packages;
  for (const fs::path &library : library_paths()) {
    std::error_code error;
    // With the error code given, a library directory that cannot be opened yields an empty range
    // instead of an exception, so the remaining libraries are still searched.
    for (const auto &entry : fs::directory_iterator(library, error)) {
      if (fs::is_regular_file(entry.path() / "Meta" / "Rd.rds")) {
        // `emplace` leaves an existing key alone, which is what gives the earlier library
        // precedence; assigning through `operator[]` would let the last one win.
        packages.emplace(entry.path().filename().string(), entry.path());
      }
    }
  }
  return packages;
}

// The database files are named after the package's directory: for `/lib/stats` and ".rdx" this
// gives `/lib/stats/help/stats.rdx`.
Path help_file(const fs::path &package, std::string_view extension) {
  return Path((package / "help" / (package.filename().string() + std::string(extension))).string());
}

// ---- reading a page as R's `unlist` and Rd tags see it ----

std::string_view rd_tag(const RValue &value) {
  // A missing tag, one that is not a string, an empty vector and NA all give an empty view, which
  // equals none of the tags compared below. The text is not copied, so `value` must outlive the
  // result.
  const RValue *tag = attribute(value, "Rd_tag");
  if (tag == nullptr || tag->as<RStrings>() == nullptr || tag->as<RStrings>()->values.empty()) {
    return {};
  }
  const RString &text = tag->as<RStrings>()->values[0];
  return text ? text->bytes.view() : std::string_view();
}

// The strings of `value` in order, joined, as `paste(unlist(x), collapse =
// "")` gives them (NA as "NA"). Recursion follows the page's nesting, which
// the decoder bounds at 5000 levels.
void append_leaves(const RValue &value, std::string &out) {
  if (const auto *strings = value.as<RStrings>()) {
    for (const RString &string : strings->values) {
      // Two layers are tested: the conversion may fail, or succeed with no text for NA. Both come
      // out as "NA".
      auto text = r_string_to_utf8(string);
      out += text && *text ? (*text)->view() : std::string_view("NA");
    }
  } else if (const auto *list = value.as<RList>()) {
    for (const RValue &element : list->values) {
      append_leaves(element, out);
    }
  }
}

std::string leaves(const RValue &value) {
  std::string out;
  append_leaves(value, out);
  return out;
}

// "key<RS>title<RS>argument<US>argument..." for one page.
std::string describe_page(std::string_view key, const RValue &page) {
  std::string title;
  std::vector<std::string> arguments;
  // The page and each of its `\arguments` sections must be lists, since both are dereferenced
  // without a test. Repeated `\title` sections are joined, as the R script does by flattening all
  // of them at once.
  for (const RValue &section : page.as<RList>()->values) {
    if (rd_tag(section) == "\\title") {
      title += leaves(section);
    } else if (rd_tag(section) == "\\arguments") {
      for (const RValue &item : section.as<RList>()->values) {
        const auto *parts = item.as<RList>();
        // Text between the items carries another tag and is passed over. The first child of an
        // `\item` is the argument's name; the description after it is left out, matching
        // `item[[1]]` in the script.
        if (rd_tag(item) == "\\item" && parts != nullptr && !parts->values.empty()) {
          arguments.push_back(leaves(parts->values[0]));
        }
      }
    }
  }
  // A page "f" titled "T" with arguments x and y becomes f, RS, T, RS, x, US, y. The script must
  // build its lines with the same separators, because the two strings are compared whole.
  return fmt::format("{}\x1e{}\x1e{}", key, title, fmt::join(arguments, "\x1f"));
}

// The same description of every page of `package`, from R's own reading
// of its help database.
constexpr const char *kRdDescribeScript = R"rd(
args <- commandArgs(trailingOnly = TRUE)
out <- file(args[[2]], "wb")
tag <- function(x) { t <- attr(x, "Rd_tag"); if (is.null(t)) "" else t }
flat <- function(x) paste(unlist(x), collapse = "")
db <- tools::Rd_db(args[[1]])
for (file in names(db)) {
  rd <- db[[file]]
  tags <- vapply(rd, tag, "")
  title <- flat(rd[tags == "\\title"])
  arguments <- character()
  for (section in rd[tags == "\\arguments"]) {
    for (item in section) {
      if (tag(item) == "\\item" && length(item) >= 1) arguments <- c(arguments, flat(item[[1]]))
    }
  }
  key <- sub("\\.[Rr]d$", "", basename(file))
  line <- paste0(key, "\x1e", title, "\x1e", paste(arguments, collapse = "\x1f"), "\x1d")
  writeBin(charToRaw(enc2utf8(line)), out)
}
close(out)
)rd";

// Faults are collected over all packages and compared with an empty list at the end, so one run
// reports every bad page instead of stopping at the first.
TEST(InstalledHelp, EveryInstalledPackagesHelpDecodes) {
  if (!has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const std::map<std::string, fs::path> packages = installed_packages();
  ASSERT_FALSE(packages.empty()) << "R reported no library with packages";
  EXPECT_TRUE(packages.contains("base") && packages.contains("stats"));
  std::vector<std::string> failures;
  std::size_t n_pages = 0;
  for (const auto &[name, directory] : packages) {
    auto topics = read_rd_meta(Path((directory / "Meta" / "Rd.rds").string()));
    if (!topics) {
      failures.push_back(fmt::format("{}: {}", name, topics.error().message()));
      continue;
    }
    // With no topics there is nothing to look up, so the help database is not opened and its
    // absence is no failure.
    if (topics->rows.empty()) {
      continue;
    }
    auto help = open_help_database(help_file(directory, ".rdx"), help_file(directory, ".rdb"));
    if (!help) {
      failures.push_back(fmt::format("{}: {}", name, help.error().message()));
      continue;
    }
    for (const TopicRow &row : topics->rows) {
      const auto key = topic_record_key(row);
      if (!key) {
        failures.push_back(fmt::format("{}: a row without a file", name));
        continue;
      }
      auto page = read_help_topic(*help, *key);
      // Pages are counted before their result is checked, so the later test on the count only
      // guards against a loop that looked at nothing.
      ++n_pages;
      if (!page) {
        failures.push_back(fmt::format("{} {}: {}", name, *key, page.error().message()));
      } else if (page->as<RList>() == nullptr) {
        failures.push_back(fmt::format("{} {}: the page is no list", name, *key));
      }
    }
  }
  EXPECT_GT(n_pages, 0U);
  EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST(InstalledHelp, TitlesAndArgumentNamesAreTheOnesRReads) {
  if (!has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const std::map<std::string, fs::path> packages = installed_packages();
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's script.
  const fs::path script = fs::temp_directory_path() / fmt::format("orvex_rd_{}.R", ::getpid());
  // The temporary stream is closed at the end of this statement, so the whole script is on disk
  // before R is started.
  std::ofstream(script) << kRdDescribeScript;
  // Base packages every R has, and a package with non-ASCII help when
  // installed.
  std::size_t n_compared = 0;
  for (const char *name : {"splines", "stats4", "parallel", "jsonlite"}) {
    const auto found = packages.find(name);
    if (found == packages.end()) {
      continue;
    }
    const fs::path output =
        fs::temp_directory_path() / fmt::format("orvex_rd_{}_{}", name, ::getpid());
    // `--args` passes the package name and the output path on to `commandArgs`. The descriptions
    // go through that file, not through standard output, so R's messages cannot mix with them;
    // only success matters here.
    ASSERT_TRUE(run_command(fmt::format("R --vanilla -s -f '{}' --args {} '{}' 2>&1",
                                        script.string(), name, output.string())))
        << name;
    std::ifstream in(output, std::ios::binary);
    std::stringstream expected_text;
    expected_text << in.rdbuf();
    fs::remove(output);
    std::map<std::string, std::string> expected;
    // The script ends each record with the separator, so the split leaves an empty last part to
    // skip. The key is the text up to the first RS.
    for (const std::string &line : split(expected_text.str(), '\x1d')) {
      if (!line.empty()) {
        expected.emplace(line.substr(0, line.find('\x1e')), line);
      }
    }

    auto help =
        open_help_database(help_file(found->second, ".rdx"), help_file(found->second, ".rdb"));
    ASSERT_TRUE(help.has_value()) << help.error().message();
    std::map<std::string, std::string> got;
    // Walking the index instead of the topic table takes in every record of the database, so a
    // page known to only one side shows up as a difference between the maps.
    for (const LazyLoadEntry &entry : help->database.index.variables) {
      auto page = read_help_topic(*help, entry.name);
      ASSERT_TRUE(page.has_value()) << name << " " << entry.name;
      got.emplace(entry.name, describe_page(entry.name, *page));
    }
    EXPECT_FALSE(expected.empty()) << name;
    EXPECT_EQ(got, expected) << name;
    n_compared += expected.size();
  }
  fs::remove(script);
  // All four packages may be skipped as not installed, and without this check the test would then
  // pass having compared nothing.
  EXPECT_GT(n_compared, 0U);
}

} // namespace
} // namespace orvex::marlet
