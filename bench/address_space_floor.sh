#!/usr/bin/env bash
# Usage: bench/address_space_floor.sh [PROGRAM]
#
# Finds the address-space limits (`ulimit -v`, in KiB) below which PROGRAM (build/archive-split
# by default, built first) cannot run: the lowest limit at which it starts and prints its usage,
# the lowest at which it says "not enough memory" for an archive, and the lowest at which it
# splits that archive (2345 records). Below the first, the system cannot even load the program
# and start its C library, and no program of its own can say a word. Limits from 256 KiB to
# 8 MiB are tried in steps of 4 KiB, each in a fresh folder.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-}
if [[ -z $program ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j 4 --target archive-split >/dev/null
  program=build/archive-split
fi
program=$(realpath "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_archive.py --records 2345 "$work/archive.js" >/dev/null 2>&1

# What PROGRAM does under a limit of $1 KiB with the arguments after it, in a fresh folder:
# "usage", "not enough memory", "split", or "no start" (a signal, or no message at all).
outcome() {
  local limit=$1 status=0
  shift
  rm -rf "$work/run"
  mkdir "$work/run"
  cp "$work/archive.js" "$work/run/tweets.js"
  (cd "$work/run" && ulimit -v "$limit" && exec "$program" "$@") 2>"$work/err" || status=$?
  if ((status == 0)) && python3 bench/check_split.py "$work/run/tweets.js" >/dev/null 2>&1; then
    echo split
  elif ((status == 1)) && grep -q '^usage: ' "$work/err"; then
    echo usage
  elif ((status == 1)) && grep -qx '??? ERROR: not enough memory.' "$work/err"; then
    echo "not enough memory"
  else
    echo "no start"
  fi
}

# The lowest limit at which PROGRAM with the arguments after it does $1.
lowest() {
  local wanted=$1 limit
  shift
  for ((limit = 256; limit <= 8192; limit += 4)); do
    if [[ $(outcome "$limit" "$@" 2>/dev/null) == "$wanted" ]]; then
      echo "$limit"
      return
    fi
  done
  echo "none up to 8192"
}

echo "program: $program"
echo "starts and prints its usage (no argument): from $(lowest usage) KiB"
echo "says \"not enough memory\" (tweets.js):       from $(lowest "not enough memory" tweets.js) KiB"
echo "splits tweets.js (2345 records):            from $(lowest split tweets.js) KiB"
