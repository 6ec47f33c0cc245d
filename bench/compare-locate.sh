#!/usr/bin/env bash
# sorvenix-cli beside plocate -i -b (the peer with the same semantics:
# case-insensitive, names only) on a tree (make one with
# shared/bench/make-tree.py) and on the machine's real root "/": for each
# query of bench/queries.txt the whole-process median of five runs of both
# programs, in the same run. First sorvenix's own figures on the tree
# (bench/index-mode.sh). One "name: value" per line. plocate comes from
# scripts/install-deps.
#
#     bench/compare-locate.sh TREE
set -euo pipefail
tree=$(realpath "${1:?usage: bench/compare-locate.sh TREE}")
here="$(cd "$(dirname "$0")/.." && pwd)"

"$here/bench/index-mode.sh" "$tree"
cli="$here/build/bin/sorvenix-cli"
command -v plocate >/dev/null || { echo "compare-locate: plocate missing; run scripts/install-deps" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mapfile -t queries <"$here/bench/queries.txt"

# compare LABEL ROOT: both databases of ROOT, then every query on both.
compare() {
  local label=$1 root=$2
  local index="$work/$label.bin" db="$work/$label.db"
  "$cli" --root "$root" --index "$index" --no-watch --rebuild </dev/null >/dev/null 2>&1
  "$cli" --root "$root" --index "$index" --no-watch </dev/null >/dev/null 2>&1  # saves the name order
  updatedb.plocate --database-root "$root" --output "$db" --require-visibility no \
    --prunepaths "" --prunenames "" --prunefs ""
  echo "${label}_plocate_db_bytes: $(stat -c %s "$db")"
  echo "${label}_sorvenix_index_bytes: $(stat -c %s "$index")"
  for q in "${queries[@]}"; do
    # plocate takes each blank-separated word as a pattern that must all
    # occur; the query modifiers (ext:, !) have no counterpart there.
    read -r -a words <<<"$q"
    ours=$(python3 "$here/bench/process-time.py" --input "$q"$'\n' -- \
      "$cli" --root "$root" --index "$index" --no-watch)
    peer=$(python3 "$here/bench/process-time.py" -- plocate -i -b -d "$db" -l 20 -- "${words[@]}")
    echo "$label \"$q\" sorvenix_ms: $ours"
    echo "$label \"$q\" plocate_ms: $peer"
    echo "$label \"$q\" ratio: $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
  done
}

sync  # nothing else left to write out while timed
compare tree "$tree"
compare root /
