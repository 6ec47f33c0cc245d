#!/usr/bin/env bash
# sorvenix-cli beside plocate -i -b (the peer with the same semantics:
# case-insensitive, names only) on a tree (make one with
# shared/bench/make-tree.py) and on the machine's real root "/": for each
# query of bench/queries.txt the whole-process median of RUNS runs (default
# 21) of both programs, taken in turns (one run of each, then the next), so
# that a machine that is busier at one moment slows both alike. First
# sorvenix's own figures on the tree (bench/index-mode.sh). After each
# root's queries, <root>_read_floor_ms: the median whole-process time of
# `bench-index-build --read-floor` on sorvenix's index, taken in the same
# turns: a process that reads the index file into fresh memory and exits,
# which a query that must read all of it cannot beat. One "name: value" per
# line. plocate comes from scripts/install-deps.
#
# Both index the same files: plocate keeps its default pruning of virtual,
# temporary and remote file systems and of bind mounts, which sorvenix does
# not enter either; paths and names are not pruned (sorvenix indexes /tmp
# and .git folders too).
#
#     [RUNS=N] bench/compare-locate.sh TREE
set -euo pipefail
tree=$(realpath "${1:?usage: bench/compare-locate.sh TREE}")
here="$(cd "$(dirname "$0")/.." && pwd)"

"$here/bench/index-mode.sh" "$tree"
cmake --build "$here/build" --target bench-index-build >/dev/null
cli="$here/build/bin/sorvenix-cli"
floor="$here/build/bin/bench-index-build"
command -v plocate >/dev/null || { echo "compare-locate: plocate missing; run scripts/install-deps" >&2; exit 1; }

runs=${RUNS:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mapfile -t queries <"$here/bench/queries.txt"

# The median of the numbers on standard input, one per line.
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare LABEL ROOT: both databases of ROOT, then every query on both.
compare() {
  local label=$1 root=$2
  local index="$work/$label.bin" db="$work/$label.db"
  "$cli" --root "$root" --index "$index" --no-watch --rebuild </dev/null >/dev/null 2>&1
  "$cli" --root "$root" --index "$index" --no-watch </dev/null >/dev/null 2>&1  # saves the name order
  updatedb.plocate --database-root "$root" --output "$db" --require-visibility no \
    --prunepaths "" --prunenames ""
  echo "${label}_plocate_db_bytes: $(stat -c %s "$db")"
  echo "${label}_sorvenix_index_bytes: $(stat -c %s "$index")"
  local floor_runs=()
  for q in "${queries[@]}"; do
    # plocate takes each blank-separated word as a pattern that must all
    # occur; the query modifiers (ext:, !) have no counterpart there.
    read -r -a words <<<"$q"
    local ours_runs=() peer_runs=()
    for ((run = 0; run < runs; run++)); do
      ours_runs+=("$(python3 "$here/bench/process-time.py" --runs 1 --input "$q"$'\n' -- \
        "$cli" --root "$root" --index "$index" --no-watch)")
      peer_runs+=("$(python3 "$here/bench/process-time.py" --runs 1 -- \
        plocate -i -b -d "$db" -l 20 -- "${words[@]}")")
      floor_runs+=("$(python3 "$here/bench/process-time.py" --runs 1 -- "$floor" --read-floor "$index")")
    done
    ours=$(printf '%s\n' "${ours_runs[@]}" | median)
    peer=$(printf '%s\n' "${peer_runs[@]}" | median)
    echo "$label \"$q\" sorvenix_ms: $ours"
    echo "$label \"$q\" plocate_ms: $peer"
    echo "$label \"$q\" ratio: $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
  done
  echo "${label}_read_floor_ms: $(printf '%s\n' "${floor_runs[@]}" | median)"
}

sync  # nothing else left to write out while timed
compare tree "$tree"
compare root /
