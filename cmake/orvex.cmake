# Shared settings for every target of our own.

set(ORVEX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wformat=2
                    -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports -Wrestrict inside libstdc++'s own string code at -O2 and
  # above (a known false positive), which would fail warning-clean builds.
  list(APPEND ORVEX_WARNINGS -Wno-restrict)
endif()
if(ORVEX_WERROR)
  list(APPEND ORVEX_WARNINGS -Werror)
endif()

# lld links the large programs (every test program holds most layers) in a
# fraction of the default linker's time; the default linker serves where lld
# is missing.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORVEX_HAVE_LLD)
if(ORVEX_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Test code needs no more than -O1 in optimised builds: the code under test is
# optimised in its own libraries, and a test unit compiles in about a third
# less time. Under the sanitizers test code is compiled at -Og: instrumenting
# the test framework's expanded assertions at -O1 nearly doubles a unit's
# compile time, and -Og costs little more than -O0 while the inline code that
# a test unit instantiates (and the linker may keep for the whole program:
# JSON parsing, containers) stays fast enough. The code under test keeps the
# build's level.
# `orvex_test_code(target)` applies it.
function(orvex_test_code target)
  if(ORVEX_SANITIZE OR ORVEX_TSAN)
    target_compile_options(${target} PRIVATE -Og)
  elseif(CMAKE_BUILD_TYPE MATCHES "^Rel")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

if(ORVEX_BUILD_FUZZ)
  # Every library of a fuzz build carries coverage and the sanitizers. A
  # finding of UndefinedBehaviorSanitizer stops the run as a crash does, so
  # the fuzzer keeps the input, and libc++ checks its own preconditions
  # (an index past the end of a vector or string view).
  add_compile_options(-stdlib=libc++ -fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer
                      -D_LIBCPP_ENABLE_ASSERTIONS=1)
  add_link_options(-stdlib=libc++ -fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()

if(ORVEX_SANITIZE)
  set(ORVEX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                            -fno-sanitize-recover=undefined)
  add_compile_options(${ORVEX_SANITIZER_FLAGS})
  add_link_options(${ORVEX_SANITIZER_FLAGS})
  # The instrumented programs are linked at a fixed address: as position
  # independent executables they carry two million relative relocations
  # (the sanitizers' descriptors of globals and source locations), which
  # the loader writes into every page of their data at each start. A test
  # case is one process, and so is each `orvex` a test starts: the start
  # drops from about half a second to a third.
  add_link_options(-no-pie)
endif()

if(ORVEX_TSAN)
  set(ORVEX_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${ORVEX_SANITIZER_FLAGS})
  add_link_options(${ORVEX_SANITIZER_FLAGS})
endif()

# Debug and sanitizer builds check the standard library's preconditions
# (indices in range, non-empty containers on front() and back()) and verify
# every tree the parser and the incremental reparse build.
set(ORVEX_CHECKED_BUILD $<OR:$<CONFIG:Debug>,$<BOOL:${ORVEX_SANITIZE}>,$<BOOL:${ORVEX_TSAN}>>)
add_compile_definitions($<${ORVEX_CHECKED_BUILD}:_GLIBCXX_ASSERTIONS>
                        $<${ORVEX_CHECKED_BUILD}:ORVEX_VERIFY_TREES>)

# Every library sees only its own headers and those of the libraries it
# links: each gets an include root of its own under the build folder, holding
# one link named as its folder is named in includes (`src/config`,
# `orvex-parser`) that points at the folder. Includes stay rooted at the
# repository (`#include "src/config/config.hpp"`), and an include of a layer
# the library does not link fails to build.
set(ORVEX_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

# orvex_include_root(name FOLDER folder): the include root `name` that shows
# the repository folder `folder` (relative to the repository) and nothing else.
function(orvex_include_root name)
  cmake_parse_arguments(ARG "" "FOLDER" "" ${ARGN})
  set(root ${ORVEX_INCLUDE_ROOTS}/${name})
  set(link ${root}/${ARG_FOLDER})
  get_filename_component(link_parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${ARG_FOLDER} ${link} SYMBOLIC)
  endif()
  set(${name}_INCLUDE_ROOT ${root} PARENT_SCOPE)
endfunction()

# Most of a unit's compile time is the headers it shares with its
# neighbours, so a library compiles eight of its files as one unit (a unity
# build). A file's helpers therefore have names no other file of its library
# uses, and each file includes what it uses (`-DORVEX_UNITY_BUILD=OFF`
# compiles file by file, which checks that). The linter compiles file by
# file: adding or editing a rule rebuilds that rule alone.
# `-DORVEX_UNITY_BATCH=0` puts each target's files in one unit, which shows
# at once every name that two files of a target share. GCC takes a type of
# an included file that uses the anonymous namespace for a header's, so its
# subobject-linkage warning does not apply to these units.
option(ORVEX_UNITY_BUILD "Compile libraries and test programs eight files to a unit" ON)
# Precompiled headers where units share most of their headers and are small
# (the linter's rules). `-DORVEX_UNITY_BUILD=OFF` turns them off too, so that
# the file-by-file build still checks that each file includes what it uses.
option(ORVEX_PRECOMPILED_HEADERS "Precompile the headers the linter's rules share" ${ORVEX_UNITY_BUILD})
set(ORVEX_UNITY_BATCH 8 CACHE STRING "Files per unit of a unity build (0: all of a target's)")
function(orvex_unity_build target)
  if(ORVEX_UNITY_BUILD AND NOT target STREQUAL "orvex_linter")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                               UNITY_BUILD_BATCH_SIZE ${ORVEX_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# orvex_library(name FOLDER folder [DEPS ...] [PRIVATE_DEPS ...]
#               [EXCLUDE_DIRS ...]): one library per top folder (`folder`
# relative to the repository), made of every .cpp below the folder except
# those under EXCLUDE_DIRS (sub-folders that are libraries of their own).
# New files need no CMake edit. DEPS are the layers its headers use; they
# are passed on to the libraries that link this one.
function(orvex_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPS;PRIVATE_DEPS;EXCLUDE_DIRS" ${ARGN})
  set(folder ${PROJECT_SOURCE_DIR}/${ARG_FOLDER})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "^${folder}/main\\.cpp$")
  foreach(excluded ${ARG_EXCLUDE_DIRS})
    list(FILTER sources EXCLUDE REGEX "^${folder}/${excluded}/")
  endforeach()
  orvex_include_root(${name} FOLDER ${ARG_FOLDER})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${${name}_INCLUDE_ROOT})
    target_compile_options(${name} PRIVATE ${ORVEX_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    orvex_unity_build(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${${name}_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Links the process allocator into an executable when the build uses it.
# The operator new and delete of our own are one object library, compiled
# once and linked into every executable that asks for them.
function(orvex_use_allocator target)
  if(ORVEX_USE_MIMALLOC)
    if(NOT TARGET orvex_allocator)
      add_library(orvex_allocator OBJECT ${PROJECT_SOURCE_DIR}/cmake/mimalloc_operator_new.cpp)
      target_compile_options(orvex_allocator PRIVATE ${ORVEX_WARNINGS})
      target_link_libraries(orvex_allocator PRIVATE mimalloc)
    endif()
    # --no-as-needed keeps the library even though no symbol is named
    # directly: its malloc interposes the system one. operator new and delete
    # are our own, on mimalloc, so that a failed allocation throws.
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:orvex_allocator>)
    target_link_libraries(${target} PRIVATE -Wl,--no-as-needed mimalloc -Wl,--as-needed)
    target_compile_definitions(${target} PRIVATE ORVEX_USE_MIMALLOC=1)
  endif()
endfunction()
