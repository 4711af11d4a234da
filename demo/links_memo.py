#!/usr/bin/env python3
"""Writes demo/memos/links.cd (python3 demo/links_memo.py demo/memos/links.cd): a memo body
(rich-text records as stored, packed little-endian, no type word) with a URL link, a link to
the quarterly report memo, a pop-up and an attachment hotspot for notes.txt."""
import struct
import sys

FONT = 0x0A000001  # face 1, 10 points
# The report memo of demo/memos.json: its database's replica ID and its UNID.
REPLICA = '00C0FFEE0000D0E1'
REPORT_UNID = '0D1A2B3C4D5E6F700D1A2B3C4D5E6F70'


def pad(b):
    return b + (b'\0' if len(b) % 2 else b'')


def pab_definition(pab_id):
    # Left and first-line margins of one inch (1440 twips), as the client writes them.
    body = struct.pack('<9H', pab_id, 0, 0, 0, 0, 1440, 0, 1440, 0) + b'\0' * 40 + struct.pack('<HIH', 0, 0, 0)
    return struct.pack('<HH', 0xFF82, 4 + len(body)) + body


def paragraph():
    return b'\x81\x02' + struct.pack('<BBH', 0x83, 4, 1)


def text(t):
    raw = t.encode('latin-1')
    return pad(struct.pack('<HHI', 0xFF85, 8 + len(raw), FONT) + raw)


def hotspot_begin(signature, kind, flags, data):
    return pad(struct.pack('<HHHIH', signature, 12 + len(data), kind, flags, len(data)) + data)


def hotspot_end(signature):
    return struct.pack('<BB', signature, 2)


def words(hex_text):
    """Little-endian DWORDs of an identifier's text, low word of each pair first."""
    groups = [int(hex_text[i:i + 8], 16) for i in range(0, len(hex_text), 8)]
    out = []
    for i in range(0, len(groups), 2):
        out += [groups[i + 1], groups[i]]
    return out


def doclink(comment):
    link = struct.pack('<10I', *(words(REPLICA) + [0, 0, 0, 0] + words(REPORT_UNID)))
    texts = comment.encode('latin-1') + b'\0\0\0'
    return pad(struct.pack('<HH', 0xFF92, 4 + len(link) + len(texts)) + link + texts)


def body():
    out = pab_definition(1)
    out += paragraph() + text('Hello Jane, the links you asked for:')
    out += paragraph() + text('Our site: ')
    out += hotspot_begin(0xFFAD, 11, 0x1000, b'https://plenthorn.example/reports')
    out += text('plenthorn.example/reports') + hotspot_end(0xAE)
    out += paragraph() + text('The quarterly report memo: ') + doclink('Quarterly report')
    out += paragraph() + text('Point at ')
    out += hotspot_begin(0xFFA9, 1, 0x100000, b'Figures are in thousands of euros\0')
    out += text('this note') + hotspot_end(0xAA)
    out += text(' for the units.')
    out += paragraph() + text('Attached: ')
    out += hotspot_begin(0xFFA9, 4, 0, b'notes.txt\0notes.txt\0')
    out += text('notes.txt') + hotspot_end(0xAA)
    return out


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as f:
        f.write(body())
