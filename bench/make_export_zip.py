#!/usr/bin/env python3
"""Writes an export-like .zip: MEDIA megabytes of media files stored (incompressible bytes, as
pictures and films are) and a tweet archive deflated as data/tweets.js, with a few of the
export's other files around them."""
import argparse
import os
import random
import zipfile


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--media-megabytes", type=int, required=True)
    parser.add_argument("--tweets", required=True, help="the tweet archive to put in data/")
    parser.add_argument("output")
    args = parser.parse_args()
    rng = random.Random(1)
    with zipfile.ZipFile(args.output, "w", allowZip64=True) as export:
        export.writestr("Your archive.html", "<!doctype html><title>Your archive</title>")
        export.writestr("data/manifest.js", "window.__THAR_CONFIG = {}",
                        compress_type=zipfile.ZIP_DEFLATED)
        left = args.media_megabytes * 10**6
        index = 0
        while left > 0:
            size = min(left, rng.randint(2, 60) * 10**6)
            with export.open(zipfile.ZipInfo(f"data/tweets_media/{index:05}-media.mp4"), "w",
                             force_zip64=True) as media:
                block = os.urandom(1 << 20)
                for at in range(0, size, len(block)):
                    media.write(block[: min(len(block), size - at)])
            left -= size
            index += 1
        export.write(args.tweets, "data/tweets.js", compress_type=zipfile.ZIP_DEFLATED,
                     compresslevel=6)
    print(f"{args.output}: {os.path.getsize(args.output)} bytes, {index} media files")


if __name__ == "__main__":
    main()
