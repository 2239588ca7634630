#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the normal build of
# the programs (as the demo runs them) packed into a Debian package, which is
# installed, tried from /usr and removed again (as root; skipped otherwise),
# every test under AddressSanitizer and UndefinedBehaviorSanitizer, the
# threading, event-loop, HTTP, engine, installer-engine and command-line
# tests under ThreadSanitizer, and a short run of every fuzz target. Every
# build treats warnings as errors, and every C++ file must be formatted. The fuzz targets are built in the
# AddressSanitizer folder (build-asan); ThreadSanitizer has its own
# (build-tsan). Any finding fails the run.
#   QND_SUITES="package asan tsan fuzz"  the suites to run (default: these
#                                        four); add "plain" to build the tests
#                                        in the normal build too and run them
#                                        there (the run then takes about ten
#                                        minutes more on two cores)
#   QND_FUZZ_SECONDS=N                   how long each fuzz target runs (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
suites=" ${QND_SUITES:-package asan tsan fuzz} "
jobs=$(nproc)

wants() { [[ "$suites" == *" $1 "* ]]; }

# Every test runs under the sanitizers; building the tests a second time with
# the normal compiler is left to the plain suite, which keeps the whole run
# within what CI allows.
if wants plain; then tests=ON; else tests=OFF; fi
# Warnings fail the test command's builds; a developer's own build only shows them.
CMAKE_ARGS="${CMAKE_ARGS:-} -DQND_BUILD_TESTS=$tests -DQND_WERROR=ON" tools/setup.sh
echo "== Formatting"
tools/check-format.sh
if wants plain; then
    ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$jobs"
fi

if wants package; then
    echo "== The Debian package: built from the normal build, installed, run and removed"
    QND_PACKAGE_NO_SETUP=1 tools/package.sh
    tools/test-installed.sh
fi

# The sanitizer builds use clang at -O1 with line tables, which keeps their
# build and their run short while the reports still name every line.
configure_clang() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
        -DQND_WERROR=ON "$@" >/dev/null
}

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The fuzz targets share the AddressSanitizer build: one build of the
# libraries serves both, which keeps the whole run short.
asan_options=(-DQND_SANITIZE=address,undefined -DQND_BUILD_BENCH=OFF)
if wants fuzz; then asan_options+=(-DQND_BUILD_FUZZERS=ON); fi
if wants asan || wants fuzz; then
    configure_clang build-asan "${asan_options[@]}"
fi
if wants asan; then
    echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test"
    cmake --build build-asan -- -j"$jobs"
    ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
        ctest --test-dir build-asan --output-on-failure -j"$jobs"
fi

if wants tsan; then
    echo "== ThreadSanitizer: threads, event loops, HTTP, engine, installer engine, command line"
    configure_clang build-tsan -DQND_SANITIZE=thread -DQND_BUILD_UI=OFF -DQND_BUILD_BENCH=OFF
    cmake --build build-tsan --target test_platform test_common test_checksum test_melcoralib test_updaterlib test_installer test_cli -- -j"$jobs"
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    # The program-run tests start the windowed installer, which this build
    # leaves out; they run in the AddressSanitizer build.
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L '^(platform|common|checksum|melcora|engine|installer|cli)$' \
        -LE '^(locales|demo)$' -E '^ProgramRunTest\.'
    unset TSAN_OPTIONS
fi

if wants fuzz; then
    echo "== Fuzz targets, ${QND_FUZZ_SECONDS:-10} s each"
    cmake --build build-asan --target fuzzers -- -j"$jobs"
    fuzz/run.sh build-asan "${QND_FUZZ_SECONDS:-10}"
fi
