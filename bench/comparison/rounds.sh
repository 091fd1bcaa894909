# Sourced by the benchmark scripts; needs hyperfine and jq.

# medians_in_rounds ROUNDS RUNS NAME COMMAND [NAME COMMAND ...]
# Runs the commands as whole processes (`hyperfine -N`) in ROUNDS rounds of RUNS runs each,
# the commands in turn within a round, so that what else the machine does weighs on all of them
# alike. Prints one JSON object: each NAME's median wall time over all rounds, in seconds.
medians_in_rounds() {
  local rounds=$1 runs=$2 round
  shift 2
  local commands=()
  while [ $# -gt 0 ]; do
    commands+=(--command-name "$1" "$2")
    shift 2
  done
  local times round_file
  times=$(mktemp)
  round_file=$(mktemp)
  for ((round = 0; round < rounds; round++)); do
    if ! hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$round_file" \
      "${commands[@]}" >/dev/null 2>&1; then
      rm -f "$times" "$round_file"
      echo "hyperfine failed on: ${commands[*]}" >&2
      return 1
    fi
    jq -c '.results[] | {command, times}' "$round_file" >>"$times"
  done
  jq -s 'def median: sort | .[length / 2 | floor];
    group_by(.command) | map({key: .[0].command, value: (map(.times) | add | median)})
    | from_entries' "$times"
  rm -f "$times" "$round_file"
}
