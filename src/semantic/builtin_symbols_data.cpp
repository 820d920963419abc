// The built-in R symbol texts of src/semantic/data/, compiled in as they are
// on disk. The assembler copies each file's bytes into read-only data with
// `.incbin`, between a begin and an end symbol, so the build neither
// generates nor compiles a 600 KB literal and the bytes (CR LF included)
// reach the program unchanged. The build passes the data folder as
// ORVEX_SEMANTIC_DATA_DIR and rebuilds this file when a data file changes;
// ccache sees the `.incbin` and never serves this object from its cache.
#include <array>
#include <span>
#include <string_view>

#include "src/semantic/builtin_symbols.hpp"
#include "src/semantic/default_formals.hpp"

#ifndef ORVEX_SEMANTIC_DATA_DIR
#error "the build must define ORVEX_SEMANTIC_DATA_DIR as the folder of the symbol data"
#endif

// One file between `<symbol>_begin` and `<symbol>_end`, hidden so that the
// symbols stay inside the program (ELF assembler syntax).
#define ORVEX_EMBED_FILE(symbol, file)                                                             \
  ".pushsection .rodata\n"                                                                         \
  ".global " #symbol "_begin\n"                                                                    \
  ".hidden " #symbol "_begin\n" #symbol "_begin:\n"                                                \
  ".incbin \"" ORVEX_SEMANTIC_DATA_DIR "/" file "\"\n"                                             \
  ".global " #symbol "_end\n"                                                                      \
  ".hidden " #symbol "_end\n" #symbol "_end:\n"                                                    \
  ".popsection\n"

__asm__(ORVEX_EMBED_FILE(orvex_symbols_base, "base.txt")                //
        ORVEX_EMBED_FILE(orvex_symbols_utils, "utils.txt")              //
        ORVEX_EMBED_FILE(orvex_symbols_stats, "stats.txt")              //
        ORVEX_EMBED_FILE(orvex_symbols_methods, "methods.txt")          //
        ORVEX_EMBED_FILE(orvex_symbols_datasets, "datasets.txt")        //
        ORVEX_EMBED_FILE(orvex_symbols_grDevices, "grDevices.txt")      //
        ORVEX_EMBED_FILE(orvex_symbols_graphics, "graphics.txt")        //
        ORVEX_EMBED_FILE(orvex_symbols_packages, "package_exports.txt") //
        ORVEX_EMBED_FILE(orvex_default_formals, "default_formals.txt"));

#undef ORVEX_EMBED_FILE

#define ORVEX_DECLARE_EMBEDDED(symbol)                                                             \
  extern "C" const char symbol##_begin[];                                                          \
  extern "C" const char symbol##_end[];

ORVEX_DECLARE_EMBEDDED(orvex_symbols_base)
ORVEX_DECLARE_EMBEDDED(orvex_symbols_utils)
ORVEX_DECLARE_EMBEDDED(orvex_symbols_stats)
ORVEX_DECLARE_EMBEDDED(orvex_symbols_methods)
ORVEX_DECLARE_EMBEDDED(orvex_symbols_datasets)
ORVEX_DECLARE_EMBEDDED(orvex_symbols_grDevices)
ORVEX_DECLARE_EMBEDDED(orvex_symbols_graphics)
ORVEX_DECLARE_EMBEDDED(orvex_symbols_packages)
ORVEX_DECLARE_EMBEDDED(orvex_default_formals)

#undef ORVEX_DECLARE_EMBEDDED

namespace orvex::semantic {

namespace {

std::string_view embedded(const char *begin, const char *end) noexcept {
  return {begin, static_cast<std::size_t>(end - begin)};
}

} // namespace

std::string_view embedded_default_formals_text() noexcept {
  return embedded(orvex_default_formals_begin, orvex_default_formals_end);
}

std::string_view embedded_package_export_text() noexcept {
  return embedded(orvex_symbols_packages_begin, orvex_symbols_packages_end);
}

std::span<const DefaultPackageText> embedded_default_package_texts() noexcept {
  // A function-local static: filled in by the first call, not at start-up.
  static const std::array<DefaultPackageText, 7> lists = {{
      {"base", embedded(orvex_symbols_base_begin, orvex_symbols_base_end)},
      {"utils", embedded(orvex_symbols_utils_begin, orvex_symbols_utils_end)},
      {"stats", embedded(orvex_symbols_stats_begin, orvex_symbols_stats_end)},
      {"methods", embedded(orvex_symbols_methods_begin, orvex_symbols_methods_end)},
      {"datasets", embedded(orvex_symbols_datasets_begin, orvex_symbols_datasets_end)},
      {"grDevices", embedded(orvex_symbols_grDevices_begin, orvex_symbols_grDevices_end)},
      {"graphics", embedded(orvex_symbols_graphics_begin, orvex_symbols_graphics_end)},
  }};
  return lists;
}

} // namespace orvex::semantic
