#!/usr/bin/env python3
"""Checks a finished split against its archive: taking from every chunk file its header line and
turning each full chunk's closing text back into the record separator it replaced gives back the
archive byte for byte; every chunk holds at most 1000 records; no chunk file follows the last.
Streams the files, so archives of any size can be checked.

A split made by the Windows build is checked against the archive as that build reads and writes
it, as text: up to its first Ctrl-Z byte, with every line feed that no carriage return precedes
written as CR LF. Such a split is recognised by its first chunk file, which then begins with the
header line in that form; --text checks it so in any case."""

import argparse
import hashlib
import os
import re
import sys

CLOSING = {b"  }\n]\n": b"  },\n", b"  }\r\n]\r\n": b"  },\r\n"}
BLOCK = 1 << 24
BARE_LINE_FEED = re.compile(rb"(?<!\r)\n")


def chunk_name(stem, index):
    return f"{stem}-{index:04d}.js"


def records_in(data):
    separators = len(re.findall(rb"(?m)^  },\r?$", data))
    return separators


def archive_blocks(path, text):
    """The archive's bytes as the split saw them: as they are, or as text (see above)."""
    with open(path, "rb") as f:
        after_carriage_return = False
        for block in iter(lambda: f.read(BLOCK), b""):
            if not text:
                yield block
                continue
            ctrl_z = block.find(b"\x1a")
            if ctrl_z >= 0:
                block = block[:ctrl_z]
            translated = BARE_LINE_FEED.sub(b"\r\n", block)
            # A line feed at the start of the block follows the last block's carriage return.
            if after_carriage_return and block.startswith(b"\n"):
                translated = translated[1:]
            after_carriage_return = block.endswith(b"\r")
            yield translated
            if ctrl_z >= 0:
                return


def header_line(path, text):
    """The archive's first line, its line feed included, as the split saw it."""
    line = b""
    for block in archive_blocks(path, text):
        end = block.find(b"\n")
        if end >= 0:
            return line + block[: end + 1]
        line += block
    return line


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("archive")
    parser.add_argument("--text", action="store_true",
                        help="check the split as the Windows build's, made from the archive as text")
    args = parser.parse_args()

    directory, name = os.path.split(args.archive)
    stem = os.path.join(directory, name.split(".", 1)[0])

    text = args.text
    header = header_line(args.archive, text)
    if not os.path.exists(chunk_name(stem, 0)):
        sys.exit(f"there is no {chunk_name(stem, 0)}")
    if not text:
        with open(chunk_name(stem, 0), "rb") as f:
            start = f.read(len(header) * 2)
        text_header = header_line(args.archive, True)
        text = not start.startswith(header) and start.startswith(text_header)
        if text:
            header = text_header

    original = hashlib.sha256()
    for block in archive_blocks(args.archive, text):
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
    what = "the archive read as text" if text else "the archive"
    if rebuilt.digest() != original.digest():
        sys.exit(f"the chunk files do not give back {what}")
    print(f"{args.archive}: {last + 1} chunk files, {chunk_name(stem, 0)} to "
          f"{chunk_name(stem, last)}, give back {what} byte for byte")


if __name__ == "__main__":
    main()
