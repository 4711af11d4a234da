#!/usr/bin/env python3
"""Compares an HTML page with the XHTML rendering of its import: pictures
(each an img; those given as data: addresses of the same size, as PIL reads
them), image-map areas with a target, collapsible sections and layers.
Prints one line per difference and exits 1 when there is one; exits 3
when html5lib or PIL is missing (Python itself exits 2 for a script it
cannot open, and 1 for an error in the script).

  picture_round_trip.py INPUT.html RENDERED.xhtml
"""
import base64
import io
import sys
import xml.etree.ElementTree as ET

try:
    import html5lib
    from PIL import Image
except ImportError as e:
    print(f"missing: {e}")
    sys.exit(3)

TWISTY = "\u25bc"


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def data_size(src):
    if not src.startswith("data:image/") or "," not in src:
        return None
    raw = base64.b64decode("".join(src.split(",", 1)[1].split()))
    return Image.open(io.BytesIO(raw)).size


def style_of(e):
    return (e.get("style") or "").replace(" ", "").lower()


def positioned(e):
    s = style_of(e)
    if "visibility:hid" in s:
        return False
    if "z-index:" in s and "z-index:999" not in s:
        return True
    return any(p + ":" in s for p in ("position", "left", "top", "right", "bottom"))


def summary(root, rendered):
    elements = list(root.iter())
    pictures = [e.get("src", "") for e in elements if local(e.tag) == "img"]
    areas = [e for e in elements if local(e.tag) == "area" and e.get("href") is not None]
    divs = [e for e in elements if local(e.tag) == "div"]
    sections = [d for d in divs if (d.get("class") or "").startswith("RTSection")]
    if rendered:
        layers = [d for d in divs if "position:absolute" in style_of(d)]
    else:
        sections += [d for d in divs if not (d.get("class") or "").startswith("RTSection")
                     and any(local(i.tag) == "img" and "_a_collapse" in (i.get("src") or "") for i in d.iter())]
        layers = [d for d in divs if positioned(d) and not (d.get("class") or "").startswith("sctnc")]
    return pictures, len(areas), len(sections), len(layers)


with open(sys.argv[1], encoding="utf-8") as f:
    source = html5lib.parse(f.read(), namespaceHTMLElements=False)
with open(sys.argv[2], encoding="utf-8") as f:
    rendered = ET.fromstring(f.read())

pin, ain, sin, lin = summary(source, False)
pout, aout, sout, lout = summary(rendered, True)
problems = []
if len(pin) != len(pout):
    problems.append(f"pictures: {len(pin)} in the input, {len(pout)} rendered")
sizes_in = [s for s in map(data_size, pin) if s]
sizes_out = [s for s in map(data_size, pout) if s]
if sizes_in != sizes_out[: len(sizes_in)]:
    problems.append(f"picture sizes: {sizes_in} in the input, {sizes_out} rendered")
for name, a, b in (("map areas", ain, aout), ("sections", sin, sout), ("layers", lin, lout)):
    if a != b:
        problems.append(f"{name}: {a} in the input, {b} rendered")
print("\n".join(problems) if problems else f"pictures {len(pin)}, areas {ain}, sections {sin}, layers {lin}")
sys.exit(1 if problems else 0)
