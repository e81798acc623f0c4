#!/usr/bin/env python3
"""Times the Windows build under Wine against a plain copy of the same archive through the C
runtime's streams, in binary mode and in text mode, and against the Linux build, and prints one
table of medians and the ratios round by round.

Needs the cross build's tools and Wine (Debian's g++-mingw-w64-x86-64 and wine64) and GNU time.
Each round runs the five commands in turn after one warm-up round that is not counted; every
command's output files are removed and `sync` runs before it is timed. One Wine server stays up
for the whole run, so that no command pays for starting it."""

import glob
import os
import statistics
import subprocess
import sys

import benchmark

ROOT = benchmark.ROOT
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def main():
    args = benchmark.argument_parser(__doc__).parse_args()
    for tool in (benchmark.GNU_TIME, WINE, WINESERVER):
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing")

    linux = os.path.join(benchmark.build(os.path.join(ROOT, "build-bench")), "archive-split")
    windows = benchmark.build(os.path.join(ROOT, "build-bench-win"),
                    "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "mingw-w64.cmake"))
    exe = os.path.join(windows, "archive-split.exe")
    copy = os.path.join(windows, "archive_split_stdio_copy.exe")

    os.environ.setdefault("WINEPREFIX", os.path.join(ROOT, "build-win-prefix"))
    os.environ["WINEDEBUG"] = "-all"
    os.environ.setdefault("WINEDLLOVERRIDES", "mscoree=d;mshtml=d")
    subprocess.run([WINE, "wineboot", "--init"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    server = subprocess.Popen([WINESERVER, "-f", "-p"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        rows = []
        for megabytes in args.megabytes:
            folder = benchmark.archive_folder(args.work, megabytes)
            archive = os.path.join(folder, "tweets.js")
            # As many files as the split makes, for the copy that makes them too.
            subprocess.run([linux, "tweets.js"], cwd=folder, check=True)
            chunk_files = len(glob.glob(os.path.join(folder, "tweets-*.js")))
            commands = {
                "archive-split.exe": ([WINE, exe, "tweets.js"], None),
                "stdio copy, binary": ([WINE, copy, "binary", "tweets.js", "copy.js"], None),
                f"stdio copy, binary, into {chunk_files} files":
                    ([WINE, copy, "binary", "tweets.js", "copy", str(chunk_files)], None),
                "stdio copy, text": ([WINE, copy, "text", "tweets.js", "copy.js"], None),
                "archive-split (Linux)": ([linux, "tweets.js"], None),
            }
            results = benchmark.run_rounds(commands, folder, args.rounds)
            ours = results["archive-split.exe"]
            rows.append({
                "size": os.path.getsize(archive),
                "tools": benchmark.medians(results),
                "ratios": {other: statistics.median(a["wall"] / b["wall"]
                                                    for a, b in zip(ours, results[other]))
                           for other in commands if other != "archive-split.exe"},
            })
    finally:
        server.terminate()
        server.wait()

    print(f"under Wine; medians of {args.rounds} rounds; wall and CPU in seconds, peak resident "
          "memory in KiB (for the Wine commands, Wine's own process)")
    print()
    benchmark.print_medians(rows)
    print()
    print("| archive | archive-split.exe against | wall ratio, median of the rounds' |")
    print("|---|---|---|")
    for row in rows:
        for other, ratio in row["ratios"].items():
            print(f"| {row['size'] / 1e6:.1f} MB | {other} | {ratio:.2f} |")
    benchmark.print_memory_growth(rows, "archive-split.exe")

if __name__ == "__main__":
    main()
