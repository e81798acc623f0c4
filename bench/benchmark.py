#!/usr/bin/env python3
"""Times archive-split against a plain copy (cat) and GNU split -l on archives of the export's
layout, and prints one table of medians.

Each round runs archive-split, cat and split once each, in that order, after one warm-up round
that is not counted. Every command's output files are removed and `sync` runs before it is
timed, so that one run's write-back does not land in the next. Wall time, user and system CPU
and peak resident memory come from the kernel's accounting of the child (wait4)."""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GNU_TIME = "/usr/bin/time"  # Debian's package "time"
ROOT = os.path.dirname(HERE)


def timed(command, cwd, stdout_name=None):
    # GNU time reports the peak resident memory of the command alone: the rusage that wait4
    # gives for a child forked from this script starts from the script's own size.
    report = os.path.join(cwd, ".time")
    stdout = open(os.path.join(cwd, stdout_name), "wb") if stdout_name else subprocess.DEVNULL
    start = time.perf_counter()
    process = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", report] + command, cwd=cwd,
                               stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if stdout_name:
        stdout.close()
    error = process.stderr.read()
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command[0]} failed: {error.decode(errors='replace')}")
    with open(report) as f:
        rss_kib = int(f.read().split()[-1])
    os.remove(report)
    return {"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime, "rss_kib": rss_kib}


def clean(folder):
    for pattern in ("tweets-*.js", "copy.js", "copy-*", "part-*"):
        for path in glob.glob(os.path.join(folder, pattern)):
            os.remove(path)
    subprocess.run(["sync"], check=True)


def measure(binary, folder, rounds):
    return run_rounds({
        "archive-split": ([binary, "tweets.js"], None),
        "cat": (["cat", "tweets.js"], "copy.js"),
        "split -l": (["split", "-l", "1000000", "tweets.js", "part-"], None),
    }, folder, rounds)


def run_rounds(commands, folder, rounds):
    """Each command (name: (argv, file for its standard output or None)) once a round, in turn,
    after a round that only warms up; the results of each, round by round."""
    results = {name: [] for name in commands}
    for round_number in range(rounds + 1):
        for name, (command, stdout_name) in commands.items():
            clean(folder)
            result = timed(command, folder, stdout_name)
            if round_number > 0:  # the first round only warms up
                results[name].append(result)
    clean(folder)
    return results


def build(folder, *options):
    """A Release build of the tool alone in `folder`, with further CMake options."""
    subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                    "-DARCHIVE_SPLIT_TESTS=OFF", *options], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j"], check=True, stdout=subprocess.DEVNULL)
    return folder


def archive_folder(work, megabytes):
    """The folder below `work` that holds the archive of `megabytes`, made on first use."""
    folder = os.path.join(work, f"{megabytes:g}MB")
    os.makedirs(folder, exist_ok=True)
    archive = os.path.join(folder, "tweets.js")
    if not os.path.exists(archive):
        subprocess.run([sys.executable, os.path.join(HERE, "make_archive.py"), archive,
                        "--megabytes", str(megabytes)], check=True)
    return folder


def median(results, key):
    return statistics.median(r[key] for r in results)


def medians(results):
    return {name: {key: median(r, key) for key in ("wall", "user", "sys", "rss_kib")}
            for name, r in results.items()}


def print_medians(rows):
    print("| archive | tool | wall | user | sys | peak RSS |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        for name, t in row["tools"].items():
            print(f"| {row['size'] / 1e6:.1f} MB | {name} | {t['wall']:.3f} | {t['user']:.3f} "
                  f"| {t['sys']:.3f} | {t['rss_kib']:.0f} |")


def print_memory_growth(rows, name):
    if len(rows) > 1:
        rss = [row["tools"][name]["rss_kib"] for row in rows]
        print()
        print(f"{name} peak RSS from {rows[0]['size'] / 1e6:.1f} MB to "
              f"{rows[-1]['size'] / 1e6:.1f} MB: {rss[0]:.0f} KiB to {rss[-1]:.0f} KiB "
              f"({rss[-1] - rss[0]:+.0f} KiB)")


def argument_parser(description):
    """The options that every benchmark here takes: the sizes, the rounds and the work folder."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--megabytes", type=float, nargs="+", default=[1, 512],
                        help="archive sizes to measure, in MB")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--work", default=os.path.join(HERE, "out"),
                        help="folder for the archives and the chunk files")
    return parser


def main():
    parser = argument_parser(__doc__)
    parser.add_argument("--binary", help="archive-split to measure (default: a fresh Release build)")
    args = parser.parse_args()
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit(f"{GNU_TIME} is missing: apt-get install time")

    binary = args.binary
    if binary is None:
        binary = os.path.join(build(os.path.join(ROOT, "build-bench")), "archive-split")
    binary = os.path.abspath(binary)

    rows = []
    for megabytes in args.megabytes:
        folder = archive_folder(args.work, megabytes)
        size = os.path.getsize(os.path.join(folder, "tweets.js"))
        results = measure(binary, folder, args.rounds)
        ours, cat, split = results["archive-split"], results["cat"], results["split -l"]
        rows.append({
            "size": size,
            "tools": medians(results),
            "vs_cat": statistics.median(a["wall"] / b["wall"] for a, b in zip(ours, cat)),
            "vs_split": statistics.median(a["wall"] / b["wall"] for a, b in zip(ours, split)),
            "user_per_gb": median(ours, "user") / (size / 1e9),
        })

    print(f"medians of {args.rounds} rounds; wall and CPU in seconds, peak resident memory in KiB")
    print()
    print_medians(rows)
    print()
    print("| archive | archive-split / cat (wall) | archive-split / split -l (wall) "
          "| archive-split user CPU per GB |")
    print("|---|---|---|---|")
    for row in rows:
        print(f"| {row['size'] / 1e6:.1f} MB | {row['vs_cat']:.2f} | {row['vs_split']:.2f} "
              f"| {row['user_per_gb']:.3f} s |")
    print_memory_growth(rows, "archive-split")


if __name__ == "__main__":
    main()
