#!/usr/bin/env python3
"""Checks that the man page shows its literal texts exactly at every terminal width: renders it
with groff at line lengths from 40 to 200 columns and looks, in every rendering, for each text
that the page writes with unpaddable blanks (\\ ) or hyphen-minus signs (\\-), or as a quoted
request argument that holds a blank, unstretched and unbroken. In filled text such a text is one
word of the source, or the words of one request that sets fonts in turn (.BR, .RB, .BI, ...) run
together; in a no-fill block it is the whole line."""

import re
import subprocess
import sys

ALTERNATING = {"BR", "RB", "BI", "IB", "RI", "IR"}
WIDTHS = range(40, 201)


def plain(source_text):
    """What a piece of the source shows on a terminal, font changes dropped."""
    text = re.sub(r"\\f(\(..|\[[^]]*\]|.)", "", source_text)
    for escape, shown in (("\\%", ""), ("\\&", ""), ("\\c", ""), ("\\(dq", '"'), ("\\-", "-"),
                          ("\\ ", " "), ("\\e", "\\")):
        text = text.replace(escape, shown)
    return text


def words(line):
    """A line split at its blanks that are not escaped; a quoted argument is one word."""
    found, word, quoted, i = [], "", False, 0
    while i < len(line):
        c = line[i]
        if c == "\\" and i + 1 < len(line):
            word += line[i:i + 2]
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        elif c == " " and not quoted:
            if word:
                found.append(word)
            word = ""
        else:
            word += c
        i += 1
    if word:
        found.append(word)
    return found


def literal(source_text):
    """Whether the source writes a literal text: with unpaddable blanks or hyphen-minus signs, or
    as a quoted argument that holds a blank."""
    return ("\\ " in source_text or "\\-" in source_text or
            re.search(r'"[^"]* [^"]*"', source_text) is not None)


def expected_texts(page):
    """(text, whole line) for every literal text of the page."""
    texts, no_fill = [], False
    for line in page.splitlines():
        if line.startswith('.\\"'):
            continue
        if line.startswith("."):
            request, *arguments = words(line[1:])
            if request in ("EX", "nf"):
                no_fill = True
            elif request in ("EE", "fi"):
                no_fill = False
            elif request in ALTERNATING and literal(line):
                texts.append((plain("".join(arguments)), False))
            elif literal(line):
                texts.extend((plain(argument), False) for argument in arguments if literal(argument))
        elif no_fill:
            if plain(line).strip():
                texts.append((plain(line).rstrip(), True))
        else:
            texts.extend((plain(word), False) for word in words(line) if literal(word))
    return texts


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: man_widths.py MAN_PAGE")
    with open(sys.argv[1], encoding="utf-8") as f:
        page = f.read()
    texts = expected_texts(page)
    if not texts:
        sys.exit(f"{sys.argv[1]}: no literal texts found")
    faults = []
    for width in WIDTHS:
        rendered = subprocess.run(
            ["groff", "-man", "-Tutf8", "-P-cbou", f"-rLL={width}n", f"-rLT={width}n"],
            input=page, capture_output=True, text=True, check=True).stdout.splitlines()
        for text, whole_line in texts:
            if whole_line:
                found = any(shown.endswith(text) and (len(shown) == len(text) or
                                                      shown[-len(text) - 1] == " ")
                            for shown in rendered)
            else:
                # A blank at either end of the text must not be one of several there.
                pattern = (("(?<! )" if text.startswith(" ") else "") + re.escape(text) +
                           ("(?! )" if text.endswith(" ") else ""))
                found = any(re.search(pattern, shown) for shown in rendered)
            if not found:
                faults.append(f"width {width}: {text!r} is not shown as written")
    if faults:
        sys.exit("\n".join([f"{sys.argv[1]}:"] + faults[:40]))
    print(f"{sys.argv[1]}: {len(texts)} literal texts shown exactly at every width from "
          f"{WIDTHS.start} to {WIDTHS.stop - 1} columns")


if __name__ == "__main__":
    main()
