#!/usr/bin/env python3
"""Writes a .zip as an export holds its files, from a JSON list of entries read on standard input:
{"name", "file" or "text", "method": "stored" or "deflated"}, with the faults a test asks for:
"crc": a wrong CRC-32 in the directory, "encrypted": the flag of an encrypted entry, "method_id":
another compression method's number, written in the directory and the local header alike."""
import json
import struct
import sys
import zipfile


def patch(path, faults):
    with open(path, "r+b") as zip_file, zipfile.ZipFile(path) as reader:
        infos = {info.filename: info for info in reader.infolist()}
        at = reader.start_dir
        for _ in infos:
            zip_file.seek(at)
            fixed = zip_file.read(46)
            name_length, extra_length, comment_length = struct.unpack("<HHH", fixed[28:34])
            name = zip_file.read(name_length).decode()
            fault = faults.get(name)
            if fault:
                local = infos[name].header_offset
                if "crc" in fault:
                    crc = struct.unpack("<I", fixed[16:20])[0] ^ 0x5A5A5A5A
                    zip_file.seek(at + 16)
                    zip_file.write(struct.pack("<I", crc))
                if "encrypted" in fault:
                    for flags_at in (at + 8, local + 6):
                        zip_file.seek(flags_at)
                        flags = struct.unpack("<H", zip_file.read(2))[0]
                        zip_file.seek(flags_at)
                        zip_file.write(struct.pack("<H", flags | 1))
                if "method_id" in fault:
                    for method_at in (at + 10, local + 8):
                        zip_file.seek(method_at)
                        zip_file.write(struct.pack("<H", fault["method_id"]))
            at += 46 + name_length + extra_length + comment_length


def main():
    output = sys.argv[1]
    entries = json.load(sys.stdin)
    faults = {}
    with zipfile.ZipFile(output, "w") as writer:
        for entry in entries:
            method = zipfile.ZIP_DEFLATED if entry.get("method") == "deflated" else zipfile.ZIP_STORED
            data = open(entry["file"], "rb").read() if "file" in entry else entry.get("text", "").encode()
            writer.writestr(zipfile.ZipInfo(entry["name"], (2024, 5, 1, 12, 0, 0)), data,
                            compress_type=method, compresslevel=6)
            fault = {key: entry[key] for key in ("crc", "encrypted", "method_id") if key in entry}
            if fault:
                faults[entry["name"]] = fault
    if faults:
        patch(output, faults)


if __name__ == "__main__":
    main()
