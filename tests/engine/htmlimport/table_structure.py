"""Compares the tables of an HTML page with those of its rendering.

usage: table_structure.py BEFORE AFTER [--source]

Each page's tables are read in document order: rows, and per row its cells
with colspan, rowspan and the cell's own text (nested tables' text left
out). With --source BEFORE is the HTML that was imported: a pre counts as
a table of one cell, a table of more than 255 rows as consecutive tables of
at most 255 rows (a rowspan cut at a piece's end), and the rendering may
pad a short row with empty cells at its end. The words of AFTER (script
and style left out) must be at least 97% of BEFORE's.

Prints one line per difference and exits 1 when there is one; prints the
counts ("tables N words B A") and exits 0 otherwise.
"""
import html.parser
import sys

PIECE = 255


class Page(html.parser.HTMLParser):
    def __init__(self, pre_as_table):
        super().__init__(convert_charrefs=True)
        self.pre_as_table = pre_as_table
        self.tables = []  # [position, rows]; rows: [[colspan, rowspan, text, row position]]
        self.open = []  # open tables (indexes); a pre is one too
        self.cells = []  # the open cell of each open table, or None
        self.words = []
        self.skip = 0
        self.position = 0

    @staticmethod
    def span(value):
        try:
            return max(1, int(value))
        except (TypeError, ValueError):
            return 1

    def handle_starttag(self, tag, attrs):
        self.position += 1
        attrs = dict(attrs)
        if tag in ("script", "style"):
            self.skip += 1
        if tag == "table" or (tag == "pre" and self.pre_as_table):
            self.tables.append([self.position, []])
            self.open.append(len(self.tables) - 1)
            self.cells.append(None)
            if tag == "pre":
                self.tables[-1][1].append([[1, 1, "", self.position]])
                self.cells[-1] = self.tables[-1][1][-1][0]
        elif tag == "tr" and self.open:
            self.tables[self.open[-1]][1].append([])
            self.tables[self.open[-1]][1][-1].append(self.position)
        elif tag in ("td", "th") and self.open and self.tables[self.open[-1]][1]:
            row = self.tables[self.open[-1]][1][-1]
            row.insert(len(row) - 1, [self.span(attrs.get("colspan")), self.span(attrs.get("rowspan")), ""])
            self.cells[-1] = row[-2]

    def handle_endtag(self, tag):
        if tag in ("script", "style"):
            self.skip = max(0, self.skip - 1)
        if (tag == "table" or (tag == "pre" and self.pre_as_table)) and self.open:
            self.open.pop()
            self.cells.pop()

    def handle_data(self, data):
        if self.skip:
            return
        self.words += data.split()
        if self.cells and self.cells[-1] is not None:
            self.cells[-1][2] += " " + data


def tables_of(path, source):
    page = Page(source)
    with open(path, encoding="utf-8", errors="replace") as f:
        page.feed(f.read())
    tables = []
    for position, rows in page.tables:
        clean = []
        for row in rows:
            where = row[-1] if row and isinstance(row[-1], int) else position
            cells = [(c[0], c[1], " ".join(c[2].split())) for c in row if isinstance(c, list)]
            clean.append((where, cells))
        if not source or len(clean) <= PIECE:
            tables.append((position, [cells for _, cells in clean]))
            continue
        for start in range(0, len(clean), PIECE):
            piece = clean[start:start + PIECE]
            cut = []
            for r, (_, cells) in enumerate(piece):
                cut.append([(cs, min(rs, len(piece) - r), text) for cs, rs, text in cells])
            tables.append((position if start == 0 else piece[0][0], cut))
    tables.sort(key=lambda t: t[0])
    return [rows for _, rows in tables], page.words


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    source = "--source" in sys.argv[3:]
    before, words_before = tables_of(sys.argv[1], source)
    after, words_after = tables_of(sys.argv[2], False)
    problems = []
    if len(before) != len(after):
        problems.append("tables: %d before, %d after" % (len(before), len(after)))
    for t, (b, a) in enumerate(zip(before, after)):
        if len(b) != len(a):
            problems.append("table %d: %d rows before, %d after" % (t, len(b), len(a)))
            continue
        for r, (rb, ra) in enumerate(zip(b, a)):
            padded = source and len(ra) > len(rb) and all(text == "" for _, _, text in ra[len(rb):])
            if rb != (ra[:len(rb)] if padded else ra):
                problems.append("table %d row %d: %s before, %s after" % (t, r, rb, ra))
    if len(words_after) < 0.97 * len(words_before):
        problems.append("words: %d before, %d after" % (len(words_before), len(words_after)))
    for p in problems:
        print(p)
    if problems:
        return 1
    print("tables %d words %d %d" % (len(before), len(words_before), len(words_after)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
