#!/usr/bin/env python3
"""Writes demo/memos/tables.cd (python3 demo/tables_memo.py demo/memos/tables.cd): a memo body (rich-text records as stored,
packed little-endian, no type word) with a nested table, cell colours, a
cell spanning two rows and a tabbed table."""
import struct
import sys

FONT = 0x0A000001  # face 1, 10 points


def pad(b):
    return b + (b'\0' if len(b) % 2 else b'')


def paragraph():
    return b'\x81\x02'


def pab_definition(pab_id, left=1440, right=0):
    """Margins in twips from the page's left edge: one inch outside a table, as the client
    writes them; a cell's own left margin inside one."""
    body = struct.pack('<9H', pab_id, 0, 0, 0, 0, left, right, left, 0) + b'\0' * 40 + struct.pack('<HIH', 0, 0, 0)
    return struct.pack('<HH', 0xFF82, 4 + len(body)) + body


def pab_reference(pab_id):
    return struct.pack('<BBH', 0x83, 4, pab_id)


def text(t):
    raw = t.encode('latin-1')
    return pad(struct.pack('<HHI', 0xFF85, 8 + len(raw), FONT) + raw)


def para(t, pab_id=1):
    return paragraph() + pab_reference(pab_id) + text(t)


CELL_PABS = {}  # a cell's left margin: the PAB ID of its paragraphs' definition


def cell_margins(column, width):
    left = 100 + column * width
    return left, left + width


def cell_para(t, column, width=2160):
    """A paragraph in a cell: as the client writes it, its definition takes the cell's left
    margin and no right one (written once, with the first paragraph of that margin)."""
    left = cell_margins(column, width)[0]
    definition = b''
    if left not in CELL_PABS:
        CELL_PABS[left] = 2 + len(CELL_PABS)
        definition = pab_definition(CELL_PABS[left], left)
    return paragraph() + definition + pab_reference(CELL_PABS[left]) + text(t)


def pre_table(rows, columns, kind=0, color1=0, color2=0):
    body = struct.pack('<IBBIIBBHHII', 0, rows, columns, 0, 0, kind, 0, 0, 0, color1, color2)
    body += struct.pack('<H4B', 0, 0, 0, 0, 0) + b'\0' * 6
    return struct.pack('<HH', 0xFFFB, 4 + len(body)) + body


def table_begin(flags=0, nested=False):
    return struct.pack('<BB6H', 0xCF if nested else 0xA3, 14, 0, 0, 0, 0, 0, flags)


def cell(row, column, width=2160, row_span=1, column_span=1, flags=0, border=0x55, color=0, nested=False):
    left, right = cell_margins(column, width)
    return struct.pack('<BBBBHHHBBHBBH', 0xD0 if nested else 0xA4, 18, row, column, left, right,
                       0, border, flags, 0, row_span, column_span, color)


def table_end(nested=False):
    return struct.pack('<BBI', 0xD1 if nested else 0xA5, 6, 0)


def cell_colors(rgb1, rgb2=None):
    body = struct.pack('<H3BB', 0, *rgb1, 0)
    if rgb2 is not None:
        body += struct.pack('<H3BB', 0, *rgb2, 0)
    return struct.pack('<BB', 0xD3, 2 + len(body)) + body


def label(t):
    raw = t.encode('latin-1')[:127]
    return struct.pack('<HH', 0xFFE3, 140) + raw + b'\0' * (128 - len(raw)) + b'\0' * 6 + struct.pack('<H', 2)


def body():
    out = pab_definition(1) + para('Quarterly figures by region, with the notes of each office.')
    # A table with a colour record, a palette colour, a cell over two rows
    # and a nested table.
    out += pre_table(2, 3)
    out += table_begin()
    out += cell(0, 0, flags=0x04)
    out += cell(0, 1, color=2) + cell_para('North: up 4%', 1)
    out += cell(0, 2) + cell_colors((0xE1, 0xE1, 0xE1)) + cell_para('South: flat', 2)
    out += cell(1, 0, row_span=2) + cell_para('Regions', 0)
    out += cell(1, 1) + cell_para('East offices:', 1)
    out += table_begin(nested=True)
    out += cell(0, 0, width=1080, nested=True) + cell_para('Cologne', 0, 1080)
    out += cell(0, 1, width=1080, nested=True) + cell_para('Bonn', 1, 1080)
    out += table_end(nested=True)
    out += cell(1, 2) + cell_colors((0xFF, 0xFF, 0xCC)) + cell_para('West: up 2%', 2)
    out += table_end()
    out += para('Notes by office:')
    # A tabbed table: one row a tab.
    out += pre_table(2, 1, kind=4)
    out += table_begin()
    out += cell(0, 0, width=6480) + label('Cologne') + cell_para('New lease signed.', 0, 6480)
    out += cell(1, 0, width=6480) + label('Bonn') + cell_para('Hiring two engineers.', 0, 6480)
    out += table_end()
    out += para('Regards, Carl')
    return out


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as f:
        f.write(body())
