#!/usr/bin/env python3
"""Races archive-split against a name that keeps turning into a link to the archive, and counts
the archives it destroys.

An archive of 1001 records makes the split write tweets-0000.js and tweets-0001.js. While the
split runs, again and again, a child process swaps the name tweets-0001.js between absent and a
symbolic link to tweets.js, as fast as it can. After each run the archive is compared byte for
byte with a kept copy (and restored from it if it changed), and the run's exit status and
whether it ended with "is the archive itself" are recorded. A program that checks the name
before an open that truncates loses some of these races; one that checks the file it opened
must destroy no archive at all.

    python3 bench/swap_race.py build/archive-split [RUNS]
    python3 bench/swap_race.py --wine build-win/archive-split.exe [RUNS]

RUNS defaults to 300. With --wine the program runs through /usr/lib/wine/wine64 (WINEPREFIX
defaults to build-win-prefix), with one Wine server kept up for the whole measurement; it waits
first for the server that may still run in that prefix to end."""

import argparse
import collections
import multiprocessing
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def swap(folder, stop):
    """Turns tweets-0001.js into a link to the archive and away again, until `stop` is set."""
    name = os.path.join(folder, "tweets-0001.js")
    while not stop.is_set():
        try:
            os.symlink("tweets.js", name)
        except FileExistsError:  # the split's own chunk file: it goes in the unlink below
            pass
        try:
            os.unlink(name)
        except FileNotFoundError:
            pass


def race(command, folder, runs):
    archive = os.path.join(folder, "tweets.js")
    with open(archive, "rb") as f:
        original = f.read()
    statuses = collections.Counter()
    destroyed = collections.Counter()  # by exit status
    refused = 0
    stop = multiprocessing.Event()
    swapper = multiprocessing.Process(target=swap, args=(folder, stop))
    swapper.start()
    try:
        for _ in range(runs):
            # Standard error goes to a file, not a pipe: Wine's own services, which live on
            # with its server, inherit it and would keep a pipe open after the run.
            with tempfile.TemporaryFile() as errors:
                status = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=errors).returncode
                errors.seek(0)
                refused += b"is the archive itself" in errors.read()
            statuses[status] += 1
            with open(archive, "rb") as f:
                if f.read() != original:
                    destroyed[status] += 1
                    with open(archive, "wb") as out:
                        out.write(original)
    finally:
        stop.set()
        swapper.join()
    print(f"runs: {runs}; exit statuses: "
          + ", ".join(f"{status}: {count}" for status, count in sorted(statuses.items())))
    print(f"archives destroyed: {sum(destroyed.values())}, of those with exit status 0: "
          f"{destroyed[0]}")
    print(f"runs ended with \"is the archive itself\": {refused}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", help="archive-split, or with --wine archive-split.exe")
    parser.add_argument("runs", type=int, nargs="?", default=300, help="how many runs (300)")
    parser.add_argument("--wine", action="store_true", help="run the program through Wine")
    parser.add_argument("--work", default=os.path.join(HERE, "out", "swap-race"),
                        help="the folder for the archive and its chunk files")
    args = parser.parse_args()

    folder = os.path.abspath(args.work)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    subprocess.run([sys.executable, os.path.join(HERE, "make_archive.py"), "--records", "1001",
                    os.path.join(folder, "tweets.js")], check=True, stderr=subprocess.DEVNULL)
    program = os.path.abspath(args.program)
    if not args.wine:
        race([program, "tweets.js"], folder, args.runs)
        return

    os.environ.setdefault("WINEPREFIX", os.path.join(ROOT, "build-win-prefix"))
    os.environ["WINEDEBUG"] = "-all"
    os.environ.setdefault("WINEDLLOVERRIDES", "mscoree=d;mshtml=d")
    subprocess.run([WINE, "wineboot", "--init"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    # The server that wineboot started lingers a moment; once it is gone, one that stays.
    subprocess.run([WINESERVER, "-w"], check=True)
    subprocess.run([WINESERVER, "-p"], check=True)
    try:
        race([WINE, program, "tweets.js"], folder, args.runs)
    finally:
        subprocess.run([WINESERVER, "-k"])


if __name__ == "__main__":
    main()
