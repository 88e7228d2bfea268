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

# yox_add_test_suite(<name> [SOURCES <files>...] [DIR <dir>] [LINKS <targets>...] [LABELS <labels>...])
# One GoogleTest executable; every test in it is registered with CTest under the given labels
# ("asan" and "tsan" also run the suite in the sanitizer builds of `make test`; run one suite
# alone with `ctest -R`).
function(yox_add_test_suite name)
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;LINKS;LABELS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_DIR)
    file(GLOB found CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
    list(APPEND sources ${found})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} yox_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # gtest_discover_tests passes only the first item of a list property on, so the labels are
  # joined into one ("asan-tsan"); `ctest -L` matches labels as regular expressions.
  list(JOIN ARG_LABELS "-" label)
  if(NOT label)
    set(label "main")
  endif()
  # Tests on a display share one X server (and its one pointer and keyboard): never two at once.
  set(serial "")
  if("display" IN_LIST ARG_LABELS)
    set(serial RESOURCE_LOCK x_display)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${label}" ${serial})
endfunction()
