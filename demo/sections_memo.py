#!/usr/bin/env python3
"""Writes demo/memos/sections.cd (python3 demo/sections_memo.py demo/memos/sections.cd): a memo
body (rich-text records as stored, packed little-endian, no type word) with a named anchor "top",
a collapsible section with a styled bar, a horizontal rule, a positioned layer and a link back to
the anchor (a link into the memo itself, whose UNID demo/memos.json gives)."""
import struct
import sys

FONT = 0x0A000001  # face 1, 10 points
REPLICA = '00C0FFEE0000D0E1'
SELF_UNID = '0D1A2B3C4D5E6F710D1A2B3C4D5E6F71'


def pad(b):
    return b + (b'\0' if len(b) % 2 else b'')


def word_record(signature, body):
    return pad(struct.pack('<HH', signature, 4 + len(body)) + body)


def byte_record(signature, body):
    return pad(struct.pack('<BB', signature, 2 + len(body)) + body)


def pab_definition(pab_id):
    # Left and first-line margins of one inch (1440 twips), as the client writes them.
    body = struct.pack('<9H', pab_id, 0, 0, 0, 0, 1440, 0, 1440, 0) + b'\0' * 40 + struct.pack('<HIH', 0, 0, 0)
    return word_record(0xFF82, body)


def paragraph():
    return b'\x81\x02' + struct.pack('<BBH', 0x83, 4, 1)


def text(t):
    raw = t.encode('latin-1')
    return word_record(0xFF85, struct.pack('<I', FONT) + raw)


def anchor(name):
    raw = name.encode('latin-1')
    return word_record(0xFFCB, struct.pack('<HI', len(raw), 0) + raw)


def rule():
    # Colour index 4 (blue), 100 per cent wide, 45 twips high.
    return word_record(0xFFC9, struct.pack('<IHHHH', 0x5, 100, 45, 4, 0))


def section(title, body_text):
    out = word_record(0xFFAD, struct.pack('<HIH', 13, 0, 0))
    # Style 2, expanded; a colour record gives the bar its colour.
    out += word_record(0xFFAC, struct.pack('<II', (2 << 28) | 0x10, FONT) + title.encode('latin-1') + b'\0')
    out += byte_record(0xD2, struct.pack('<HBBBB', 1, 0x1F, 0x4E, 0x79, 0))
    out += paragraph() + text(body_text)
    return out + byte_record(0xAE, b'')


def length(value, unit=2):
    return struct.pack('<HdBB', 0, value, unit, 0)


def layer(name, top, left, width, height, body_text):
    raw = name.encode('latin-1') + b'\0'
    out = byte_record(0xDD, struct.pack('<HH', 2, 0x6C))
    out += byte_record(0x6C, b'\0' * 16)
    out += word_record(0xFF7A, struct.pack('<6H', len(raw) - 1, 0, 0, 0, 0, 0) + b'\0' * 10 + raw)
    out += byte_record(0x6B, struct.pack('<BBI', 1, 0, 1) + length(top) + length(left) + length(0, 0) * 2 + b'\0' * 16)
    out += byte_record(0x6A, length(width) + length(height) + length(0, 0) * 4 + b'\0' * 16)
    out += paragraph() + text(body_text)
    return out + byte_record(0xDE, struct.pack('<HH', 2, 0x6C))


def words(hex_text):
    """Little-endian DWORDs of an identifier's text, low word of each pair first."""
    groups = [int(hex_text[i:i + 8], 16) for i in range(0, len(hex_text), 8)]
    out = []
    for i in range(0, len(groups), 2):
        out += [groups[i + 1], groups[i]]
    return out


def link_to_anchor(name):
    link = struct.pack('<10I', *(words(REPLICA) + [0, 0, 0, 0] + words(SELF_UNID)))
    return word_record(0xFF92, link + b'Back to the top\0\0' + name.encode('latin-1') + b'\0')


def body():
    out = pab_definition(1)
    out += paragraph() + anchor('top') + text('Hello Jane, the details are in the section below.')
    out += paragraph() + section('Details of the offer', 'Delivery in May, payment in 30 days.')
    out += paragraph() + rule()
    out += paragraph() + layer('Note_box', 160, 40, 220, 60, 'A note in a layer of its own.')
    out += paragraph() + text('Back up: ') + link_to_anchor('top')
    return out


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as f:
        f.write(body())
