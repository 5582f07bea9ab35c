#!/usr/bin/env bash
# One entry point for building and checking the project.
#   ./build.sh test    install what is missing, build with clang, run every test under AddressSanitizer
#                      and UndefinedBehaviorSanitizer (`asan` is the same); the build also links every
#                      fuzz target with libFuzzer
#   ./build.sh tsan    the suites that start threads under ThreadSanitizer
#   ./build.sh demo    build and run the demonstration against a simulated scanner (the main job)
#   ./build.sh install PREFIX   a Release build of the device library and lumivex (build-release/),
#                      installed under PREFIX
#   ./build.sh soak    the threaded suites' soaks at full length, in a Release build
#   ./build.sh bench   build the benchmarks (bench/ folder of the build)
#   ./build.sh fuzz    build libFuzzer binaries with clang (TARGET="a b" builds only those)
#   ./build.sh lint    the tree's own checks: every program in tools/checks
#   ./build.sh deps    only install the Debian packages
set -euo pipefail
CALLER=$(pwd)
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

# Build tools, test frameworks, and the independent tools the conformance tests compare against.
PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev lld ccache libgtest-dev libgmock-dev libbenchmark-dev
  libtiff-tools libjpeg-turbo-progs libjpeg62-turbo-dev libtiff-dev python3-pil imagemagick netpbm giflib-tools
  file libxml2-utils clang-format pkg-config libfreetype-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core libx11-dev xvfb xdotool)

deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# A compiler cache where the machine keeps one: a clean clone and later runs recompile only what changed.
# With the cache switched off (CCACHE_DISABLE) the compiler runs directly, so the suites share one
# precompiled GoogleTest header (ZC_TEST_PCH) instead.
LAUNCHER=()
if command -v ccache >/dev/null && [[ -z ${CCACHE_DISABLE:-} ]]; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths under the clone are hashed relative to it, and the build folder itself is not hashed, so a clone
  # in another folder hits what an earlier build left. Tests find their data through folders the build
  # names, never through __FILE__, which becomes relative here.
  export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
  # A miss compiles once and takes the headers from the compiler's dependency file, instead of running the
  # preprocessor first to hash its output: with an empty cache (a fresh machine, CI's clean clone) two
  # libraries took a quarter more processor time to compile than without the cache, and 5 % more so.
  export CCACHE_DEPEND=1
fi
# The sanitizer builds carry line tables only: enough for every stack trace a sanitizer or a failed test
# prints, at about 85 % of the compile time of full debug information (measured file by file). Configure a
# build by hand for a debugger's variables. They compile the code under test at -O1, still instrumented
# (every check stays): two fresh-clone CI runs side by side on two cores each took 1398 s so and 1536 s at
# -O0, for 39 s more of build. The suites' own files stay at -O0 (ZC_TEST_OPTIMIZE).
SANITIZER_DEBUG=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1")
# The AddressSanitizer build compiles with clang: it compiles the sources in about three quarters of gcc's
# time, and the same build links every fuzz target with libFuzzer (ZC_FUZZ_LINK_CHECK), which otherwise
# took a clang build of its own. The ThreadSanitizer build stays with gcc, whose runtime lets a suite
# replace operator new.
ASAN_BUILD=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${SANITIZER_DEBUG[@]}"
  "-DZC_SANITIZE=address;undefined")

# The install's build: optimised, without the tests. The test install_staged_client builds the device
# library's part of it with these same options (it reads them here).
RELEASE_BUILD=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DZC_TESTS=OFF)

configure_build() {  # dir, extra cmake args...; TARGET: space-separated targets, default all
  local dir=$1; shift
  local start=$SECONDS
  cmake -S "$ROOT" -B "$dir" -G Ninja "${LAUNCHER[@]}" "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$JOBS" ${TARGET:+--target $TARGET}
  echo "build.sh: $dir configured and built in $((SECONDS - start)) s"
}

# Twice as many tests as cores: the threaded tests spend part of their time waiting on poll periods and
# on each other's threads: on two cores the ASan suite ran about 8 % shorter so, the TSan suites 18 %.
TEST_JOBS_GIVEN=${TEST_JOBS:-}
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}

run_ctest() {  # dir, extra ctest args...
  local dir=$1; shift
  local start=$SECONDS
  ctest --test-dir "$dir" -j "$TEST_JOBS" --output-on-failure "$@"
  echo "build.sh: $dir tests ran in $((SECONDS - start)) s"
}

case "${1:-test}" in
  deps) deps ;;
  test | asan)
    deps
    # One build serves the suite and both sanitizers. A plain build beside it would double CI's compile time,
    # and an optimised sanitizer build costs as much to compile as the two together.
    configure_build build "${ASAN_BUILD[@]}"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build
    ;;
  tsan)
    deps
    # Always the threaded suites, whatever TARGET says.
    TARGET=zc_thread_suites configure_build build-tsan "${SANITIZER_DEBUG[@]}" -DZC_SANITIZE=thread
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan -L threads
    ;;
  demo)
    # The main job: the demonstration against a simulated scanner, built in the test tree (so CI, which has
    # built it already, only runs it) and run in a fresh folder of it. Arguments after "demo" go to the
    # program (lumivex --help lists them). TARGET does not apply here: the job needs lumivex.
    deps
    TARGET=lumivex configure_build build "${ASAN_BUILD[@]}"
    rm -rf build/demo-run && mkdir -p build/demo-run
    shift
    (cd build/demo-run && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ../demo/lumivex "$@")
    echo "build.sh: the images are in build/demo-run/Images, the code lines in build/demo-run/lumivex.mcr"
    ;;
  install)
    # What a user installs: the sanitizer builds' libraries need their runtimes in the program that loads
    # them, which a plain C program does not link. A prefix the user cannot write is installed with sudo.
    [[ $# -eq 2 && -n $2 ]] || { echo "usage: $0 install PREFIX" >&2; exit 2; }
    prefix=$2
    [[ $prefix == /* ]] || prefix=$CALLER/$prefix
    deps
    TARGET="" configure_build build-release "${RELEASE_BUILD[@]}"
    existing=$prefix
    until [[ -e $existing ]]; do existing=$(dirname "$existing"); done
    sudo=""
    [[ -w $existing || $(id -u) -eq 0 ]] || sudo=sudo
    $sudo cmake --install build-release --prefix "$prefix"
    echo "build.sh: installed under $prefix; build-release/install_manifest.txt lists every file"
    ;;
  soak)
    # The soaks at full length (ZC_SOAK=1), in an optimised build: hundreds of documents a model, which the
    # sanitizer runs keep short. They live in the threaded suites.
    deps
    TARGET=zc_thread_suites configure_build build-soak -DCMAKE_BUILD_TYPE=Release
    # Three tests a core: the random host explorer's runs mostly wait, and a loaded machine is where the
    # races show.
    TEST_JOBS=${TEST_JOBS_GIVEN:-$((JOBS * 3))}
    ZC_SOAK=1 run_ctest build-soak -L threads
    ;;
  bench)
    configure_build build-bench -DCMAKE_BUILD_TYPE=Release -DZC_BENCH=ON -DZC_TESTS=OFF
    ;;
  fuzz)
    # For fuzzing: the test build already shows that every target links with libFuzzer.
    CC=clang CXX=clang++ configure_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZC_FUZZ=ON \
      "-DZC_SANITIZE=address;undefined" -DZC_TESTS=OFF
    ;;
  lint)
    deps
    failed=0
    for check in tools/checks/*; do
      [[ -x $check ]] || continue
      if "$check"; then echo "build.sh: $check passed"; else echo "build.sh: $check FAILED"; failed=1; fi
    done
    exit $failed
    ;;
  *) echo "usage: $0 [test|asan|tsan|demo|install PREFIX|soak|bench|fuzz|lint|deps]" >&2; exit 2 ;;
esac
