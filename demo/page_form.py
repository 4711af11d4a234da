#!/usr/bin/env python3
"""Writes FOLDER/page-form.cd and FOLDER/page-form.json (python3 demo/page_form.py FOLDER):
a default form "Memo" whose body is the field Body, so that the page exports render each
memo through it (ndb import the JSON into the mail file)."""
import json, os, struct, sys
folder = sys.argv[1]
name = b"Body"
field = struct.pack('<3H', 0, 0x0500, 0) + b'\0' * 8 + struct.pack('<I', 0x0A000001)
field += struct.pack('<7H', 0, 0, 0, 0, len(name), 0, 0) + name
record = struct.pack('<HH', 0xFF8A, 4 + len(field)) + field
pab = struct.pack('<9H', 1, 0, 0, 0, 0, 1440, 0, 1440, 0) + b'\0' * 40 + struct.pack('<HIH', 0, 0, 0)
body = struct.pack('<HH', 0xFF82, 4 + len(pab)) + pab + struct.pack('<BBH', 0x83, 4, 1) + record
open(os.path.join(folder, "page-form.cd"), "wb").write(body + (b'\0' if len(body) % 2 else b''))
json.dump({"notes": [{"class": 0x8004, "items": [
    {"name": "$TITLE", "type": "text", "value": "Memo"},
    {"name": "$Body", "type": "richtext", "file": "page-form.cd"}]}]},
    open(os.path.join(folder, "page-form.json"), "w"))
