#!/usr/bin/env bash
# How long the stand-in app takes from its start to answering a big topology, and its peak
# memory: it loads a scenario of N panes (default 100,000), then `moxtel status` is tried until
# it answers and `moxtel list` is timed once. The goal is serving within 10 s of the start.
#
# usage: bench/topology/standin-startup.sh [build-dir] [panes]   (default: build/gcc 100000)
set -euo pipefail

build_dir=${1:-build/gcc}
panes=${2:-100000}
bin="$build_dir/Moxtel.app/Contents/Resources/bin"
standin="$build_dir/Tests/Support/moxtel-standin-app"
generator="$build_dir/bench/topology/topology-json"
for program in "$bin/moxtel" "$bin/MoxtelBroker" "$standin" "$generator"; do
  [ -x "$program" ] || { echo "standin-startup: $program not built" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/none"

# A scenario's topology is a snapshot; its pid is ignored.
{ printf '{"topology":'; "$generator" generate "$panes"; printf '}'; } >"$work/scenario.json"
echo "scenario: $panes panes, $(stat -c %s "$work/scenario.json") bytes"

"$bin/MoxtelBroker" & pids+=($!)
sleep 0.2
now() { date +%s.%N; }
start=$(now)
"$standin" --scenario "$work/scenario.json" & standin_pid=$!
pids+=("$standin_pid")
until "$bin/moxtel" status >/dev/null 2>&1; do
  kill -0 "$standin_pid" 2>/dev/null || { echo "standin-startup: the stand-in ended" >&2; exit 1; }
  sleep 0.05
done
answered=$(now)
"$bin/moxtel" list >/dev/null 2>"$work/list.err" && listed="ok" || listed="failed: $(cat "$work/list.err")"
done_at=$(now)
peak=$(awk '/VmHWM/ { print $2 }' "/proc/$standin_pid/status")
awk -v s="$start" -v a="$answered" -v d="$done_at" -v peak="$peak" -v listed="$listed" 'BEGIN {
  printf "status answered %.2f s after the start; first list %.2f s later (%s); stand-in peak RSS %d MB\n",
    a - s, d - a, listed, peak / 1024 }'
