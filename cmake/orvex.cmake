# Shared settings for every target of our own.

set(ORVEX_WARNINGS -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports -Wrestrict inside libstdc++'s own string code at -O2 and
  # above (a known false positive), which would fail warning-clean builds.
  list(APPEND ORVEX_WARNINGS -Wno-restrict)
endif()
if(ORVEX_WERROR)
  list(APPEND ORVEX_WARNINGS -Werror)
endif()

if(ORVEX_BUILD_FUZZ)
  # Every library of a fuzz build carries coverage and the sanitizers.
  add_compile_options(-stdlib=libc++ -fsanitize=fuzzer-no-link,address,undefined
                      -fno-omit-frame-pointer)
  add_link_options(-stdlib=libc++ -fsanitize=address,undefined)
endif()

add_compile_definitions($<$<OR:$<CONFIG:Debug>,$<BOOL:${ORVEX_SANITIZE}>>:ORVEX_VERIFY_TREES>)
if(ORVEX_SANITIZE)
  set(ORVEX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                            -fno-sanitize-recover=undefined)
  add_compile_options(${ORVEX_SANITIZER_FLAGS})
  add_link_options(${ORVEX_SANITIZER_FLAGS})
endif()

# orvex_library(name SOURCE_DIR dir [DEPS ...]): one library per top folder,
# made of every .cpp below the folder. New files need no CMake edit.
function(orvex_library name)
  cmake_parse_arguments(ARG "" "SOURCE_DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${ORVEX_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Links the process allocator into an executable when the build uses it.
function(orvex_use_allocator target)
  if(ORVEX_USE_MIMALLOC)
    # --no-as-needed keeps the library even though no symbol is named
    # directly: its malloc and operator new interpose the system ones.
    target_link_libraries(${target} PRIVATE -Wl,--no-as-needed mimalloc -Wl,--as-needed)
    target_compile_definitions(${target} PRIVATE ORVEX_USE_MIMALLOC=1)
  endif()
endfunction()
