#!/usr/bin/env bash
# sorvenix-cli beside Debian's plocate on the same tree (make one with
# shared/bench/make-tree.py): sorvenix's own figures (bench/index-mode.sh),
# then plocate's database build, size and the whole-process time of each
# query. One "name: value" per line.
#
#     bench/compare-locate.sh TREE
set -euo pipefail
tree=$(realpath "${1:?usage: bench/compare-locate.sh TREE}")
here="$(cd "$(dirname "$0")" && pwd)"

if ! command -v plocate >/dev/null || ! command -v updatedb.plocate >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq plocate >/dev/null
fi

"$here/index-mode.sh" "$tree"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/plocate.db"
now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

sync  # as before sorvenix's build: nothing else left to write out while timed
start=$(now)
updatedb.plocate --database-root "$tree" --output "$db" --require-visibility no --prunepaths "" --prunenames "" --prunefs ""
end=$(now)
echo "updatedb_s: $(seconds "$start" "$end")"
echo "plocate_db_bytes: $(stat -c %s "$db")"

# plocate takes each blank-separated word as a pattern that must all occur;
# the query modifiers (ext:, !) have no counterpart there and are passed as words.
queries=("libc" "readme" "share" "x86_64-linux-gnu" "ext:png icon" "*.so.1" "lib/python3 __init__" "!doc manual" "zzzzqx")
for q in "${queries[@]}"; do
  read -r -a words <<<"$q"
  echo "plocate \"$q\" process_ms: $(python3 "$here/process-time.py" -- plocate -d "$db" -l 20 -- "${words[@]}")"
done
