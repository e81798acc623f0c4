#!/usr/bin/env python3
"""Races archive-split against a name that keeps turning into a link to the first chunk file, and
counts the runs that exit 0 having lost chunk 0's records.

    python3 bench/chunk_link_race.py build/archive-split [RUNS]
    python3 bench/chunk_link_race.py --wine build-win/archive-split.exe [RUNS]

An archive of 1001 records makes the split write tweets-0000.js and tweets-0001.js. One quiet
split first gives chunk 0's bytes as a whole split writes them. Then, while the split runs again
and again (RUNS times, 300 by default), a child process turns tweets-0001.js into a symbolic link
to tweets-0000.js, removes it, makes it a hard link to tweets-0000.js, removes it, over and over,
as fast as it can. After each run tweets-0000.js is compared byte for byte with chunk 0's bytes:
a run that wrote chunk 1 through such a link into chunk 0's file, and still exited 0, lost chunk
0's records. A program that judges the file it opened, not the name, loses none. With --wine the
program runs through /usr/lib/wine/wine64 in a Wine prefix of the benchmark's own (WINEPREFIX,
default bench/out/wine-prefix), its server kept up for the whole measurement."""

import argparse
import collections
import multiprocessing
import os
import subprocess
import sys
import tempfile

import benchmark
import paired_split


def turn_into_links(folder, stop):
    """Makes tweets-0001.js a symbolic link, then a hard link, to tweets-0000.js, until `stop`."""
    name = os.path.join(folder, "tweets-0001.js")
    first = os.path.join(folder, "tweets-0000.js")

    def remove():
        try:
            os.unlink(name)
        except FileNotFoundError:
            pass

    while not stop.is_set():
        try:
            os.symlink("tweets-0000.js", name)
        except FileExistsError:  # the split's own chunk file: it goes in the remove below
            pass
        remove()
        try:
            os.link(first, name)
        except (FileExistsError, FileNotFoundError):
            pass
        remove()


def race(command, folder, runs):
    first = os.path.join(folder, "tweets-0000.js")
    subprocess.run(command, cwd=folder, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    with open(first, "rb") as f:
        chunk_0 = f.read()
    statuses = collections.Counter()
    lost = collections.Counter()  # by exit status
    refused = 0
    stop = multiprocessing.Event()
    racer = multiprocessing.Process(target=turn_into_links, args=(folder, stop))
    racer.start()
    try:
        for _ in range(runs):
            # Standard error goes to a file, not a pipe: Wine's own services, which live on
            # with its server, inherit it and would keep a pipe open after the run.
            with tempfile.TemporaryFile() as errors:
                status = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=errors,
                                        timeout=60).returncode
                errors.seek(0)
                refused += b"is the chunk file" in errors.read()
            statuses[status] += 1
            try:
                with open(first, "rb") as f:
                    intact = f.read() == chunk_0
            except FileNotFoundError:
                intact = False
            if not intact:
                lost[status] += 1
    finally:
        stop.set()
        racer.join()
    print(f"runs: {runs}; exit statuses: "
          + ", ".join(f"{status}: {count}" for status, count in sorted(statuses.items())))
    print(f"runs that exited 0 with chunk 0's records lost: {lost[0]}")
    print(f"runs with chunk 0's records lost, any exit status: {sum(lost.values())}")
    print(f"runs ended with \"is the chunk file\": {refused}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", help="archive-split, or with --wine archive-split.exe")
    parser.add_argument("runs", type=int, nargs="?", default=300, help="how many runs (300)")
    parser.add_argument("--wine", action="store_true", help="run the program through Wine")
    parser.add_argument("--work", default=os.path.join(benchmark.HERE, "out", "chunk-link-race"),
                        help="the folder for the archive and its chunk files")
    args = parser.parse_args()

    folder = os.path.abspath(args.work)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    subprocess.run([sys.executable, os.path.join(benchmark.HERE, "make_archive.py"), "--records",
                    "1001", os.path.join(folder, "tweets.js")], check=True,
                   stderr=subprocess.DEVNULL)
    program = os.path.abspath(args.program)
    if not args.wine:
        race([program, "tweets.js"], folder, args.runs)
        return
    paired_split.start_wine()
    try:
        race([paired_split.WINE, program, "tweets.js"], folder, args.runs)
    finally:
        paired_split.stop_wine()


if __name__ == "__main__":
    main()
