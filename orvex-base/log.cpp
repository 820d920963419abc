/*
 * Parses a comma-separated filter text into directives and holds the installed filter as
 * process-wide state behind the logging macros. A record passes three gates: the macro compares
 * its level with g_max_level, enabled() consults the filter under a shared lock, and write()
 * formats and prints it. install() replaces the filter and the atomic level together under the
 * exclusive lock. Until it has run, the level is Off and the macros drop everything.
 */
#include "orvex-base/log.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <unistd.h>

#include "orvex-base/white_space.hpp"

namespace orvex::log {

// Starts at Off, which is 0, so even an Error record (1) fails the macros' test before install().
std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(Level::Off)};

namespace {

struct Logger {
  std::shared_mutex mutex; // guards `filter` and `colour`
  Filter filter;
  bool colour = false;
  std::mutex write_mutex; // keeps records from interleaving
};

// A function-local static is built on first use, under the language's own guard, so whichever
// thread logs first creates it.
Logger &logger() {
  static Logger instance;
  return instance;
}

// Setting bit 0x20 folds ASCII letter case: 'W' (0x57) becomes 'w' (0x77). That is exact only
// because one side of every call here is a plain lower-case word.
bool ieq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

// The filter's items are separated by commas and may carry spaces and tabs.
std::string_view trim_blanks(std::string_view text) { return trim_ascii(text, " \t"); }

// `target` lies under `path` when they are equal or `path` is followed by "::".
bool is_under(std::string_view target, std::string_view path) {
  // The default directive has an empty path and covers every target.
  if (path.empty()) {
    return true;
  }
  if (!target.starts_with(path)) {
    return false;
  }
  // The "::" test keeps whole components: "orvex::lsp" lies under "orvex", but "orvexlsp" does
  // not.
  return target.size() == path.size() || target.substr(path.size()).starts_with("::");
}

const char *level_colour(Level level) {
  switch (level) {
  case Level::Error:
    return "\x1b[31m";
  case Level::Warn:
    return "\x1b[33m";
  case Level::Info:
    return "\x1b[32m";
  case Level::Debug:
    return "\x1b[34m";
  case Level::Trace:
    return "\x1b[35m";
  case Level::Off:
    break;
  }
  return "";
}

} // namespace

std::optional<Level> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, Level> kLevels[] = {
      {"off", Level::Off},   {"error", Level::Error}, {"warn", Level::Warn},
      {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  for (const auto &[name, level] : kLevels) {
    if (ieq(text, name)) {
      return level;
    }
  }
  return std::nullopt;
}

std::string_view level_name(Level level) {
  switch (level) {
  case Level::Off:
    return "OFF";
  case Level::Error:
    return "ERROR";
  case Level::Warn:
    return "WARN";
  case Level::Info:
    return "INFO";
  case Level::Debug:
    return "DEBUG";
  case Level::Trace:
    return "TRACE";
  }
  return "?";
}

Filter Filter::parse(std::string_view filter_text, std::vector<std::string> *problems) {
  Filter filter;
  while (!filter_text.empty()) {
    // Without a comma, find() gives npos: substr(0, npos) then takes the whole rest, and the text
    // becomes empty, which ends the loop.
    std::size_t comma = filter_text.find(',');
    std::string_view item = trim_blanks(filter_text.substr(0, comma));
    filter_text =
        comma == std::string_view::npos ? std::string_view() : filter_text.substr(comma + 1);
    // Stray commas, as in "info,,a=debug", are passed over without a problem being reported.
    if (item.empty()) {
      continue;
    }
    std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      if (auto level = parse_level(item)) {
        filter.directives_.push_back({"", *level});
      } else {
        filter.directives_.push_back({std::string(item), Level::Trace});
      }
      continue;
    }
    std::string_view target = trim_blanks(item.substr(0, equals));
    std::string_view level_text = trim_blanks(item.substr(equals + 1));
    // An empty target, as in "=debug", becomes the default directive, just like a bare "debug". An
    // empty level, as in "a=", counts as unknown.
    if (auto level = parse_level(level_text)) {
      filter.directives_.push_back({std::string(target), *level});
    } else if (problems != nullptr) {
      problems->push_back(fmt::format("unknown log level \"{}\" in \"{}\"", level_text, item));
    }
  }
  // Longest path first, so the first match is the most specific one; among
  // equal paths the later directive wins.
  std::stable_sort(
      filter.directives_.begin(), filter.directives_.end(),
      [](const Directive &a, const Directive &b) { return a.target.size() > b.target.size(); });
  for (std::size_t i = 0; i < filter.directives_.size(); ++i) {
    for (std::size_t j = i + 1; j < filter.directives_.size(); ++j) {
      if (filter.directives_[j].target == filter.directives_[i].target) {
        // For "a=info,a=debug" the stable sort keeps the written order, so entry i takes debug
        // from the later one, which is then erased. With three equal paths the last level is the
        // one left.
        filter.directives_[i].level = filter.directives_[j].level;
        filter.directives_.erase(filter.directives_.begin() + static_cast<std::ptrdiff_t>(j));
        // The erase moves the next directive into slot j, so j steps back to have it looked at
        // too.
        --j;
      }
    }
  }
  return filter;
}

bool Filter::enabled(std::string_view target, Level level) const {
  // Off is the lowest value and would pass the comparison below against any directive.
  if (level == Level::Off) {
    return false;
  }
  for (const Directive &directive : directives_) {
    if (is_under(target, directive.target)) {
      // The first match settles it, even when it refuses: with "orvex::lsp=off,info" an error from
      // orvex::lsp is dropped and does not fall through to the default.
      return level <= directive.level;
    }
  }
  return false;
}

// An upper bound over all targets: "orvex::lsp=debug,info" gives Debug, so debug records from
// elsewhere pass the macro's test and are turned down by enabled(). An empty filter gives Off.
Level Filter::max_level() const {
  Level most = Level::Off;
  for (const Directive &directive : directives_) {
    most = std::max(most, directive.level);
  }
  return most;
}

void install(Filter filter, Style style) {
  Logger &instance = logger();
  std::unique_lock lock(instance.mutex);
  // The level must be read before the next line moves the filter away.
  g_max_level.store(static_cast<std::uint8_t>(filter.max_level()), std::memory_order_relaxed);
  instance.filter = std::move(filter);
  instance.colour = style == Style::Always || (style == Style::Auto && ::isatty(STDERR_FILENO));
}

void init_from_env() {
  const char *filter_text = std::getenv("ORVEX_LOG");
  const char *style_text = std::getenv("ORVEX_LOG_STYLE");
  Style style = Style::Auto;
  if (style_text != nullptr && ieq(style_text, "always")) {
    style = Style::Always;
  } else if (style_text != nullptr && ieq(style_text, "never")) {
    style = Style::Never;
  }
  std::vector<std::string> problems;
  install(Filter::parse(filter_text != nullptr ? filter_text : "", &problems), style);
  for (const std::string &problem : problems) {
    // Calls write() directly, past the filter, so the warning appears even when the bad directive
    // was the only one and nothing is enabled.
    write("orvex::log", Level::Warn, problem);
  }
}

bool enabled(std::string_view target, Level level) {
  Logger &instance = logger();
  std::shared_lock lock(instance.mutex);
  return instance.filter.enabled(target, level);
}

// Does not consult the filter; record() does that beforehand.
void write(std::string_view target, Level level, std::string_view message) {
  Logger &instance = logger();
  bool colour = false;
  {
    // The shared lock ends with this block, so a slow standard error does not hold up install() or
    // other threads' filter checks.
    std::shared_lock lock(instance.mutex);
    colour = instance.colour;
  }
  // UTC time with milliseconds: records of several threads can be ordered.
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  // The stamp has 19 characters for a four-digit year, well within the buffer; the milliseconds
  // are added below, padded so that 7 reads "007".
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);

  std::string line;
  if (colour) {
    line = fmt::format("\x1b[2m{}.{:03}Z\x1b[0m {}{:5}\x1b[0m \x1b[2m{}:\x1b[0m {}\n", stamp,
                       millis, level_colour(level), level_name(level), target, message);
  } else {
    line =
        fmt::format("{}.{:03}Z {:5} {}: {}\n", stamp, millis, level_name(level), target, message);
  }
  // The line is complete by now, so only the output itself is serialised, and each record goes out
  // in one piece.
  std::lock_guard lock(instance.write_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

} // namespace orvex::log
