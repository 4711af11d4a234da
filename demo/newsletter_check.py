#!/usr/bin/env python3
"""Prints, side by side, what an HTML page holds and what its import kept
as the renderer writes it back: collapsible sections, layers (positioned
blocks), pictures and image-map areas.

  newsletter_check.py SOURCE.html RENDERED.html
"""
import html.parser
import sys


class Page(html.parser.HTMLParser):
    def __init__(self, source):
        super().__init__(convert_charrefs=True)
        self.source = source
        self.counts = {"sections": 0, "layers": 0, "pictures": 0, "map areas": 0}

    def handle_starttag(self, tag, attrs):
        a = {k: (v or "") for k, v in attrs}
        cls = a.get("class", "")
        style = a.get("style", "").replace(" ", "").lower()
        if tag == "div" and cls.startswith("RTSection"):
            self.counts["sections"] += 1
        if tag == "div" and not cls.startswith("sctnc") and "position:absolute" in style:
            self.counts["layers"] += 1
        if tag == "img":
            self.counts["pictures"] += 1
        if tag == "area" and "href" in a:
            self.counts["map areas"] += 1


def read(path, source):
    page = Page(source)
    with open(path, encoding="utf-8", errors="replace") as f:
        page.feed(f.read())
    return page.counts


source, rendered = read(sys.argv[1], True), read(sys.argv[2], False)
print(f"{'':12}{'input':>8}{'output':>8}")
for key in source:
    print(f"{key:12}{source[key]:>8}{rendered[key]:>8}")
sys.exit(0 if all(rendered[k] >= source[k] for k in source) else 1)
