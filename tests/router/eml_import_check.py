#!/usr/bin/env python3
"""Compares the text part of a message that was converted into rich text
with the rendering of that rich text, both read with html5lib (a plain
part as text). The part is the one the conversion chooses: the message's
own first text/html part, else its first text/plain part, else its first
message/delivery-status part (text); and when it has none of these, the
part chosen the same way from its first enclosed message (message/rfc822)
that has one:

  eml_import_check.py MESSAGE.eml RENDERED.html

Prints "words N of M" (the distinct words of the part's visible text found
again in the rendering), "lost: ..." and, for an HTML part, "link lost:
HREF" for each http, https, mailto or relative link with content in the
part whose target is not a link target of the rendering (as urllib.parse
reads both). Exit 0 when at least 98% of the words and every such link are
kept, 1 otherwise, 2 when the message has no such part, 3 without
html5lib.
"""
import email
import os
import sys
import urllib.parse
from email import policy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "htmlparse"))
try:
    import html5lib
    from html5lib_text import words
except ImportError:
    sys.exit(3)


# The types a reader shows as text, in the order the conversion prefers
# them, and how each is compared.
SHOWN = (("text/html", "html"), ("text/plain", "plain"), ("message/delivery-status", "plain"))


def own_parts(part):
    """The parts of the message itself, enclosed messages left closed."""
    yield part
    if part.is_multipart() and part.get_content_maintype() != "message":
        for child in part.get_payload():
            yield from own_parts(child)


def text_of(part):
    if part.get_content_type() == "message/delivery-status":
        # Python reads its field blocks as messages of headers only.
        return "\n".join(str(block) for block in part.get_payload())
    try:
        return part.get_content()
    except (LookupError, UnicodeError):
        return part.get_payload(decode=True).decode("utf-8", "replace")


def chosen_part(message):
    """(kind, text) of the part the conversion takes from the message, or None."""
    parts = [p for p in own_parts(message) if p.get_content_maintype() == "message" or not p.is_multipart()]
    own = [p for p in parts if p.get_content_maintype() == "message" or not p.is_attachment()]
    for ctype, kind in SHOWN:
        for part in own:
            if part.get_content_type() == ctype:
                return kind, text_of(part)
    for part in parts:
        if part.get_content_type() == "message/rfc822" and part.is_multipart():
            found = chosen_part(part.get_payload(0))
            if found is not None:
                return found
    return None


def converted_part(path):
    """(kind, text) of the part the conversion takes, or None."""
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=policy.default)
    return chosen_part(message)


def tokens(text):
    return "".join(c.lower() if c.isalnum() else " " for c in text).split()


def distinct(tree):
    """The distinct words of the body (the title is not visible text)."""
    body = tree.find("body")
    out = set()
    for word in words(body if body is not None else tree):
        out.update(tokens(word))
    return out


def links(tree, with_content):
    out = []
    for a in tree.iter("a"):
        href = (a.get("href") or "").strip()
        has_content = "".join(a.itertext()).strip() or len(a)
        if href and (has_content or not with_content):
            out.append(href)
    return out


def kept_kind(href):
    scheme = urllib.parse.urlsplit(href).scheme.lower()
    return scheme in ("http", "https", "mailto") or (scheme == "" and not href.startswith("#"))


converted = converted_part(sys.argv[1])
if converted is None:
    sys.exit(2)
kind, source = converted
with open(sys.argv[2], "rb") as f:
    rendered = html5lib.parse(f.read().decode("utf-8", "replace"), namespaceHTMLElements=False)
tree = html5lib.parse(source, namespaceHTMLElements=False) if kind == "html" else None
want = distinct(tree) if tree is not None else set(tokens(source))
got = distinct(rendered)
kept = want & got
print("words %d of %d" % (len(kept), len(want)))
if want - got:
    print("lost: " + " ".join(sorted(want - got)))
lost_links = []
if tree is not None:
    targets = {urllib.parse.urlsplit(h) for h in links(rendered, False)}
    lost_links = [h for h in links(tree, True) if kept_kind(h) and urllib.parse.urlsplit(h) not in targets]
for href in lost_links:
    print("link lost: " + href)
sys.exit(0 if len(kept) * 100 >= len(want) * 98 and not lost_links else 1)
