#!/usr/bin/env python3
"""Reads HTML files with html5lib, an independent parser, and writes for
each FILE:

  FILE.words    the document's text as words, one per line: text pieces in
                document order with a space at every element start and end,
                no-break spaces read as spaces, script and style content and
                comments left out;
  FILE.nesting  one line per element: its depth and name, in document order,
                parsed in standards mode (a doctype is put in front); tbody
                elements are left out (html5lib implies one around rows).

Exit status 3 when html5lib is not installed.
"""
import re
import sys

try:
    import html5lib
except ImportError:
    sys.exit(3)

SKIPPED = {"script", "style"}


def local(tag):
    return tag.split("}", 1)[1] if tag.startswith("{") else tag


def is_element(node):
    return isinstance(node.tag, str)


def words(root):
    pieces = []

    def walk(node):
        if is_element(node):
            name = local(node.tag)
            pieces.append(" ")
            if name not in SKIPPED and node.text:
                pieces.append(node.text)
            for child in node:
                walk(child)
                if child.tail:
                    pieces.append(child.tail)
            pieces.append(" ")

    walk(root)
    # White space as HTML knows it: other Unicode spaces are text.
    text = "".join(pieces).replace("\xa0", " ")
    return [w for w in re.split(r"[ \t\n\r\f]+", text) if w]


def nesting(root):
    lines = []

    def walk(node, depth):
        if not is_element(node):
            return
        name = local(node.tag)
        if name == "tbody":
            for child in node:
                walk(child, depth)
            return
        lines.append("%d %s" % (depth, name))
        for child in node:
            walk(child, depth + 1)

    walk(root, 1)
    return lines


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        tree = html5lib.parse(text, namespaceHTMLElements=False)
        with open(path + ".words", "w", encoding="utf-8") as out:
            out.write("".join(w + "\n" for w in words(tree)))
        standards = html5lib.parse("<!DOCTYPE html>" + text, namespaceHTMLElements=False)
        with open(path + ".nesting", "w", encoding="utf-8") as out:
            out.write("".join(line + "\n" for line in nesting(standards)))


if __name__ == "__main__":
    main()
