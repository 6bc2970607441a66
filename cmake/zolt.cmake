# Shared build helpers: one static library per src/ folder, one test binary per tests/ folder.

set(ZOLT_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    -Wno-missing-field-initializers)  # designated initialisers may leave fields at their defaults
if(ZOLT_WERROR)
  list(APPEND ZOLT_WARNINGS -Werror)
endif()

if(ZOLT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # Two checks left out: they instrument every pointer use and were a quarter of this build's compile time
  # at -O0. A null dereference is still reported (AddressSanitizer's SEGV report with its stack), and this
  # machine's processors load misaligned data without fault.
  add_compile_options(-fno-sanitize=null,alignment)
  add_link_options(-fsanitize=address,undefined)
  # Line tables, compressed, are all a sanitizer report needs; full debug information in this second
  # build of every test doubled the disk a test run needs, which a small CI disk did not have.
  add_compile_options(-g1 -gz)
  add_link_options(-gz)
endif()

# zolt_library(NAME SOURCES files... DEPS targets...): the static library zolt_NAME.
function(zolt_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(zolt_${name} STATIC ${ARG_SOURCES})
  zolt_unity_alone(zolt_${name} ${ARG_SOURCES})
  target_include_directories(zolt_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(zolt_${name} PRIVATE ${ZOLT_WARNINGS})
  target_link_libraries(zolt_${name} PUBLIC ${ARG_DEPS})
endfunction()

# zolt_test(NAME SOURCES files... DEPS targets... [LABELS labels...] [SHARDS count] [COST seconds]): the
# GoogleTest binary NAME_tests, registered with CTest, its cases carrying the labels (for `ctest -L`).
# SHARDS, for a binary whose cases are slow, splits it into that many shards instead of ZOLT_TEST_SHARDS;
# COST, about what one shard takes, lets a run with no timings of its own start the slowest ones first.
function(zolt_test name)
  if(NOT ZOLT_UNIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS;COST" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  zolt_unity_alone(${name}_tests ${ARG_SOURCES})
  target_compile_options(${name}_tests PRIVATE ${ZOLT_WARNINGS})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} zolt_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    ZOLT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZOLT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels)
  if(ARG_LABELS)
    set(labels LABELS "${ARG_LABELS}")
  endif()
  if(ZOLT_TEST_SHARDS GREATER 0)
    set(shards ${ZOLT_TEST_SHARDS})
    if(ARG_SHARDS)
      set(shards ${ARG_SHARDS})
    endif()
    zolt_test_shards(${name}_tests ${shards} ${labels})
    if(ARG_COST)
      math(EXPR last "${shards} - 1")
      foreach(index RANGE ${last})
        set_tests_properties(${name}_tests/shard-${index} PROPERTIES COST ${ARG_COST})
      endforeach()
    endif()
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${labels})
  endif()
endfunction()

# zolt_test_shards(TARGET COUNT [LABELS labels...]): COUNT CTest entries TARGET/shard-K, each running the
# K-th of COUNT shares of the binary's cases (GoogleTest deals the cases out in turn, so the shares are
# about even). A shard fails when any of its cases does; its output names the failed cases.
function(zolt_test_shards target count)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}/shard-${index} COMMAND ${target})
    set_tests_properties(${target}/shard-${index} PROPERTIES TIMEOUT 900
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${count};GTEST_SHARD_INDEX=${index}")
    if(ARG_LABELS)
      set_tests_properties(${target}/shard-${index} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endforeach()
endfunction()

# zolt_window_target(TARGET): TARGET is run by a test of the window (the program, a web-view test binary);
# the target `window_tests` builds all of them, so the test command can start those tests before the unit
# tests are built.
function(zolt_window_target target)
  set_property(GLOBAL APPEND PROPERTY ZOLT_WINDOW_TARGETS ${target})
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(zolt_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()
