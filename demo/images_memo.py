#!/usr/bin/env python3
"""Writes demo/memos/images.cd (python3 demo/images_memo.py demo/memos/images.cd): a memo body (rich-text records as
stored, packed little-endian, no type word) with a 16 by 16 GIF picture and the same picture as a legacy 8-bit
bitmap with its colour table."""
import struct
import sys

FONT = 0x0A000001  # face 1, 10 points
SIZE = 16
# Four colours: white, dark blue, orange, green.
PALETTE = [(0xFF, 0xFF, 0xFF), (0x1F, 0x3A, 0x93), (0xF2, 0x8C, 0x28), (0x2E, 0x9E, 0x4F)]


def pad(b):
    return b + (b'\0' if len(b) % 2 else b'')


def long_record(signature, body):
    return pad(struct.pack('<HI', signature, 6 + len(body)) + body)


def paragraph():
    return b'\x81\x02'


def pab_definition(pab_id):
    # Left and first-line margins of one inch (1440 twips), as the client writes them.
    body = struct.pack('<9H', pab_id, 0, 0, 0, 0, 1440, 0, 1440, 0) + b'\0' * 40 + struct.pack('<HIH', 0, 0, 0)
    return struct.pack('<HH', 0xFF82, 4 + len(body)) + body


def pab_reference(pab_id):
    return struct.pack('<BBH', 0x83, 4, pab_id)


def text(t):
    raw = t.encode('latin-1')
    return pad(struct.pack('<HHI', 0xFF85, 8 + len(raw), FONT) + raw)


def pixels():
    """A frame in blue, an orange square and a green diagonal on white."""
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if x in (0, SIZE - 1) or y in (0, SIZE - 1):
                row.append(1)
            elif x == y:
                row.append(3)
            elif 4 <= x < 8 and 8 <= y < 12:
                row.append(2)
            else:
                row.append(0)
        rows.append(row)
    return rows


def gif(rows):
    """A GIF89a of the pixels: LZW codes of 3 bits, a clear code before every second pixel so the code width
    never grows."""
    header = b'GIF89a' + struct.pack('<HHBBB', SIZE, SIZE, 0x81, 0, 0)
    palette = b''.join(bytes(c) for c in PALETTE)
    image = b',' + struct.pack('<HHHHB', 0, 0, SIZE, SIZE, 0)
    codes = []
    flat = [p for row in rows for p in row]
    for i in range(0, len(flat), 2):
        codes.append(4)  # clear
        codes.extend(flat[i:i + 2])
    codes.append(5)  # end of information
    bits, count, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 3
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits & 0xFF)
    blocks = b''.join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
    return header + palette + image + b'\x02' + blocks + b'\x00;'


def graphic():
    return long_record(0x0099, struct.pack('<9HBBH', *([0] * 9), 0, 0, 0))


def image(data):
    head = long_record(0x007D, struct.pack('<HHHIIII', 1, SIZE, SIZE, len(data), 1, 0, 0))
    padded = pad(data)
    return head + long_record(0x007C, struct.pack('<HH', len(data), len(padded)) + padded)


def bitmap(rows):
    head = long_record(0x0095, struct.pack('<6HI8H', 0, 0, 0, 0, 0, 0, 0, SIZE, SIZE, 8, 1, 8, 1,
                                           len(PALETTE), 0))
    lines = b''.join(bytes([len(row)]) + bytes(row) for row in rows)  # one raw run a line
    segment = long_record(0x0096, struct.pack('<IIHH', 0, 0, SIZE, len(lines)) + lines)
    colours = long_record(0x0097, b''.join(bytes(c) for c in PALETTE))
    return head + segment + colours


def main(path):
    rows = pixels()
    body = pab_definition(1)
    body += paragraph() + pab_reference(1) + text('The chart as a GIF picture:')
    body += paragraph() + pab_reference(1) + graphic() + image(gif(rows))
    body += paragraph() + pab_reference(1) + text('The same chart as a legacy bitmap:')
    body += paragraph() + pab_reference(1) + graphic() + bitmap(rows)
    with open(path, 'wb') as out:
        out.write(body)


if __name__ == '__main__':
    main(sys.argv[1])
