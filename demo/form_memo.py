#!/usr/bin/env python3
"""Writes demo/memos/form.cd (python3 demo/form_memo.py demo/memos/form.cd): a memo body (rich-text records as
stored, packed little-endian, no type word) holding a small stored form: a
text field with a hint, a keyword field shown as check boxes and a button."""
import struct
import sys

FONT = 0x0A000001  # face 1, 10 points


def pad(b):
    return b + (b'\0' if len(b) % 2 else b'')


def word_record(signature, body):
    return pad(struct.pack('<HH', signature, 4 + len(body)) + body)


def paragraph():
    return b'\x81\x02'


def pab_definition(pab_id):
    body = struct.pack('<9H', pab_id, 0, 0, 0, 0, 1440, 0, 1440, 0) + b'\0' * 40 + struct.pack('<HIH', 0, 0, 0)
    return struct.pack('<HH', 0xFF82, 4 + len(body)) + body


def pab_reference(pab_id):
    return struct.pack('<BBH', 0x83, 4, pab_id)


def text(t):
    return word_record(0xFF85, struct.pack('<I', FONT) + t.encode('latin-1'))


def begin(signature):
    return struct.pack('<BBHH', 0xDD, 6, 0, signature)


def end(signature):
    return struct.pack('<BBHH', 0xDE, 6, 0, signature)


def field(data_type, name):
    # flags, data type, list delimiter, number and time formats, font,
    # default, translation, tab order, validation, name, description and
    # choice lengths; then the name (no formulas)
    raw = name.encode('latin-1')
    body = struct.pack('<3H', 0, data_type, 0) + b'\0' * 8 + struct.pack('<I', FONT)
    body += struct.pack('<7H', 0, 0, 0, 0, len(raw), 0, 0) + raw
    return word_record(0xFF8A, body)


def hint(t):
    raw = t.encode('latin-1')
    return word_record(0xFFE9, struct.pack('<H', len(raw)) + b'\0' * 8 + raw)


def keyword(entries):
    # font, entry count, flags (check boxes); a state byte per entry, a spare
    # word, a length word per entry, the entry texts
    body = struct.pack('<IHH', FONT, len(entries), 0)
    body += b''.join(b'1' if chosen else b'0' for _, chosen in entries) + b'\0\0'
    body += b''.join(struct.pack('<H', len(t)) for t, _ in entries)
    body += b''.join(t.encode('latin-1') for t, _ in entries)
    return word_record(0xFF8F, body)


def button(label):
    return word_record(0xFFAB, struct.pack('<IHHI', 0, 1440, 1, FONT) + label.encode('latin-1'))


def hotspot_begin(hotspot_type):
    return word_record(0xFFA9, struct.pack('<HIH', hotspot_type, 0, 0))


def body():
    out = pab_definition(1)
    out += paragraph() + pab_reference(1) + text('Please answer before Friday.')
    out += paragraph() + pab_reference(1) + text('Subject: ')
    out += begin(0xFF8A) + field(1280, 'Subject') + hint('Click the field to enter a subject') + end(0xFF8A)
    out += paragraph() + pab_reference(1) + text('Colours: ')
    out += keyword([('Red|r', True), ('Green|g', False), ('Blue|b', True)])
    out += paragraph() + pab_reference(1) + text('')
    out += begin(0xFFAD) + hotspot_begin(3) + button('Submit') + b'\xaa\x02' + end(0xAE)
    out += paragraph() + pab_reference(1) + text('Thank you.')
    return out


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as f:
        f.write(body())
