# Sanitizer build: ZC_SANITIZE="address;undefined" or "thread".
# One -fsanitize= option names them all.
if(ZC_SANITIZE)
  string(REPLACE ";" "," _zc_san "${ZC_SANITIZE}")
  set(ZC_SANITIZE_FLAG -fsanitize=${_zc_san})
  add_compile_options(${ZC_SANITIZE_FLAG} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(${ZC_SANITIZE_FLAG})
endif()

# libFuzzer builds instrument every library, not only the entry points, so coverage guides the search.
set(ZC_FUZZ_COVERAGE_OPTIONS -fsanitize=fuzzer-no-link)
if(ZC_FUZZ)
  add_compile_options(${ZC_FUZZ_COVERAGE_OPTIONS})
endif()

# zc_fuzz_uninstrumented(target...): the targets named keep the sanitizers but lose the coverage and
# comparison tracing. For the stand-ins around the code under test (the simulated scanner, the test kit):
# their branches are no part of what a target searches, yet each input paid for tracing them and their
# edges filled the corpus with inputs new only to the stand-in. A library that a fuzz target itself
# explores stays instrumented.
function(zc_fuzz_uninstrumented)
  if(NOT ZC_FUZZ)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options)
      list(REMOVE_ITEM options ${ZC_FUZZ_COVERAGE_OPTIONS})
      set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
  endforeach()
endfunction()

# zc_fuzz_untraced_compares(source...): the sources named (of the calling directory) keep their coverage
# but lose the comparison tracing. For files of pixel and sample loops only: their compares are loop bounds
# and pixel values, which give the search's mutations nothing to aim at, yet traced they took a large share
# of each input's time. Code that checks sizes and layouts from an input keeps its tracing.
function(zc_fuzz_untraced_compares)
  if(ZC_FUZZ)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  endif()
endfunction()

# Shared libraries link with --no-undefined so a missing symbol fails the build rather than the caller's
# dlopen. Clang puts the sanitizer and fuzzer runtimes into executables only, leaving a shared library's
# calls into them for the executable to resolve, so there the check has nothing to say.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (ZC_SANITIZE OR ZC_FUZZ))
  set(ZC_LINK_NO_UNDEFINED "")
  # Clang's C++ checks in the libraries (dynamic types, function types) call a part of the runtime that
  # its driver links only into C++ programs: a C program that loads them must ask for it.
  if("undefined" IN_LIST ZC_SANITIZE)
    set(ZC_C_CLIENT_SANITIZE_LINK -fsanitize-link-c++-runtime -lstdc++)
  endif()
else()
  set(ZC_LINK_NO_UNDEFINED "LINKER:--no-undefined")
endif()

# zc_thread_uninstrumented(target...): under ThreadSanitizer the targets named are compiled without its
# instrumentation (the other sanitizer builds keep theirs). For the synthetic documents only: pure pixel and
# waveform computation with no shared state, on the thread that feeds the document, handed over under the
# simulator's own lock. Instrumented, their pixel loops took most of the threaded suites' time and could show
# no race.
#
# A call to memset or memcpy still reaches ThreadSanitizer's interceptor from uninstrumented code, and the
# interceptor checks and records every byte of the range: the documents' fills and copies of whole pages
# were about a third of the host matrix's processor time under ThreadSanitizer. With gcc they are compiled
# as string instructions instead, which no interceptor sees, like the documents' other accesses.
function(zc_thread_uninstrumented)
  if("thread" IN_LIST ZC_SANITIZE)
    set(inline_strings -minline-all-stringops -mmemset-strategy=rep_byte:-1:noalign
      -mmemcpy-strategy=rep_byte:-1:noalign)
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -fno-sanitize=thread
        "$<$<CXX_COMPILER_ID:GNU>:${inline_strings}>")
    endforeach()
  endif()
endfunction()

# zc_sanitized_pixel_loops(source...): in a Debug sanitizer build the sources named (of the calling
# directory) compile with optimisation, still instrumented by the sanitizers. For the device library's pixel
# loops only (line transposition, shading correction, resampling): unoptimised, every pixel paid a call and
# a sanitizer check per temporary, and these loops were most of the end-to-end suites' processor time in
# both sanitizer builds. The rest of the code under test keeps the configuration's (-O1 in build.sh's).
set(ZC_PIXEL_LOOPS_OPTIMIZE "-O2" CACHE STRING "Optimisation of the device library's pixel loops in Debug sanitizer builds")
function(zc_sanitized_pixel_loops)
  if(ZC_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug" AND ZC_PIXEL_LOOPS_OPTIMIZE)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${ZC_PIXEL_LOOPS_OPTIMIZE})
  endif()
endfunction()
