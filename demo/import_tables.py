#!/usr/bin/env python3
"""Prints the tables of an imported HTML page beside those of its
rendering: per table (in document order, nested ones included, a pre as a
table of one cell on the source side) its rows, and per row its cells with
their colspan and rowspan.

  import_tables.py SOURCE.html RENDERED.html
"""
import html.parser
import sys


class Tables(html.parser.HTMLParser):
    def __init__(self, pre_as_table):
        super().__init__(convert_charrefs=True)
        self.pre_as_table = pre_as_table
        self.tables = []
        self.open = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table" or (tag == "pre" and self.pre_as_table):
            self.tables.append([["1x1"]] if tag == "pre" else [])
            self.open.append(len(self.tables) - 1)
        elif tag == "tr" and self.open:
            self.tables[self.open[-1]].append([])
        elif tag in ("td", "th") and self.open and self.tables[self.open[-1]]:
            self.tables[self.open[-1]][-1].append("%sx%s" % (attrs.get("colspan") or 1, attrs.get("rowspan") or 1))

    def handle_endtag(self, tag):
        if (tag == "table" or (tag == "pre" and self.pre_as_table)) and self.open:
            self.open.pop()


def read(path, pre_as_table):
    page = Tables(pre_as_table)
    with open(path, encoding="utf-8", errors="replace") as f:
        page.feed(f.read())
    return page.tables


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source = read(sys.argv[1], True)
    rendered = read(sys.argv[2], False)
    print("tables: %d in the source, %d rendered" % (len(source), len(rendered)))
    for i in range(max(len(source), len(rendered))):
        a = source[i] if i < len(source) else []
        b = rendered[i] if i < len(rendered) else []
        print("table %d: %d rows | %d rows" % (i + 1, len(a), len(b)))
        for r in range(max(len(a), len(b))):
            left = " ".join(a[r]) if r < len(a) else "-"
            right = " ".join(b[r]) if r < len(b) else "-"
            print("  row %d: %-30s | %s" % (r + 1, left, right))
    return 0


if __name__ == "__main__":
    sys.exit(main())
