# Helpers for tests, fuzz targets and benchmarks.
#
#   zc_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS threads] [TIMEOUT seconds]
#               [SHARDS n | PER_TEST])
#     A GoogleTest executable. Label "threads" marks suites that start threads,
#     so the ThreadSanitizer run picks them.
#     CTest runs the suite as n processes (SHARDS, default 1), each taking every
#     n-th test (GoogleTest's sharding): NAME, or NAME.1of4 ... NAME.4of4. A
#     process costs about a second on a busy two-core machine under the
#     sanitizers (loading, the libraries' set-up, the leak check at exit), and
#     a process per test took more than half of the suite's time; a suite
#     whose whole run takes more than about a minute there is split so that
#     the shards fill the cores. PER_TEST: each TEST is a CTest test of its
#     own, for suites of long tests that are replayed one at a time by name.
#     Run one test of a sharded suite with the program and --gtest_filter.
#     TIMEOUT: the limit of each CTest test (default 300 s a test, 1200 s a shard).
#
#   zc_add_fuzz(NAME SOURCE fuzz.cpp CORPUS dir LIBS lib...)
#     fuzz.cpp defines LLVMFuzzerTestOneInput. With ZC_FUZZ=ON (clang) it becomes
#     a libFuzzer binary; otherwise a replay program that runs every file of
#     CORPUS through the entry point, registered as a test.
#
#   zc_add_bench(NAME SOURCES a.cpp LIBS lib...)
#     A Google Benchmark program, built with ZC_BENCH=ON, never a test.
if(ZC_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # What the ThreadSanitizer run builds: every suite labelled "threads" joins it.
  add_custom_target(zc_thread_suites)
  # Without a compiler cache, GoogleTest's header is compiled once into a precompiled header that every
  # suite reuses. The host is an executable so its flags (-fPIE, the sanitizers) match the suites'; a suite
  # whose flags differ falls back to the plain header. With a cache it stays off: each clone's header
  # differs in its embedded paths, so every suite that used it would miss the cache.
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(_zc_pch_default OFF)
  else()
    set(_zc_pch_default ON)
  endif()
  option(ZC_TEST_PCH "Share one precompiled GoogleTest header between the test suites" ${_zc_pch_default})
  # A suite's files compiled together: GoogleTest's header and the project's are parsed once per batch
  # instead of once per file, which is most of a clean build's time.
  option(ZC_UNITY_TESTS "Compile each test suite's files in batches" ON)
  # A clang build of the tests also links each fuzz target with libFuzzer, so one build checks what the
  # suite runs and what a fuzz build links.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT ZC_FUZZ)
    set(_zc_fuzz_link_default ON)
  else()
    set(_zc_fuzz_link_default OFF)
  endif()
  option(ZC_FUZZ_LINK_CHECK "Also link every fuzz target with libFuzzer (clang)" ${_zc_fuzz_link_default})
  option(ZC_SUITE_UBSAN "Also check the test suites' own code for undefined behaviour" OFF)
  # Code generation for the assertion macros is most of a suite's compile time; at -O1 a suite compiles in
  # about two thirds of the -O2 time, while the code under test, in its libraries, keeps the configuration's
  # optimisation. A Debug build's suites stay at -O0 whatever its flags (build.sh's sanitizer builds compile
  # the code under test at -O1): the macros took three to six times as long to compile at -O1.
  set(ZC_TEST_OPTIMIZE $<$<CONFIG:RelWithDebInfo,Release>:-O1> $<$<CONFIG:Debug>:-O0>)
  # The undefined-behaviour checks on the assertion macros' code cost a third of a suite's compile time and
  # check only test code: the libraries under test, the simulator and the test kit keep them.
  set(ZC_SUITE_OPTIONS ${ZC_TEST_OPTIMIZE})
  if("undefined" IN_LIST ZC_SANITIZE AND NOT ZC_SUITE_UBSAN)
    list(APPEND ZC_SUITE_OPTIONS -fno-sanitize=undefined)
  endif()
  if(ZC_TEST_PCH)
    add_executable(zc_gtest_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/gtest_pch_host.cpp)
    target_link_libraries(zc_gtest_pch PRIVATE zc_warnings GTest::gtest GTest::gtest_main)
    target_precompile_headers(zc_gtest_pch PRIVATE <gtest/gtest.h>)
    target_compile_options(zc_gtest_pch PRIVATE ${ZC_SUITE_OPTIONS})
  endif()
endif()

# The simulated scanner and its documents make the suites' input. Their pixel and waveform loops are most of
# the end-to-end suites' time, so a Debug build compiles them with optimisation (still under the
# sanitizers); the code under test keeps the configuration's.
set(ZC_WORLD_OPTIMIZE "-O2" CACHE STRING "Optimisation of the simulator and its documents in Debug builds")
function(zc_optimize_test_world)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:${ZC_WORLD_OPTIMIZE}>)
    # A header precompiled at another optimisation level is refused by the compiler (__OPTIMIZE__ differs):
    # a suite compiled so parses the plain header instead.
    zc_test_own_flags(${target})
  endforeach()
endfunction()

# zc_test_own_flags(suite): the suite's compile flags differ from the shared precompiled header's in a way
# the compiler checks, so it includes the plain GoogleTest header. tools/checks/test-pch fails on a suite
# that differs so and still reuses the shared header.
function(zc_test_own_flags target)
  set_property(TARGET ${target} PROPERTY ZC_OWN_FLAGS ON)
endfunction()

# Called once every folder has been read (zc_add_test defers it), when a suite's own flags are known.
function(_zc_reuse_test_pch target)
  get_target_property(own ${target} ZC_OWN_FLAGS)
  if(NOT own)
    target_precompile_headers(${target} REUSE_FROM zc_gtest_pch)
  endif()
endfunction()

function(zc_add_test name)
  if(NOT ZC_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "PER_TEST" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    if(T_PER_TEST)
      set(T_TIMEOUT 300)
    else()
      set(T_TIMEOUT 1200)
    endif()
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zc_warnings GTest::gtest GTest::gtest_main)
  if(ZC_TEST_PCH)
    # A deferred call reads its arguments when it runs: the suite's name goes in as text.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _zc_reuse_test_pch [[${name}]])")
  endif()
  target_compile_options(${name} PRIVATE ${ZC_SUITE_OPTIONS})
  # Set either way: the libraries' setting (ZC_UNITY_LIBS) would otherwise decide for the suites.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZC_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
  # Test discovery flattens list-valued properties, so each suite carries one label.
  if(T_LABELS)
    list(GET T_LABELS 0 _labels)
  else()
    set(_labels unit)
  endif()
  # A fresh build has no measured test costs and starts tests in the order they were added: the threaded
  # suites and the split ones, the longest, go first so that short ones fill the end.
  set(_cost 0)
  if(_labels STREQUAL "threads")
    add_dependencies(zc_thread_suites ${name})
    set(_cost 10)
  elseif(T_SHARDS GREATER 1)
    set(_cost 5)
  endif()
  if(T_PER_TEST)
    # Parameterised cases carry their own names; a printed parameter (raw bytes, pointers) would make the
    # CTest name change from build to build.
    gtest_discover_tests(${name}
      NO_PRETTY_VALUES
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS "${_labels}" TIMEOUT ${T_TIMEOUT} COST ${_cost})
    return()
  endif()
  # --gtest_brief: a shard prints the tests that failed, not the hundreds that passed.
  math(EXPR _last "${T_SHARDS} - 1")
  foreach(_shard RANGE ${_last})
    if(T_SHARDS EQUAL 1)
      set(_test ${name})
    else()
      math(EXPR _number "${_shard} + 1")
      set(_test ${name}.${_number}of${T_SHARDS})
    endif()
    add_test(NAME ${_test} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${_test} PROPERTIES LABELS "${_labels}" TIMEOUT ${T_TIMEOUT} COST ${_cost}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${_shard}")
  endforeach()
endfunction()

function(zc_add_fuzz name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  set(libs ${F_LIBS} zc_testkit_fuzz zc_warnings)
  if(ZC_FUZZ)
    add_executable(${name} ${F_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${libs} zc_fuzz_leak_suppressions)
  elseif(ZC_TESTS)
    # The replay's main is compiled once for every target.
    if(NOT TARGET zc_fuzz_replay_main)
      add_library(zc_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
      target_link_libraries(zc_fuzz_replay_main PRIVATE zc_warnings)
    endif()
    # The entry point is compiled once: the replay and, in a clang build, the libFuzzer link check share it.
    add_library(${name}_entry OBJECT ${F_SOURCE})
    target_link_libraries(${name}_entry PRIVATE ${libs})
    add_executable(${name} $<TARGET_OBJECTS:${name}_entry> $<TARGET_OBJECTS:zc_fuzz_replay_main>)
    target_link_libraries(${name} PRIVATE ${libs})
    add_test(NAME ${name}.replay COMMAND ${name} ${F_CORPUS})
    set_tests_properties(${name}.replay PROPERTIES LABELS "fuzz" TIMEOUT 600)
    # Linked with libFuzzer's own main, the target shows it still builds as a fuzzer, and each shared
    # library it loads that every call into the sanitizer runtimes still resolves: without the coverage
    # tracing, which only guides a search and changes nothing of what links.
    if(ZC_FUZZ_LINK_CHECK)
      add_executable(${name}_libfuzzer $<TARGET_OBJECTS:${name}_entry>)
      target_link_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${name}_libfuzzer PRIVATE ${libs})
    endif()
  endif()
endfunction()

function(zc_add_bench name)
  if(NOT ZC_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} zc_warnings benchmark::benchmark benchmark::benchmark_main)
endfunction()
