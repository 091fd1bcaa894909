#!/usr/bin/env bash
# Times decoding plus user-facing encoding of a 100,000-pane snapshot (what `moxtel list --json`
# does with the app's reply) against `jq -S .` on the same file: whole runs, medians, and their
# ratio. The goal is a ratio of at most 0.5.
#
# usage: bench/topology/compare-jq.sh [build-dir]   (default: build/core)
set -euo pipefail

build_dir=${1:-build/core}
tool="$build_dir/bench/topology/topology-json"
runs=${RUNS:-5}
goal=0.5

for program in "$tool" hyperfine jq; do
  command -v "$program" >/dev/null || { echo "compare-jq: $program not found" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same document either way: check on a small snapshot that the output is jq's, key for key.
"$tool" generate 1000 >"$work/small.json"
"$tool" reformat "$work/small.json" >"$work/small-out.json"
if ! cmp -s <(jq -S . "$work/small.json") <(jq -S . "$work/small-out.json"); then
  echo "compare-jq: the reformatted snapshot differs from the original" >&2
  exit 1
fi

"$tool" generate 100000 >"$work/snapshot.json"
echo "snapshot: 100000 panes, $(stat -c %s "$work/snapshot.json") bytes"

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  --command-name moxtel "$tool reformat $work/snapshot.json" \
  --command-name jq "jq -S . $work/snapshot.json"

median() { jq -r --arg name "$1" '.results[] | select(.command == $name) | .median' "$work/times.json"; }
ours=$(median moxtel)
theirs=$(median jq)
ratio=$(jq -n --argjson a "$ours" --argjson b "$theirs" '$a / $b')
printf 'median: decode + user-facing encode %.3f s, jq -S . %.3f s, ratio %.3f (goal <= %s)\n' \
  "$ours" "$theirs" "$ratio" "$goal"
jq -e -n --argjson r "$ratio" --argjson g "$goal" '$r <= $g' >/dev/null
