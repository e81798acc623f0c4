#!/usr/bin/env bash
# Splits two large archives and checks every chunk file against the archive:
#   10,000,001 minimal records ("  {" and "  }," lines), which must give 10,001 chunk files
#   named through -9999.js and -10000.js;
#   an archive in the export's layout larger than 4 GiB, whose peak memory must be that of a
#   small one.
# Usage: bench/scale.sh [work folder]   (needs about 10 GB of free disk and GNU time)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$root/bench/out/scale}" && cd "${1:-$root/bench/out/scale}" && pwd)
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DARCHIVE_SPLIT_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j >/dev/null
split="$root/build-bench/archive-split"

run() {  # run ARCHIVE: split it, report time and peak memory, check the chunk files
  /usr/bin/time -f "$(basename "$1"): %e s wall, %U s user, %S s sys, peak %M KiB" "$split" "$1"
  python3 "$root/bench/check_split.py" "$1"
}

rm -rf "$work/minimal" "$work/large" "$work/small"
mkdir -p "$work/minimal" "$work/large" "$work/small"

python3 - "$work/minimal/tweets.js" <<'PY'
import sys
records = 10_000_001
with open(sys.argv[1], "wb") as out:
    out.write(b"window.YTD.tweets.part0 = [\n")
    block = b"  {\n  },\n" * 100_000
    full, rest = divmod(records - 1, 100_000)
    for _ in range(full):
        out.write(block)
    out.write(b"  {\n  },\n" * rest + b"  {\n  }\n]")
PY
run "$work/minimal/tweets.js"
count=$(find "$work/minimal" -name 'tweets-*.js' | wc -l)
[[ $count -eq 10001 && -f $work/minimal/tweets-9999.js && -f $work/minimal/tweets-10000.js ]] ||
  { echo "expected 10001 chunk files through tweets-10000.js, found $count"; exit 1; }
echo "10,000,001 records: $count chunk files, the last two tweets-9999.js and tweets-10000.js"
rm -rf "$work/minimal"

python3 "$root/bench/make_archive.py" "$work/small/tweets.js" --megabytes 1
run "$work/small/tweets.js"
python3 "$root/bench/make_archive.py" "$work/large/tweets.js" --megabytes 4400
run "$work/large/tweets.js"
rm -rf "$work/large" "$work/small"
