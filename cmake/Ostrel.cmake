# ostrel_sources(<target> <folder>...): add every .cpp of the folders to a target.
function(ostrel_sources target)
  foreach(dir ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    target_sources(${target} PRIVATE ${srcs})
  endforeach()
endfunction()

# ostrel_folder_sources(<out> <folder>... [EXCLUDE <file>...]): every .cpp of the folders.
function(ostrel_folder_sources out)
  cmake_parse_arguments(A "" "" "EXCLUDE" ${ARGN})
  set(all)
  foreach(dir ${A_UNPARSED_ARGUMENTS})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND all ${srcs})
  endforeach()
  foreach(ex ${A_EXCLUDE})
    list(REMOVE_ITEM all ${CMAKE_SOURCE_DIR}/${ex})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Most of an engine source's compile time goes to reading the headers of its
# subsystem (a server source reads some 80,000 lines): each library's sources
# are compiled in batches that read them once. A source with options of its
# own (the interpreter's) stays out of the batches.
option(OSTREL_UNITY_LIBS "Compile each engine and tool library's sources in batches of eight" ON)

# ostrel_unbatched(<file>...): sources of the calling folder (or below) that
# are compiled alone, as their file-local names clash with another's.
function(ostrel_unbatched)
  foreach(file ${ARGN})
    get_filename_component(path ${file} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY ostrel_unbatched_sources ${path})
  endforeach()
endfunction()

# ostrel_batched(<target>): the target's sources compiled in batches.
function(ostrel_batched name)
  if(OSTREL_UNITY_LIBS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    get_property(alone GLOBAL PROPERTY ostrel_unbatched_sources)
    get_target_property(srcs ${name} SOURCES)
    foreach(src ${srcs})
      if(src IN_LIST alone)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

# ostrel_library(<name> FOLDERS <dir>... [EXCLUDE <file>...] [DEPS <lib>...])
function(ostrel_library name)
  cmake_parse_arguments(A "" "" "FOLDERS;EXCLUDE;DEPS" ${ARGN})
  ostrel_folder_sources(all ${A_FOLDERS} EXCLUDE ${A_EXCLUDE})
  add_library(${name} STATIC ${all})
  ostrel_batched(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# Test sources keep the names of their own helpers apart, so that they can
# be compiled in batches; a source that reads both client and server headers
# (which name some constants alike) is kept out of the batches.
option(OSTREL_UNITY_TESTS "Compile each test program's sources in batches of eight" ON)

# GoogleTest's headers and the standard ones that most tests read cost a
# batch of test sources seconds to read: under clang every test program
# takes them from one header compiled ahead, which nearly halves the tests' compile
# time. g++ reads its 128 MB precompiled header about as slowly as the
# headers themselves, and reads it only where the program's macros are the
# same (SDL's -D_REENTRANT is not everywhere), so it goes without. So does a
# build through ccache, which compiles anew every source that reads a
# precompiled header, where it could have reused its object.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(test_pch_default ON)
else()
  set(test_pch_default OFF)
endif()
option(OSTREL_TEST_PCH "Read the test programs' common headers from one precompiled header" ${test_pch_default})

# ostrel_test_options(<target>): the compile options of a test program's sources.
function(ostrel_test_options name)
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  # The code under test is built optimised; the tests themselves are mostly
  # assertion macros, which take twice as long to compile optimised (and four
  # times under the sanitizers) for no gain in what they check.
  # Line tables are enough to place a failure or a sanitizer report in a test.
  target_compile_options(${name} PRIVATE -O0 -g1)
  # The fuzzer's coverage marks serve the code under test, not the tests.
  if(OSTREL_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# ostrel_test_program(<target>): a GoogleTest program's compilation.
function(ostrel_test_program name)
  ostrel_test_options(${name})
  if(OSTREL_SANITIZE)
    if(NOT TARGET ostrel_death_test_leaks)
      add_library(ostrel_death_test_leaks OBJECT ${CMAKE_SOURCE_DIR}/tests/support/death_test_leaks.cpp)
    endif()
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:ostrel_death_test_leaks>)
  endif()
  if(OSTREL_TEST_PCH)
    # Compiled once, with the test programs' own options, for them all.
    if(NOT TARGET ostrel_test_headers)
      set(anchor ${CMAKE_BINARY_DIR}/ostrel_test_headers.cpp)
      file(CONFIGURE OUTPUT ${anchor} CONTENT "// The precompiled header's own compilation.\n")
      add_library(ostrel_test_headers OBJECT ${anchor})
      ostrel_test_options(ostrel_test_headers)
      target_precompile_headers(ostrel_test_headers PRIVATE
        <gtest/gtest.h> <gmock/gmock.h>
        <algorithm> <array> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
        <fstream> <functional> <iterator> <limits> <map> <memory> <random> <set> <sstream>
        <string> <vector>)
    endif()
    target_precompile_headers(${name} REUSE_FROM ostrel_test_headers)
  endif()
  # Most of a test source's compile time goes to reading the GoogleTest
  # headers: a batch of sources read them once.
  if(OSTREL_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # g++ takes a batched source for a header, and warns of every test whose
    # fixture lies in the source's anonymous namespace.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# ostrel_test(<name> [LIBS <lib>...] [ENV <VAR=value>...] [LABELS <label>...] [FILTER <gtest filter>]):
# one GoogleTest binary from every .cpp in the calling folder.
function(ostrel_test name)
  cmake_parse_arguments(A "" "FILTER" "LIBS;ENV;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock)
  ostrel_test_program(${name})
  set(env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
          OSTREL_SOURCE_DIR=${CMAKE_SOURCE_DIR} OSTREL_BINARY_DIR=${CMAKE_BINARY_DIR} ${A_ENV})
  # Every test runs under `env` with these variables: gtest_discover_tests
  # cannot pass a list-valued ENVIRONMENT property (only its first entry arrived).
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${env}")
  # Run by hand, outside ctest, the program sets the same variables itself
  # unless they are set already: a test reading a folder from one would
  # otherwise fail on a null name.
  set(defaults "")
  foreach(item IN LISTS env)
    string(FIND "${item}" "=" eq)
    string(SUBSTRING "${item}" 0 ${eq} var)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${item}" ${from} -1 value)
    string(APPEND defaults "        setenv(\"${var}\", R\"ostrel(${value})ostrel\", 0);\n")
  endforeach()
  set(defaults_cpp ${CMAKE_CURRENT_BINARY_DIR}/${name}_env_defaults.cpp)
  file(CONFIGURE OUTPUT ${defaults_cpp} CONTENT
"// Written by the build: the variables ctest gives this test program.
#include <cstdlib>

namespace {
struct EnvDefaults {
    EnvDefaults()
    {
${defaults}    }
} env_defaults;
} // namespace
")
  target_sources(${name} PRIVATE ${defaults_cpp})
  set_source_files_properties(${defaults_cpp} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # FILTER: a gtest filter for the tests listed (those left out run as tests of their own).
  set(filter)
  if(A_FILTER)
    set(filter TEST_FILTER ${A_FILTER})
  endif()
  if(OSTREL_TESTS_BY_SUITE)
    ostrel_discover_suites(${name} "${A_LABELS}" "${A_FILTER}")
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS "${A_LABELS}"
      DISCOVERY_TIMEOUT 60 ${filter})
  endif()
endfunction()

# Under the sanitizers a test process takes some 0.2 s of processor time to
# start and end (mapping the program, the leak check's scan at exit), more
# than most tests take to run: there each test suite runs in one process, as
# one CTest test named for the suite.
if(OSTREL_SANITIZE)
  set(tests_by_suite_default ON)
else()
  set(tests_by_suite_default OFF)
endif()
option(OSTREL_TESTS_BY_SUITE "Register one CTest test per GoogleTest suite instead of one per test" ${tests_by_suite_default})

# ostrel_discover_suites(<target> <labels> <filter>): after each build of the
# test program, register its suites (those the gtest filter leaves) as tests.
function(ostrel_discover_suites name labels filter)
  get_property(executor TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS ${tests_file}
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D "TEST_EXECUTOR=${executor}"
            -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D "TEST_LABELS=${labels}" -D "TEST_FILTER=${filter}"
            -D CTEST_FILE=${tests_file} -P ${CMAKE_SOURCE_DIR}/cmake/suite_tests.cmake
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${tests_file}\")\n  include(\"${tests_file}\")\nelse()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# ostrel_fuzzer(<name> <source> LIBS <lib>...): a libFuzzer target (with
# OSTREL_FUZZ) and, in a build with the tests, a program that replays the
# target's committed corpus (tests/fixtures/fuzz/<name>) once, as a test. The
# source is compiled once for both; the replay program lies in replay/ under
# the folder's build, apart from the fuzz targets that scripts/fuzz.sh runs.
# Both programs link LIBS themselves: an object library among them (a
# program's renderer choice) reaches a program only when linked directly.
function(ostrel_fuzzer name source)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  add_library(${name}_entry OBJECT ${source})
  target_link_libraries(${name}_entry PUBLIC ${A_LIBS})
  target_include_directories(${name}_entry PUBLIC ${CMAKE_SOURCE_DIR})
  if(OSTREL_FUZZ)
    add_executable(${name})
    target_link_libraries(${name} PRIVATE ${name}_entry ${A_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
  if(OSTREL_TESTS)
    if(NOT TARGET ostrel_fuzz_replay)
      add_library(ostrel_fuzz_replay OBJECT ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    endif()
    add_executable(${name}_replay)
    target_link_libraries(${name}_replay PRIVATE ${name}_entry ostrel_fuzz_replay ${A_LIBS})
    set_target_properties(${name}_replay PROPERTIES
      OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/replay)
    add_test(NAME ${name}_corpus COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/tests/fixtures/fuzz/${name})
    set_tests_properties(${name}_corpus PROPERTIES
      ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;OSTREL_NO_MESSAGE_BOX=1" LABELS fuzz_corpus)
  endif()
endfunction()

# ostrel_add_subfolders(): add every subfolder of the calling folder that has
# a CMakeLists.txt (tests/, bench/, fuzz/ and tools/ grow this way).
function(ostrel_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# ostrel_reaches_renderer(<out> <file>): TRUE where <file>, itself or through
# the project's headers it includes, includes a header that only a renderer's
# include folder holds (the two programs' "renderer/*.h"). Such a file
# compiles differently for each program; any other compiles the same for
# both, so it is compiled once. Every file read is a dependency of the
# configuration: an edit that changes what a file includes sorts it again.
function(ostrel_reaches_renderer out file)
  get_property(known GLOBAL PROPERTY ostrel_reaches_${file} SET)
  if(known)
    get_property(result GLOBAL PROPERTY ostrel_reaches_${file})
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  # A header reached again while it is read counts as reaching none.
  set_property(GLOBAL PROPERTY ostrel_reaches_${file} FALSE)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  set(renderer_folders ${CMAKE_SOURCE_DIR}/render/include ${CMAKE_SOURCE_DIR}/gl/include)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  get_filename_component(dir ${file} DIRECTORY)
  set(result FALSE)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    # The compiler's order: beside the file, then the source root, then the renderer's folder.
    set(found "")
    foreach(base ${dir} ${CMAKE_SOURCE_DIR})
      if(NOT found AND EXISTS ${base}/${name})
        set(found ${base}/${name})
      endif()
    endforeach()
    if(found)
      get_filename_component(found ${found} ABSOLUTE)
    endif()
    foreach(base ${renderer_folders})
      if(found)
        cmake_path(IS_PREFIX base ${found} inside)
      else()
        set(inside FALSE)
        if(EXISTS ${base}/${name})
          set(inside TRUE)
        endif()
      endif()
      if(inside)
        set(result TRUE)
      endif()
    endforeach()
    if(found AND NOT result)
      ostrel_reaches_renderer(inner ${found})
      if(inner)
        set(result TRUE)
      endif()
    endif()
    if(result)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY ostrel_reaches_${file} ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# ostrel_shared_objects(<name> <own> [BATCHED] SOURCES <file>... DEPS <lib>...): the
# sources that reach no renderer header, compiled once into the object
# library <name> (made by the first call; DEPS give its include folders);
# <own> is set to the rest, which each program's library compiles itself.
# BATCHED: the object library's sources are compiled in batches.
function(ostrel_shared_objects name own)
  cmake_parse_arguments(A "BATCHED" "" "SOURCES;DEPS" ${ARGN})
  set(shared)
  set(rest)
  foreach(src ${A_SOURCES})
    ostrel_reaches_renderer(reaches ${src})
    if(reaches)
      list(APPEND rest ${src})
    else()
      list(APPEND shared ${src})
    endif()
  endforeach()
  if(shared AND NOT TARGET ${name})
    add_library(${name} OBJECT ${shared})
    if(A_BATCHED)
      ostrel_batched(${name})
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  set(${own} ${rest} PARENT_SCOPE)
endfunction()

# ostrel_program_library(<name> SHARED <object library> SHARED_DEPS <lib>...
#                        SOURCES <file>... DEPS <lib>...):
# one program's copy of a library that both programs link: its own
# compilation of the sources that reach a renderer header, and the objects
# of the rest, compiled once for both. SHARED_DEPS are the libraries of DEPS
# that are the same for both programs: the shared objects see no renderer.
# Its sources are compiled alone: a program that links a part of the client
# without a renderer (a fuzz target, a benchmark) takes only the objects it
# needs, and a batch would bring in the sources that ask for the renderer.
function(ostrel_program_library name)
  cmake_parse_arguments(A "" "SHARED" "SHARED_DEPS;SOURCES;DEPS" ${ARGN})
  ostrel_shared_objects(${A_SHARED} own SOURCES ${A_SOURCES} DEPS ${A_SHARED_DEPS})
  add_library(${name} STATIC ${own})
  if(TARGET ${A_SHARED})
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${A_SHARED}>)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# ostrel_renderer(<name> FOLDERS <dir>... INCLUDE <dir> [DEPS <lib>...]): one
# program's renderer: its own folders and world/view, the logic both programs
# share, compiled against that program's renderer headers (INCLUDE holds
# renderer/*.h). Each program links exactly one of these.
function(ostrel_renderer name)
  cmake_parse_arguments(A "UNBATCHED" "INCLUDE" "FOLDERS;DEPS" ${ARGN})
  ostrel_folder_sources(view world/view)
  ostrel_shared_objects(ostrel_view_shared view_own BATCHED SOURCES ${view} DEPS ostrel_world ostrel_sys)
  ostrel_library(${name} FOLDERS ${A_FOLDERS} DEPS ${A_DEPS})
  target_sources(${name} PRIVATE ${view_own})
  if(A_UNBATCHED)
    # A program that links a few of the renderer's objects (the OpenGL
    # bench) must not be handed a whole batch of them.
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  else()
    ostrel_batched(${name})
  endif()
  if(TARGET ostrel_view_shared)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:ostrel_view_shared>)
  endif()
  target_include_directories(${name} PUBLIC ${A_INCLUDE})
endfunction()

# ostrel_client_library(<name> <renderer>): the client compiled against one
# program's renderer; the renderer objects of client_video_*.cpp stand beside it.
function(ostrel_client_library name renderer)
  ostrel_folder_sources(srcs client
                        EXCLUDE client/client_video_soft.cpp client/client_video_gl.cpp client/client_video_none.cpp)
  set(shared_deps ostrel_net ostrel_world ostrel_sound ostrel_sys)
  ostrel_program_library(${name} SHARED ostrel_client_shared SHARED_DEPS ${shared_deps} SOURCES ${srcs}
                         DEPS ${renderer} ${shared_deps})
endfunction()

# ostrel_engine_library(<name> <client>): the engine object over one program's client.
function(ostrel_engine_library name client)
  ostrel_program_library(${name} SHARED ostrel_engine_shared
                         SHARED_DEPS ostrel_server ostrel_world ostrel_sound ostrel_net ostrel_sys
                         SOURCES ${CMAKE_SOURCE_DIR}/engine/engine.cpp ${CMAKE_SOURCE_DIR}/engine/entry.cpp
                                 ${CMAKE_SOURCE_DIR}/engine/dedicated_console.cpp ${CMAKE_SOURCE_DIR}/engine/frame_pacer.cpp
                         DEPS ostrel_server ${client} ostrel_net ostrel_sys)
endfunction()

# ostrel_program_pair(<name> SOURCES <file>... [SOFT <lib>... GL <lib>...]
#                     [DEPENDS <target>...]): one source set built once over
# each program, <name>_soft and <name>_gl (the latter with OSTREL_PROGRAM_GL
# defined), each linking only its own program's libraries: the engine and the
# client's renderer object unless SOFT and GL name others.
function(ostrel_program_pair name)
  cmake_parse_arguments(A "" "" "SOURCES;SOFT;GL;DEPENDS" ${ARGN})
  if(NOT A_SOFT)
    set(A_SOFT ostrel_engine ostrel_client_soft)
  endif()
  if(NOT A_GL)
    set(A_GL ostrel_engine_gl ostrel_client_gl)
  endif()
  foreach(program SOFT GL)
    string(TOLOWER ${program} suffix)
    add_executable(${name}_${suffix} ${A_SOURCES})
    target_link_libraries(${name}_${suffix} PRIVATE ${A_${program}})
    target_include_directories(${name}_${suffix} PRIVATE ${CMAKE_SOURCE_DIR})
    if(A_DEPENDS)
      add_dependencies(${name}_${suffix} ${A_DEPENDS})
    endif()
  endforeach()
  target_compile_definitions(${name}_gl PRIVATE OSTREL_PROGRAM_GL)
endfunction()

# ostrel_each_library(<folder> <command> <types>...): calls <command>(<target>)
# for every library of one of the types in the folder and those below.
function(ostrel_each_library dir command)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type IN_LIST ARGN)
      cmake_language(CALL ${command} ${target})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder ${folders})
    ostrel_each_library(${folder} ${command} ${ARGN})
  endforeach()
endfunction()

# ostrel_libraries_on_demand(<folder>): the libraries of the folder and those
# below leave "all"; each is still built for every program that links it.
function(ostrel_leave_all target)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endfunction()
function(ostrel_libraries_on_demand dir)
  ostrel_each_library(${dir} ostrel_leave_all STATIC_LIBRARY OBJECT_LIBRARY)
endfunction()
