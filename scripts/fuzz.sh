#!/usr/bin/env bash
# Runs one fuzzer with libFuzzer under AddressSanitizer and UBSan, every library instrumented.
# Usage: scripts/fuzz.sh NAME SECONDS      (NAME as in fuzz/NAME_fuzzer.cpp; `scripts/fuzz.sh list`)
# New inputs go to build/fuzz/corpus/NAME (the committed corpus in fuzz/corpus/NAME is only read);
# a crash leaves its input in build/fuzz/artifacts/NAME/: copy it into fuzz/corpus/NAME once fixed,
# so that ctest replays it from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: scripts/fuzz.sh NAME SECONDS}
if [ "$name" = list ]; then
  ls "$root/fuzz" | sed -n 's/_fuzzer\.cpp$//p'
  exit 0
fi
seconds=${2:?usage: scripts/fuzz.sh NAME SECONDS}
[ -f "$root/fuzz/${name}_fuzzer.cpp" ] || { echo "no fuzzer named $name" >&2; exit 2; }

build=${VH_FUZZ_BUILD_DIR:-$root/build/fuzz}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVH_LIBFUZZER=ON -DVH_SANITIZE=ON -DVH_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target "fuzz_$name" -j "$(nproc)"

work="$build/corpus/$name"
artifacts="$build/artifacts/$name/"
mkdir -p "$work" "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
binary=$(find "$build" -name "fuzz_$name" -type f -perm -u+x | head -1)
exec "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts" \
  "$work" "$root/fuzz/corpus/$name"
