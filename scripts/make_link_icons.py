#!/usr/bin/env python3
"""Draws the engine's link icons, the section twisty, the list check boxes
and the file-attachment icon and writes them as
GIF89a bytes into engine/session/link_icon_data.cpp.

Each icon is drawn below as rows of palette letters. The files have fixed
byte sizes (pages and MIME parts that name them were sized for these
files), so each is padded to its size with a comment extension, and where a
comment cannot make up the last byte or two, by cutting the image data into
one more sub-block. Run it from the top of the tree after changing a
drawing; the output is committed.
"""
import sys

# Letter -> RGB. Index 0 (the '.') is the transparent background.
COLOURS = {
    '.': (255, 255, 255),
    'k': (40, 40, 56),      # outline
    'w': (250, 250, 244),   # paper
    'b': (52, 92, 188),     # blue
    'l': (148, 180, 236),   # light blue
    'g': (176, 176, 176),   # grey
    'r': (200, 32, 32),     # red
    'y': (236, 196, 64),    # yellow
}
ORDER = '.kwblgry'

DBLINK = """
............
..kkkkkkkk..
.kllllllllk.
.kkkkkkkkkk.
.kbbbbbbblk.
.kbbbbbbblk.
.kkbbbbbbkk.
.kbkkkkkkbk.
.kbbbbbbblk.
.kbbbbbbblk.
.kkbbbbbbkk.
..kkkkkkkk..
............
............
"""

VIEWLINK = """
............
kkkkkkkkkkkk
kllllllllllk
kkkkkkkkkkkk
kwwwkwwwwwwk
kkkkkkkkkkkk
kwwwkwwwwwwk
kkkkkkkkkkkk
kwwwkwwwwwwk
kkkkkkkkkkkk
kwwwkwwwwwwk
kkkkkkkkkkkk
............
............
"""

DOCLINK = """
.kkkkkkk....
.kwwwwwkk...
.kwwwwwkgk..
.kwwwwwkkkk.
.kwbbbbwwwk.
.kwwwwwwwwk.
.kwbbbbbbwk.
.kwwwwwwwwk.
.kwbbbbbbwk.
.kwwwwwwwwk.
.kwbbbbbwwk.
.kwwwwwwwwk.
.kkkkkkkkkk.
............
"""

TEXTLINK = """
.....kk.....
....k..k....
.....kk.....
..kkkkkkkk..
.....kk.....
.....kk.....
.....kk.....
.....kk.....
.k...kk...k.
.kk..kk..kk.
..kk.kk.kk..
...kkkkkk...
....kkkk....
............
"""

BROKEN = """
.....................
..kkkkkkkkkk.........
..kwwwwwwwwkk........
..kwwwwwwwwkgk.......
..kwwwwwwwwkkkk......
..kwbbbbbwwwwwk......
..kwwwwwwwwwwwk......
..kwbbbbbbbwwwk......
..kwwwwwwwwwwwk......
..kwbbbbbbwwwwk......
..kwwwwwwwwwwwk......
..kwbbbbbbbrrwk...rr.
..kwwwwwwwwwrrk..rr..
..kwbbbbbwwwwrrkrr...
..kwwwwwwwwwwwrrr....
..kwwwwwwwwwwwrrr....
..kkkkkkkkkkkrrkrr...
............rr...rr..
...........rr.....rr.
.....................
.....................
"""

# An open section's twisty: a triangle pointing down.
TWISTY = """
................
................
................
................
..kkkkkkkkkkkk..
..kbbbbbbbbbbk..
...kbbbbbbbbk...
...kbbbbbbbbk...
....kbbbbbbk....
....kbbbbbbk....
.....kbbbbk.....
.....kbbbbk.....
......kbbk......
......kbbk......
.......kk.......
................
"""

# The bullets of check-box lists: a box, ticked or empty.
CHECKED = """
............
.kkkkkkkkkk.
.kwwwwwwwbk.
.kwwwwwwbbk.
.kwwwwwbbwk.
.kbwwwbbwwk.
.kbbwbbwwwk.
.kwbbbwwwwk.
.kwwbwwwwwk.
.kwwwwwwwwk.
.kkkkkkkkkk.
............
"""

UNCHECKED = """
............
.kkkkkkkkkk.
.kwwwwwwwwk.
.kwwwwwwwwk.
.kwwwwwwwwk.
.kwwwwwwwwk.
.kwwwwwwwwk.
.kwwwwwwwwk.
.kwwwwwwwwk.
.kwwwwwwwwk.
.kkkkkkkkkk.
............
"""

# A file attachment's icon (23 by 32): a page with a folded corner; the
# lower rows stay empty, as the platform's own icon leaves room there.
ATTACHMENT = """
.......................
..kkkkkkkkkkkkkk.......
..kwwwwwwwwwwwwkk......
..kwwwwwwwwwwwwkgk.....
..kwwwwwwwwwwwwkggk....
..kwwwwwwwwwwwwkkkkk...
..kwwwwwwwwwwwwwwwwk...
..kwwbbbbbbbbbbbwwwk...
..kwwwwwwwwwwwwwwwwk...
..kwwbbbbbbbbbbwwwwk...
..kwwwwwwwwwwwwwwwwk...
..kwwbbbbbbbbbbbbwwk...
..kwwwwwwwwwwwwwwwwk...
..kwwbbbbbbbwwwwwwwk...
..kwwwwwwwwwwwwwwwwk...
..kwwbbbbbbbbbbbwwwk...
..kwwwwwwwwwwwwwwwwk...
..kwwbbbbbbbbbbwwwwk...
..kwwwwwwwwwwwwwwwwk...
..kwwbbbbbbbbbbbbwwk...
..kwwwwwwwwwwwwwwwwk...
..kwwbbbbbbbwwwwwwwk...
..kwwwwwwwwwwwwwwwwk...
..kwwwwwwwwwwwwwwwwk...
..kwwwwwwwwwwwwwwwwk...
..kkkkkkkkkkkkkkkkkk...
.......................
.......................
.......................
.......................
.......................
.......................
"""

# name, drawing, colour-table entries, exact file size
ICONS = [
    ('Database', 'dblink.gif', DBLINK, 32, 204),
    ('View', 'viewlink.gif', VIEWLINK, 32, 210),
    ('Document', 'doclink.gif', DOCLINK, 256, 926),
    ('Anchor', 'textlink.gif', TEXTLINK, 32, 222),
    ('Broken', 'brokenlink.gif', BROKEN, 64, 627),
    ('Twisty', 'collapse.gif', TWISTY, 8, 120),
    ('Checked', 'checked.gif', CHECKED, 8, 100),
    ('Unchecked', 'unchecked.gif', UNCHECKED, 8, 100),
    ('Attachment', 'fileicon.gif', ATTACHMENT, 8, 180),
]


def palette(entries):
    table = [COLOURS[c] for c in ORDER]
    # The unused entries run from white to grey, so every entry is a colour.
    while len(table) < entries:
        v = 255 - (len(table) * 160) // entries
        table.append((v, v, v))
    return table


def pixels(drawing):
    rows = [r for r in drawing.strip('\n').split('\n')]
    width = len(rows[0])
    assert all(len(r) == width for r in rows), 'ragged drawing'
    return width, len(rows), [ORDER.index(c) for r in rows for c in r]


def lzw(indices, min_code_size):
    """GIF's variable-length LZW, least significant bit first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    acc = 0
    nbits = 0

    def put(code, size):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, size = reset()
    put(clear, size)
    current = ()
    for p in indices:
        candidate = current + (p,)
        if candidate in table:
            current = candidate
            continue
        put(table[current], size)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            put(clear, size)
            table, next_code, size = reset()
        current = (p,)
    if current:
        put(table[current], size)
    put(end, size)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data, pieces):
    """Data cut into at least `pieces` sub-blocks of at most 255 bytes."""
    count = max(pieces, (len(data) + 254) // 255)
    base, extra = divmod(len(data), count)
    out = bytearray()
    at = 0
    for i in range(count):
        n = base + (1 if i < extra else 0)
        out.append(n)
        out += data[at:at + n]
        at += n
    out.append(0)
    return bytes(out)


def comment(text_length, label):
    if text_length == 0:
        return b'\x21\xfe\x00'
    text = (label * (text_length // len(label) + 1))[:text_length].encode('ascii')
    return b'\x21\xfe' + sub_blocks(text, 1) + b''


def comment_size(d):
    return 3 + d + (d + 254) // 255 if d else 3


def gif(name, drawing, entries, size):
    width, height, px = pixels(drawing)
    table = palette(entries)
    bits = entries.bit_length() - 1
    assert 1 << bits == entries
    head = b'GIF89a' + width.to_bytes(2, 'little') + height.to_bytes(2, 'little')
    head += bytes([0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0])
    head += b''.join(bytes(c) for c in table)
    # Graphic control: index 0 is transparent.
    head += b'\x21\xf9\x04\x01\x00\x00\x00\x00'
    head += b'\x2c' + (0).to_bytes(2, 'little') * 2
    head += width.to_bytes(2, 'little') + height.to_bytes(2, 'little') + b'\x00'
    min_code = max(2, bits)
    data = lzw(px, min_code)
    label = {'Twisty': ' section twisty', 'Checked': ' check box', 'Unchecked': ' check box',
             'Attachment': ' file attachment icon'}.get(
        name, ' %s link icon' % name.lower())
    for pieces in range(1, 50):
        image = bytes([min_code]) + sub_blocks(data, pieces)
        gap = size - len(head) - len(image) - 1
        if gap == 0:
            return head + image + b'\x3b'
        for d in range(gap):
            if comment_size(d) == gap:
                return head + image + comment(d, label) + b'\x3b'
    sys.exit('%s does not fit in %d bytes' % (name, size))


def main():
    out = ['// Generated by scripts/make_link_icons.py from its drawings; edit the',
           '// drawings there and run it again. GIF89a files of fixed sizes.',
           '#include "session/link_icons.h"',
           '',
           'namespace linkicondata {']
    for name, _file, drawing, entries, size in ICONS:
        data = gif(name, drawing, entries, size)
        assert len(data) == size
        out.append('')
        out.append('extern const BYTE k%sGif[%d] = {' % (name, len(data)))
        for i in range(0, len(data), 16):
            out.append('    ' + ' '.join('0x%02x,' % b for b in data[i:i + 16]))
        out.append('};')
    out.append('')
    out.append('}  // namespace linkicondata')
    with open('engine/session/link_icon_data.cpp', 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
