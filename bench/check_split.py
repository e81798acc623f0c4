#!/usr/bin/env python3
"""Checks a finished split against its archive: taking from every chunk file its header line and
turning each full chunk's closing text back into the record separator it replaced gives back the
archive byte for byte; every chunk holds at most 1000 records; no chunk file follows the last.
Streams the files, so archives of any size can be checked."""

import argparse
import hashlib
import os
import re
import sys

CLOSING = {b"  }\n]\n": b"  },\n", b"  }\r\n]\r\n": b"  },\r\n"}


def chunk_name(stem, index):
    return f"{stem}-{index:04d}.js"


def records_in(data):
    separators = len(re.findall(rb"(?m)^  },\r?$", data))
    return separators


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("archive")
    args = parser.parse_args()

    directory, name = os.path.split(args.archive)
    stem = os.path.join(directory, name.split(".", 1)[0])

    with open(args.archive, "rb") as f:
        header = f.readline()
        original = hashlib.sha256(header)
        for block in iter(lambda: f.read(1 << 24), b""):
            original.update(block)

    rebuilt = hashlib.sha256(header)
    index = 0
    while os.path.exists(chunk_name(stem, index + 1)):
        index += 1
    last = index
    for index in range(last + 1):
        with open(chunk_name(stem, index), "rb") as f:
            data = f.read()
        if not data.startswith(header):
            sys.exit(f"{chunk_name(stem, index)} does not begin with the header line")
        body = data[len(header):]
        if index < last:
            closing = next((c for c in CLOSING if body.endswith(c)), None)
            if closing is None:
                sys.exit(f"{chunk_name(stem, index)} does not end with the closing text")
            body = body[: -len(closing)] + CLOSING[closing]
            if records_in(body) != 1000:
                sys.exit(f"{chunk_name(stem, index)} holds {records_in(body)} separators, not 1000")
        elif records_in(body) > 999:
            sys.exit(f"{chunk_name(stem, index)} holds more than 1000 records")
        rebuilt.update(body)
    if rebuilt.digest() != original.digest():
        sys.exit("the chunk files do not give back the archive")
    print(f"{args.archive}: {last + 1} chunk files, {chunk_name(stem, 0)} to "
          f"{chunk_name(stem, last)}, give back the archive byte for byte")


if __name__ == "__main__":
    main()
