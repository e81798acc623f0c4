#!/usr/bin/env bash
# Measures the heap that the table of known files (src/known_files.cc) takes for a run of N chunk
# files, with valgrind's massif: the peak of the heap for each N, against that for none.
# Usage: bench/known_files_memory.sh [N ...]   (default 10000 1000000; needs g++ and valgrind)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -I"$root/src" "$root/bench/known_files_memory.cc" \
  "$root/src/known_files.cc" -o "$work/known_files_memory"
peak_of() {  # peak_of N: the heap's peak in bytes, from massif's own figures
  valgrind --quiet --tool=massif --massif-out-file="$work/massif.$1" --threshold=100 \
    "$work/known_files_memory" "$1" >/dev/null
  grep '^mem_heap_B=' "$work/massif.$1" | cut -d= -f2 | sort -n | tail -1
}
# The program's own heap, and the table's first room, with no chunk file remembered.
base=$(peak_of 0)
echo "no chunk file: heap peak $base bytes (the C++ runtime's own, and the table's first 64 slots)"
for n in ${@:-10000 1000000}; do
  peak=$(peak_of "$n")
  printf '%9d chunk files: heap peak %d bytes, %d bytes (%.1f KiB) more than with none\n' \
    "$n" "$peak" "$((peak - base))" "$(echo "($peak - $base) / 1024" | bc -l)"
done
