#!/usr/bin/env python3
"""Measures the whole split of one archive by two builds of archive-split, A against B, in paired
runs (A B A B ...): the median of the wall-time ratios A/B taken round by round, the same of the
CPU times (user + system), and each build's median wall, user and system time and peak resident
memory (GNU time).

    python3 bench/paired_split.py NEW_BINARY OLD_BINARY [--megabytes 512] [--rounds 11]
    python3 bench/paired_split.py --wine NEW.exe OLD.exe [--megabytes 512] [--rounds 11]

One round that only warms up comes first. Before every timed run the chunk files of the last one
are removed and `sync` runs, so that no run pays for another's write-back. With --wine both
programs run through /usr/lib/wine/wine64 in a Wine prefix of the benchmark's own (WINEPREFIX,
default bench/out/wine-prefix), its server kept up for the whole measurement."""

import argparse
import os
import statistics
import subprocess
import sys

import benchmark

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def start_wine():
    """Sets up the Wine prefix and starts the server that stays up until `stop_wine`."""
    os.environ.setdefault("WINEPREFIX", os.path.join(benchmark.HERE, "out", "wine-prefix"))
    os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
    os.environ["WINEDEBUG"] = "-all"
    os.environ.setdefault("WINEDLLOVERRIDES", "mscoree=d;mshtml=d")
    # A server left in the prefix (by an earlier run or an interrupted one) is ended first.
    subprocess.run([WINESERVER, "-k"], check=False, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-p"], check=True)
    subprocess.run([WINE, "wineboot", "--init"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def stop_wine():
    subprocess.run([WINESERVER, "-k"], check=False)


def summary(name, results):
    return (f"| {name} | {benchmark.median(results, 'wall'):.3f} "
            f"| {benchmark.median(results, 'user'):.3f} | {benchmark.median(results, 'sys'):.3f} "
            f"| {benchmark.median(results, 'rss_kib'):.0f} |")


def main():
    parser = benchmark.argument_parser(__doc__)
    parser.set_defaults(megabytes=[512], rounds=11)
    parser.formatter_class = argparse.RawDescriptionHelpFormatter
    parser.add_argument("a", help="the build measured (A)")
    parser.add_argument("b", help="the build it is measured against (B)")
    parser.add_argument("--wine", action="store_true", help="run both through Wine")
    args = parser.parse_args()
    for tool in (benchmark.GNU_TIME,) + ((WINE, WINESERVER) if args.wine else ()):
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing")
    prefix = [WINE] if args.wine else []
    commands = {
        "A": ([*prefix, os.path.abspath(args.a), "tweets.js"], None),
        "B": ([*prefix, os.path.abspath(args.b), "tweets.js"], None),
    }
    if args.wine:
        start_wine()
    try:
        for megabytes in args.megabytes:
            folder = benchmark.archive_folder(args.work, megabytes)
            size = os.path.getsize(os.path.join(folder, "tweets.js"))
            results = benchmark.run_rounds(commands, folder, args.rounds)
            ratios = [a["wall"] / b["wall"] for a, b in zip(results["A"], results["B"])]
            print(f"{size / 1e6:.1f} MB, {args.rounds} rounds{' under Wine' if args.wine else ''}"
                  f"; A = {args.a}, B = {args.b}")
            print("| build | wall s | user s | sys s | peak KiB |")
            print("|---|---|---|---|---|")
            print(summary("A", results["A"]))
            print(summary("B", results["B"]))
            print(f"A/B wall, round by round: {' '.join(f'{r:.3f}' for r in ratios)}")
            print(f"A/B wall: median {statistics.median(ratios):.3f} "
                  f"(min {min(ratios):.3f}, max {max(ratios):.3f})")
            cpu = [(a["user"] + a["sys"]) / (b["user"] + b["sys"])
                   for a, b in zip(results["A"], results["B"])]
            print(f"A/B CPU (user + sys): median {statistics.median(cpu):.3f} "
                  f"(min {min(cpu):.3f}, max {max(cpu):.3f})")
            print()
    finally:
        if args.wine:
            stop_wine()


if __name__ == "__main__":
    main()
