#!/usr/bin/env python3
"""Reads back exports of long values and says, per value, whether it is whole.

  long_values_check.py cells EXPECTED FORMAT:EXPORT...
      EXPECTED the folder of the values the test stored, per document
      size: text_SIZE.txt (the Text item), list_SIZE.txt (the List entries,
      a line each), body_SIZE.txt (the text of the rich-text Body); each
      EXPORT a file rtexport wrote with the fields Size, Text, List, Body,
      FORMAT json or csv (CSV with FieldTitles=Yes). Prints a line
      "EXPORT SIZE COLUMN VERDICT" per export, document and column, where
      EXPORT is the file's name and VERDICT "whole", "cut" (a CSV cell
      that is the start of the same cell of an earlier export of the list,
      32666 bytes as written) or what is wrong.
"""
import csv
import html.parser
import json
import os
import sys


class TextOf(html.parser.HTMLParser):
    """The text of an HTML page, its markup and the head's texts left out."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("title", "style", "script"):
            self.skip += 1

    def handle_endtag(self, tag):
        if tag in ("title", "style", "script") and self.skip > 0:
            self.skip -= 1

    def handle_data(self, data):
        if self.skip == 0:
            self.parts.append(data)


def page_text(markup):
    parser = TextOf()
    parser.feed(markup)
    parser.close()
    return "".join(parser.parts).replace("\xa0", " ").replace("\r", "").replace("\n", "")


def first_difference(got, want):
    n = min(len(got), len(want))
    for i in range(n):
        if got[i] != want[i]:
            return i
    return n


def compare(got, want):
    if got == want:
        return "whole"
    at = first_difference(got, want)
    return "differs at %d of %d (got %d): %r" % (at, len(want), len(got), got[at:at + 40])


def read_expected(folder, size):
    def read(name):
        with open(os.path.join(folder, name % size), encoding="utf-8") as f:
            return f.read()
    return read("text_%s.txt"), read("list_%s.txt").splitlines(), read("body_%s.txt")


def records(fmt, path):
    if fmt == "json":
        with open(path, encoding="utf-8") as f:
            return json.load(f)["larim-results"]["documents"]
    csv.field_size_limit(sys.maxsize)
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    return [dict(zip(rows[0], row)) for row in rows[1:]]


def body_verdict(value, size, body, uncut):
    verdict = compare(page_text(value), body)
    if verdict == "whole" and len(value.encode("utf-8")) < int(size):
        return "renders to %d bytes only" % len(value.encode("utf-8"))
    if verdict == "whole" or uncut is None:
        return verdict
    written = 1 + len(value.encode("utf-8")) + value.count('"')
    if uncut.startswith(value) and len(value) < len(uncut) and 32660 <= written <= 32668:
        return "cut"
    return "not the start of the uncut value (%d bytes written): %s" % (written, verdict)


def cells(folder, exports):
    expected = {}
    whole_bodies = {}
    for spec in exports:
        fmt, path = spec.split(":", 1)
        name = os.path.basename(path)
        try:
            found = records(fmt, path)
        except (OSError, ValueError, KeyError, csv.Error) as e:
            print("%s unreadable: %s" % (name, str(e)[:200]))
            continue
        for record in sorted(found, key=lambda r: int(r["Size"])):
            size = record["Size"]
            if size not in expected:
                expected[size] = read_expected(folder, size)
            text, entries, body = expected[size]
            print("%s %s Text %s" % (name, size, compare(record.get("Text"), text)))
            want_list = entries if fmt == "json" else ";".join(entries)
            print("%s %s List %s" % (name, size, compare(record.get("List"), want_list)))
            value = record.get("Body", "")
            verdict = body_verdict(value, size, body, whole_bodies.get((fmt, size)))
            if verdict == "whole":
                whole_bodies[(fmt, size)] = value
            print("%s %s Body %s" % (name, size, verdict))


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "cells":
        cells(sys.argv[2], sys.argv[3:])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
