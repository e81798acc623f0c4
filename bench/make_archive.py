#!/usr/bin/env python3
"""Writes a tweet archive in the export's layout: a header line that assigns the array, records
of about 1.3 KB pretty-printed with two-blank indentation, and a last line "]" without a line
feed. The same arguments always give the same bytes."""

import argparse
import random
import sys

WORDS = ("the of and to in is you that it he was for on are as with his they at be this have "
         "from or one had by word but not what all were we when your can said there use an each "
         "café naïve über déjà vu jalapeño smörgåsbord 東京 ラーメン 北京 서울 Ελλάδα Москва "
         "🙂 🚀 🎉 ✓ — “quoted” ‘single’ #archive @someone https://t.co/xyz").split()

DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def text(rng, low, high):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(low, high)))


def mention(rng):
    name = rng.choice(("Ada", "Grace", "Linus", "Ken", "Barbara", "Edsger", "Margaret"))
    user_id = str(rng.randint(10**6, 10**18))
    start = rng.randint(0, 100)
    return (
        "          {\n"
        f'            "name" : "{name} {rng.choice(WORDS)}",\n'
        f'            "screen_name" : "{name.lower()}{rng.randint(1, 9999)}",\n'
        '            "indices" : [\n'
        f'              "{start}",\n'
        f'              "{start + len(name) + 1}"\n'
        "            ],\n"
        f'            "id_str" : "{user_id}",\n'
        f'            "id" : "{user_id}"\n'
        "          }")


def record(rng, index):
    tweet_id = str(1_500_000_000_000_000_000 + index * 7919)
    mentions = ",\n".join(mention(rng) for _ in range(rng.choice((0, 1, 1, 2))))
    mentions_block = "[ ]" if not mentions else "[\n" + mentions + "\n        ]"
    # Now and then a tweet's text is a line longer than 511 bytes.
    full_text = text(rng, 60, 90) if rng.random() < 0.05 else text(rng, 8, 30)
    full_text = full_text.replace("\\", "\\\\").replace('"', '\\"')
    day = rng.randint(1, 28)
    return (
        "  {\n"
        '    "tweet" : {\n'
        '      "edit_info" : {\n'
        '        "initial" : {\n'
        '          "editTweetIds" : [\n'
        f'            "{tweet_id}"\n'
        "          ],\n"
        f'          "editableUntil" : "2022-{rng.randint(1, 12):02d}-{day:02d}T10:00:00.000Z",\n'
        '          "editsRemaining" : "5",\n'
        '          "isEditEligible" : true\n'
        "        }\n"
        "      },\n"
        '      "retweeted" : false,\n'
        '      "source" : "<a href=\\"https://mobile.twitter.com\\" rel=\\"nofollow\\">'
        'Twitter Web App</a>",\n'
        '      "entities" : {\n'
        '        "hashtags" : [ ],\n'
        '        "symbols" : [ ],\n'
        f'        "user_mentions" : {mentions_block},\n'
        '        "urls" : [ ]\n'
        "      },\n"
        '      "display_text_range" : [\n'
        '        "0",\n'
        f'        "{len(full_text)}"\n'
        "      ],\n"
        f'      "favorite_count" : "{rng.randint(0, 500)}",\n'
        f'      "id_str" : "{tweet_id}",\n'
        '      "truncated" : false,\n'
        f'      "retweet_count" : "{rng.randint(0, 50)}",\n'
        f'      "id" : "{tweet_id}",\n'
        f'      "created_at" : "{rng.choice(DAYS)} {rng.choice(MONTHS)} {day:02d} '
        f'{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:00 +0000 2022",\n'
        '      "favorited" : false,\n'
        f'      "full_text" : "{full_text}",\n'
        f'      "lang" : "{rng.choice(("en", "de", "ja", "und"))}"\n'
        "    }\n"
        "  }")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output", help="the archive to write")
    limit = parser.add_mutually_exclusive_group(required=True)
    limit.add_argument("--records", type=int, help="how many records")
    limit.add_argument("--megabytes", type=float, help="about how large, in MB (10^6 bytes)")
    parser.add_argument("--crlf", action="store_true", help="CR LF line ends")
    args = parser.parse_args()

    rng = random.Random(20221201)
    # A pool of records, repeated, keeps large archives quick to write.
    pool = [record(rng, i) for i in range(997)]
    pool = [(piece + ",\n").encode() for piece in pool]
    size_limit = None if args.megabytes is None else int(args.megabytes * 1_000_000)
    eol = b"\r\n" if args.crlf else b"\n"
    pool = [piece.replace(b"\n", eol) for piece in pool]

    with open(args.output, "wb") as out:
        written = out.write("window.YTD.tweets.part0 = [\n".encode().replace(b"\n", eol))
        index = 0
        batch = []
        while True:
            if args.records is not None and index >= args.records:
                break
            if size_limit is not None and written >= size_limit:
                break
            piece = pool[index % len(pool)]
            batch.append(piece)
            written += len(piece)
            index += 1
            if len(batch) == 4096:
                out.write(b"".join(batch))
                batch.clear()
        out.write(b"".join(batch))
        # The last record closes without a comma: take back the ",\n" of the last one.
        if index > 0:
            out.seek(-(1 + len(eol)), 1)
            out.truncate()
            out.write(eol)
        out.write(b"]")
    print(f"{args.output}: {index} records, {written} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
