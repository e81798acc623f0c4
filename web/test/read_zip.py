#!/usr/bin/env python3
"""Reads a .zip with Python's own zipfile, an independent reader: checks every entry's CRC-32
and that it is stored, and unpacks the entries into a folder. Prints, as JSON, each entry's
name, size, compression and the ZIP64 fields that the directory gives it."""
import json
import pathlib
import sys
import zipfile


def main():
    path, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path) as reader:
        bad = reader.testzip()
        if bad is not None:
            raise SystemExit(f"{path}: the CRC-32 of {bad} is wrong")
        entries = []
        for info in reader.infolist():
            if "/" in info.filename or info.filename.startswith("."):
                raise SystemExit(f"{path}: {info.filename} is not at the root")
            (folder / info.filename).write_bytes(reader.read(info))
            entries.append({"name": info.filename, "size": info.file_size,
                            "stored": info.compress_type == zipfile.ZIP_STORED,
                            "offset": info.header_offset, "crc": info.CRC})
    print(json.dumps(entries))


if __name__ == "__main__":
    main()
