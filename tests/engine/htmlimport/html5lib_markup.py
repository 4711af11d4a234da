#!/usr/bin/env python3
"""Reads an HTML file with html5lib, an independent parser, and tells for
each word given after the file name the markup it stands in, one line per
word (the first text piece holding it):

  WORD<TAB>TAGS<TAB>STYLES<TAB>NEXT

TAGS are the names of the elements around the text, outermost first,
joined by ","; STYLES the style and dir attributes of those elements
joined by ";"; NEXT the name of the element right after the text piece
("-" for none). A word found nowhere gives "WORD<TAB>-<TAB>-<TAB>-".

Exit status 3 when html5lib is not installed.
"""
import sys

try:
    import html5lib
except ImportError:
    sys.exit(3)


def local(tag):
    return tag.split("}", 1)[1] if tag.startswith("{") else tag


def is_element(node):
    return isinstance(node.tag, str)


def pieces(root):
    """(text, chain of elements, element after the text) in document order."""
    out = []

    def walk(node, chain):
        if not is_element(node):
            return
        chain = chain + [node]
        children = [c for c in node]
        if node.text:
            out.append((node.text, chain, children[0] if children else None))
        for i, child in enumerate(children):
            walk(child, chain)
            if child.tail:
                out.append((child.tail, chain, children[i + 1] if i + 1 < len(children) else None))

    walk(root, [])
    return out


def describe(chain):
    tags = ",".join(local(e.tag) for e in chain)
    styles = []
    for e in chain:
        for name in ("style", "dir"):
            value = e.get(name)
            if value:
                styles.append("%s=%s" % (name, value))
    return tags, ";".join(styles).replace("\t", " ")


def main():
    path, words = sys.argv[1], sys.argv[2:]
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    found = pieces(html5lib.parse(text, namespaceHTMLElements=False))
    for word in words:
        line = "%s\t-\t-\t-" % word
        for piece, chain, after in found:
            if word in piece.replace("\xa0", " "):
                tags, styles = describe(chain)
                line = "%s\t%s\t%s\t%s" % (word, tags, styles or "-", local(after.tag) if after is not None else "-")
                break
        sys.stdout.write(line + "\n")


if __name__ == "__main__":
    main()
