#!/usr/bin/env bash
# Launch of inkrest until its sheet is on the screen, without the fixed 500 ms splash pause, on
# a fresh PRINZO installation under Xvfb. Target: under 500 ms.
# Usage: scripts/bench-inkrest.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build folder}
runs=${2:-10}
work=$(mktemp -d)
export VARNHOLT_REGISTRY_DIR="$work/registry" XDG_DATA_HOME="$work/data" ASAN_OPTIONS=detect_leaks=0
"$build/prinzo/prinzo-setup" --folder "$work/install/" >/dev/null 2>&1
display=:$((100 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
times=()
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  "$build/utility/sheet/inkrest" >"$work/inkrest.log" 2>&1 &
  pid=$!
  # The sheet is shown once a mapped top-level window is titled "Inkrest".
  until xwininfo -root -tree 2>/dev/null | grep -q '"Inkrest"'; do
    kill -0 "$pid" 2>/dev/null || { cat "$work/inkrest.log"; exit 1; }
    sleep 0.005
  done
  end=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  ms=$(( (end - start) / 1000000 - 500 ))
  echo "run $i: ${ms} ms"
  times+=("$ms")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}')
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median launch to sheet shown (splash pause excluded) over $runs runs: $median ms (target < 500 ms)"
