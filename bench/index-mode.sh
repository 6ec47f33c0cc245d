#!/usr/bin/env bash
# Whole-program figures of sorvenix-cli's index mode on a tree (make one with
# shared/bench/make-tree.py): build time, index size, memory after a load,
# and for each query the time of one whole process (the median of five runs,
# timed by bench/process-time.py) and the search and sort times the program
# reports itself in the last of them. One "name: value" per line.
#
#     bench/index-mode.sh TREE
set -euo pipefail
tree=$(realpath "${1:?usage: bench/index-mode.sh TREE}")
here="$(cd "$(dirname "$0")/.." && pwd)"

"$here/scripts/install-deps"
cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build" --target sorvenix-cli >/dev/null
cli="$here/build/bin/sorvenix-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
index="$work/index.bin"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
run() { "$cli" --root "$tree" --index "$index" --no-watch "$@"; }
now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
# A reported duration ("12.34 ms" or "1.20 s") in milliseconds.
as_ms() { awk '{ printf "%.2f", ($2 == "s") ? $1 * 1000 : $1 }'; }

# The saves sync the index file; on ext4 that also writes out whatever else is
# dirty (the binaries just linked), so that goes out before the clock starts.
sync
start=$(now)
run --rebuild </dev/null 2>/dev/null
end=$(now)
echo "sorvenix_build_s: $(seconds "$start" "$end")"
echo "sorvenix_index_bytes: $(stat -c %s "$index")"
# The first load saves the name order at its end; later loads use it.
run </dev/null 2>/dev/null
footprint=$(run 2>&1 </dev/null | sed -n 's/.*process footprint: \([0-9.]*\) MB.*/\1/p' | head -1)
echo "sorvenix_rss_mb: $footprint"

mapfile -t queries <"$here/bench/queries.txt"
for q in "${queries[@]}"; do
  process_ms=$(python3 "$here/bench/process-time.py" --input "$q"$'\n' --output "$work/out" -- \
    "$cli" --root "$tree" --index "$index" --no-watch)
  summary=$(head -1 "$work/out")
  search=$(sed -n 's/.* in \([0-9.]* m\?s\), .*/\1/p' <<<"$summary" | as_ms)
  sort=$(sed -n 's/.*, sorted in \([0-9.]* m\?s\)$/\1/p' <<<"$summary" | as_ms)
  matches=${summary%% *}
  echo "query \"$q\" matches: $matches"
  echo "query \"$q\" process_ms: $process_ms"
  echo "query \"$q\" search_ms: $search"
  echo "query \"$q\" sort_ms: ${sort:-unsorted}"
done
