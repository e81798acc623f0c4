#!/usr/bin/env python3
"""Measures a re-split over chunk files that each have a second name (the folder was backed up
with `cp -al` first) against a plain re-split over chunk files with one name each: paired runs,
A (linked) B (plain) A B ..., the median of the wall-time ratios A/B taken round by round.

    python3 bench/linked_resplit.py build/archive-split [--chunk-files 3001] [--rounds 11]
    python3 bench/linked_resplit.py --wine build-win/archive-split.exe [--chunk-files 3001]

The archive holds (chunk files - 1) * 1000 + 1 records of two lines each, so that the run's time
is spent on its chunk files. Both folders are split once before the measurement; the linked one
is then copied with `cp -al` beside it, which gives every chunk file (and the archive) a second
link, kept through every re-split since a re-split writes each chunk file in place. One round
that only warms up comes first; `sync` runs before every timed run. With --wine the program runs
through /usr/lib/wine/wine64 in a Wine prefix of the benchmark's own (WINEPREFIX, default
bench/out/wine-prefix), its server kept up for the whole measurement."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

import benchmark
import paired_split


def write_archive(path, chunk_files):
    records = (chunk_files - 1) * 1000 + 1
    with open(path, "wb") as out:
        out.write(b"window.YTD.tweets.part0 = [\n")
        out.write(b"  {\n  },\n" * (records - 1))
        out.write(b"  {\n  }\n]")


def chunk_names(folder):
    return [name for name in os.listdir(folder) if name.startswith("tweets-")]


def timed_split(command, folder):
    subprocess.run(["sync"], check=True)
    return benchmark.timed(command, folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", help="archive-split, or with --wine archive-split.exe")
    parser.add_argument("--chunk-files", type=int, default=3001)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--wine", action="store_true", help="run the program through Wine")
    parser.add_argument("--work", default=os.path.join(benchmark.HERE, "out", "linked-resplit"),
                        help="the folder for the archives and their chunk files")
    args = parser.parse_args()
    for tool in (benchmark.GNU_TIME,) + ((paired_split.WINE, paired_split.WINESERVER)
                                         if args.wine else ()):
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing")

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    linked, plain, backup = (os.path.join(work, name) for name in ("linked", "plain", "backup"))
    command = ([paired_split.WINE] if args.wine else []) + [os.path.abspath(args.program),
                                                            "tweets.js"]
    if args.wine:
        paired_split.start_wine()
    try:
        for folder in (linked, plain):
            os.makedirs(folder)
            write_archive(os.path.join(folder, "tweets.js"), args.chunk_files)
            benchmark.timed(command, folder)
            if len(chunk_names(folder)) != args.chunk_files:
                sys.exit(f"{folder}: {len(chunk_names(folder))} chunk files, not "
                         f"{args.chunk_files}")
        subprocess.run(["cp", "-al", linked, backup], check=True)

        results = {"linked": [], "plain": []}
        for round_number in range(args.rounds + 1):
            for name, folder in (("linked", linked), ("plain", plain)):
                result = timed_split(command, folder)
                if round_number > 0:  # the first round only warms up
                    results[name].append(result)
        links = {os.stat(os.path.join(linked, name)).st_nlink for name in chunk_names(linked)}
        if links != {2}:
            sys.exit(f"the linked chunk files have {sorted(links)} links, not 2")
    finally:
        if args.wine:
            paired_split.stop_wine()

    ratios = [a["wall"] / b["wall"] for a, b in zip(results["linked"], results["plain"])]
    print(f"{args.chunk_files} chunk files, {args.rounds} rounds"
          f"{' under Wine' if args.wine else ''}; {args.program}")
    print("| re-split | wall s | user s | sys s | peak KiB |")
    print("|---|---|---|---|---|")
    print(paired_split.summary("linked (cp -al)", results["linked"]))
    print(paired_split.summary("plain", results["plain"]))
    print(f"linked/plain wall, round by round: {' '.join(f'{r:.3f}' for r in ratios)}")
    print(f"linked/plain wall: median {statistics.median(ratios):.3f} "
          f"(min {min(ratios):.3f}, max {max(ratios):.3f})")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
