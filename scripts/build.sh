#!/usr/bin/env bash
# Configures and builds the whole project into build/ (Release with assertions kept off).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORANTEL_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${VORANTEL_BUILD_TYPE:-Release}" >/dev/null
cmake --build "$build" -j "$jobs"
