// The logging facade. Records go to standard error, filtered by module path:
// `ORVEX_LOG=orvex::lsp=debug,info` logs debug and above from `orvex::lsp` and
// every module below it, and info and above elsewhere. Without `ORVEX_LOG`
// nothing is logged. `ORVEX_LOG_STYLE` is "always", "never" or anything else
// for colour when standard error is a terminal.
//
// A disabled record costs one relaxed atomic load: the macros test the most
// verbose enabled level before they look at the target or format anything.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace orvex::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

/// "error", "warn", "info", "debug", "trace" or "off", any case; none otherwise.
std::optional<Level> parse_level(std::string_view text);
std::string_view level_name(Level level);

/// One directive of a filter: a module path (empty for the default) and the
/// most verbose level it lets through.
struct Directive {
  std::string target;
  Level level;
};

/// A parsed filter. The directive with the longest module path that is a
/// prefix of the record's target, by whole `::` components, decides.
class Filter {
public:
  /// Parses "info", "orvex::lsp=debug", "orvex::lsp=debug,warn" and the like.
  /// A bare name that is not a level is a module path enabled at trace.
  /// Unreadable levels are skipped and reported in `problems`.
  static Filter parse(std::string_view filter_text, std::vector<std::string> *problems = nullptr);

  [[nodiscard]] bool enabled(std::string_view target, Level level) const;
  [[nodiscard]] Level max_level() const;
  [[nodiscard]] const std::vector<Directive> &directives() const { return directives_; }

private:
  std::vector<Directive> directives_; // longest target first
};

enum class Style : std::uint8_t { Auto, Always, Never };

/// Installs `filter` and `style` as the process's logger. Called once at
/// start-up; later calls replace the filter (tests use that).
void install(Filter filter, Style style);

/// Reads `ORVEX_LOG` and `ORVEX_LOG_STYLE` and installs the logger.
void init_from_env();

/// The most verbose level any directive enables; `Off` when logging is off.
extern std::atomic<std::uint8_t> g_max_level;

bool enabled(std::string_view target, Level level);

/// Writes one record to standard error: "LEVEL target: message".
void write(std::string_view target, Level level, std::string_view message);

template <typename... Args>
void record(std::string_view target, Level level, fmt::format_string<Args...> format,
            Args &&...args) {
  if (enabled(target, level)) {
    write(target, level, fmt::format(format, std::forward<Args>(args)...));
  }
}

} // namespace orvex::log

#define ORVEX_LOG_AT(level, target, ...)                                                           \
  do {                                                                                             \
    if (static_cast<std::uint8_t>(level) <=                                                        \
        ::orvex::log::g_max_level.load(std::memory_order_relaxed)) {                               \
      ::orvex::log::record(target, level, __VA_ARGS__);                                            \
    }                                                                                              \
  } while (false)

#define ORVEX_ERROR(target, ...) ORVEX_LOG_AT(::orvex::log::Level::Error, target, __VA_ARGS__)
#define ORVEX_WARN(target, ...) ORVEX_LOG_AT(::orvex::log::Level::Warn, target, __VA_ARGS__)
#define ORVEX_INFO(target, ...) ORVEX_LOG_AT(::orvex::log::Level::Info, target, __VA_ARGS__)
#define ORVEX_DEBUG(target, ...) ORVEX_LOG_AT(::orvex::log::Level::Debug, target, __VA_ARGS__)
#define ORVEX_TRACE(target, ...) ORVEX_LOG_AT(::orvex::log::Level::Trace, target, __VA_ARGS__)
