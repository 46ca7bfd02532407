#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# (unit, integration against the real tools, fuzz corpus replays). Usage: scripts/test.sh [ctest args]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh

build=${VH_TEST_BUILD_DIR:-$root/build/asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVH_SANITIZE=ON -DVH_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
"$root/.ci/lint" "$build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp}
# Tests that need a display use their own Xvfb; tests that need a bus start dbus-run-session.
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
