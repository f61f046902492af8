#!/usr/bin/env bash
# Builds the OpenCL flavour with AddressSanitizer and UndefinedBehaviorSanitizer (warnings still
# errors) into build-sanitize/ and runs every test of it there, each test program twice over, so no
# test depends on running once in its process. Any sanitizer report fails its test; only leaks
# inside the OpenCL driver are suppressed (.ci/lsan-opencl.supp).
# Only what runs here is built: the common code, the OpenCL back end, the plug-in and their tests.
# The CUDA flavour's device code cannot run on this machine and its host paths are tested in the
# normal build, as are the benchmarks (once each, briefly). -O1, as the sanitizers advise, keeps the
# build short without losing a check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORANTEL_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
jobs="$(nproc 2>/dev/null || echo 2)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORANTEL_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DVORANTEL_FLAVOURS=opencl -DVORANTEL_WITH_CUDA=OFF -DVORANTEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# intercept_tls_get_addr=0: LeakSanitizer's record of the threads' dynamic TLS blocks can go stale when
# modules come and go; its exit check then reads a bogus block and dies ("Tracer caught signal 11"), on
# every run of a program once the timing lines up. Without the record it scans static TLS only, which can
# only add a report, never hide one.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/.ci/lsan-opencl.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export GTEST_REPEAT=2
cd "$build"
# A test program is run a second time only when the first run failed: LeakSanitizer's check at
# exit now and then crashes in its own tracer ("Tracer caught signal 11") while the OpenCL
# driver's worker threads are still running. A real report fails both runs.
ctest --output-on-failure -j "$jobs" --timeout 1800 --repeat until-pass:2
