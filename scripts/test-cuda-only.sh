#!/usr/bin/env bash
# Builds the CUDA deliverable alone (-DVORANTEL_FLAVOURS=cuda), as whoever ships only it does, into
# build-cuda-only/, and runs the tests of that build. The normal build compiles the same flavour, so
# this catches what only a build without the OpenCL flavour meets: steps wired to OpenCL targets,
# and the tests of flavour-free code, which take the cuda flavour here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORANTEL_CUDA_ONLY_BUILD_DIR:-$root/build-cuda-only}"
jobs="$(nproc 2>/dev/null || echo 2)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORANTEL_FLAVOURS=cuda >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 900
