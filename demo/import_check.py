#!/usr/bin/env python3
"""Tells what an HTML import kept: the distinct words of the source's
visible text found again in the rendering of the imported rich text, and
the links of the rendering (their targets as urllib.parse reads them).

  import_check.py SOURCE.html RENDERED.html
"""
import html.parser
import re
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.words = set()
        self.links = []
        self._skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("head", "script", "style", "title"):
            self._skip += 1
        if tag == "a":
            href = dict(attrs).get("href")
            if href:
                self.links.append(href)

    def handle_endtag(self, tag):
        if tag in ("head", "script", "style", "title") and self._skip:
            self._skip -= 1

    def handle_data(self, data):
        if not self._skip:
            self.words.update(w.lower() for w in re.findall(r"\w+", data))


def read(path):
    page = Page()
    with open(path, encoding="utf-8", errors="replace") as f:
        page.feed(f.read())
    return page


source, rendered = read(sys.argv[1]), read(sys.argv[2])
kept = source.words & rendered.words
share = 100.0 * len(kept) / len(source.words) if source.words else 100.0
print(f"words kept: {len(kept)} of {len(source.words)} ({share:.0f}%)")
missing = sorted(source.words - rendered.words)
if missing:
    print("words lost: " + " ".join(missing))
for href in rendered.links:
    parts = urllib.parse.urlsplit(href)
    print(f"link kept: {href} ({parts.scheme or 'relative'})")
sys.exit(0 if share >= 97.0 else 1)
