#!/usr/bin/env bash
# Times what `moxtel list --json` does with the app's reply (decode the envelope, then the
# snapshot, then write its user-facing JSON) against `jq -S .` on the same snapshot: whole runs
# side by side (hyperfine -N), medians, and their ratio, for 10,000 and 100,000 panes. The goal
# is a ratio of at most 0.5.
#
# usage: bench/topology/compare-jq.sh [build-dir] [panes...]   (default: build/gcc 10000 100000)
set -euo pipefail

build_dir=${1:-build/gcc}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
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
"$tool" envelope "$work/small.json" >"$work/small-reply.json"
"$tool" list "$work/small-reply.json" >"$work/small-out.json"
if ! cmp -s <(jq -S . "$work/small.json") <(jq -S . "$work/small-out.json"); then
  echo "compare-jq: the listed snapshot differs from the original" >&2
  exit 1
fi

status=0
median() { jq -r --arg name "$1" '.results[] | select(.command == $name) | .median' "$2"; }
for panes in "${sizes[@]}"; do
  "$tool" generate "$panes" >"$work/snapshot.json"
  "$tool" envelope "$work/snapshot.json" >"$work/reply.json"
  echo "snapshot: $panes panes, $(stat -c %s "$work/snapshot.json") bytes; reply $(stat -c %s "$work/reply.json") bytes"
  hyperfine -N --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" \
    --command-name moxtel "$tool list $work/reply.json" \
    --command-name jq "jq -S . $work/snapshot.json" >/dev/null
  ours=$(median moxtel "$work/times.json")
  theirs=$(median jq "$work/times.json")
  ratio=$(jq -n --argjson a "$ours" --argjson b "$theirs" '$a / $b')
  printf '%s panes: median decode + user-facing encode %.3f s, jq -S . %.3f s, ratio %.3f (goal <= %s)\n' \
    "$panes" "$ours" "$theirs" "$ratio" "$goal"
  jq -e -n --argjson r "$ratio" --argjson g "$goal" '$r <= $g' >/dev/null || status=1
done
exit $status
