# Small helpers so that each folder only has to list what it is, not how to build it.

# yox_add_library(<name> <dir>... [LINKS <targets>...])
# A static library of every .cpp in the given folders; an interface library while they hold none.
function(yox_add_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_UNPARSED_ARGUMENTS})
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}" ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# The label a sanitizer build runs ("asan" or "tsan"); empty in the normal build.
function(yox_sanitizer_label out)
  if(YOX_ASAN)
    set(${out} "asan" PARENT_SCOPE)
  elseif(YOX_TSAN)
    set(${out} "tsan" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Every test case's time limit in seconds unless its suite names another: far above what any case
# takes under the sanitizers, so that only a hang reaches it (and fails that test alone).
set(YOX_TEST_TIMEOUT 600 CACHE STRING "Default ctest TIMEOUT of each test case, in seconds")

# yox_add_test_suite(<name> [SOURCES <files>...] [DIR <dir>] [LINKS <targets>...] [LABELS <labels>...]
#                    [TIMEOUT <seconds>])
# One GoogleTest executable; every test in it is registered with CTest under the given labels:
#   asan      also built and run in the AddressSanitizer + UndefinedBehaviorSanitizer build
#   tsan      also built and run in the ThreadSanitizer build
#   display   needs an X display: `make test` runs it under `xvfb-run -a`
#   realtime  starts a sound server of its own: its tests never run at the same time as another
#             realtime test (one ctest resource lock)
# A sanitizer build declares the suites without its label but leaves them out of `all` and of
# CTest, so that it compiles only what its own suites need. The executable joins the target
# yox_tests (every suite of this build and, through their dependencies, the libraries and plug-in
# modules they need). GoogleTest and the common standard headers come precompiled, shared by every
# suite. Run one suite alone with `ctest -R`.
function(yox_add_test_suite name)
  cmake_parse_arguments(ARG "" "DIR;TIMEOUT" "SOURCES;LINKS;LABELS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_DIR)
    file(GLOB found CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
    list(APPEND sources ${found})
  endif()
  if(NOT sources)
    return()
  endif()

  yox_sanitizer_label(sanitizer)
  set(in_this_build TRUE)
  if(sanitizer AND NOT sanitizer IN_LIST ARG_LABELS)
    set(in_this_build FALSE)
  endif()

  if(in_this_build)
    add_executable(${name} ${sources})
    add_dependencies(yox_tests ${name})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${sources})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} yox_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM yox_test_pch)
  # Every suite compiles with -pthread (GTK's flags bring it to some), so that the shared
  # precompiled headers, built with it, stay valid for all of them.
  target_compile_options(${name} PRIVATE -pthread)
  if(NOT in_this_build)
    return()
  endif()

  # gtest_discover_tests passes only the first item of a list property on, so the labels are
  # joined into one ("asan-tsan"); `ctest -L` matches labels as regular expressions.
  list(JOIN ARG_LABELS "-" label)
  if(NOT label)
    set(label "main")
  endif()
  set(timeout ${YOX_TEST_TIMEOUT})
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set(properties LABELS "${label}" TIMEOUT ${timeout})
  if("realtime" IN_LIST ARG_LABELS)
    list(APPEND properties RESOURCE_LOCK yox_sound_server)
  endif()
  # Tests on a display share one X server (and its one pointer and keyboard): never two at once.
  if("display" IN_LIST ARG_LABELS)
    list(APPEND properties RESOURCE_LOCK x_display)
  endif()
  # Libraries that are not instrumented synchronise in ways ThreadSanitizer cannot see: reports from
  # inside them are suppressed (tests/sanitizers/tsan-suppressions.txt).
  if(YOX_TSAN)
    list(APPEND properties ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/tsan-suppressions.txt")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# The targets every test suite joins: yox_tests (what `make test` builds in a sanitizer build) and
# yox_test_pch, the owner of the precompiled headers (GoogleTest and the standard headers most
# suites include) that every suite reuses. The owner is an executable so that its headers are
# compiled with the suites' own flags (-fPIE included); it holds no test.
function(yox_add_test_targets)
  add_custom_target(yox_tests)
  add_executable(yox_test_pch EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/cmake/TestPrecompiledHeaders.cpp")
  target_link_libraries(yox_test_pch PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(yox_test_pch PRIVATE -pthread)
  target_precompile_headers(yox_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <set> <string>
    <thread> <vector>)
endfunction()
