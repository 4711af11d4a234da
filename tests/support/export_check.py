#!/usr/bin/env python3
"""Corpus round trip of the JSON and CSV exports.

  export_check.py build CD_DIR OUT.json
      writes an `ndb import` document: one note per Body item of the corpus
      (its pieces as same-named items) with Subject, Tags, Amount, Amounts,
      Posted and Dates; prints the number of notes.

  export_check.py check FORMAT EXPORT DB OPTIONS FIELDS
      FORMAT json or csv; EXPORT the export file; DB the exported database
      (read with `ndb export` and `ndb dump`, NN_NDB, and its bodies rendered
      by `rtdump --html`, NN_RTDUMP); OPTIONS the export's option text;
      FIELDS "" (the documents' items) or the field list. Reads the export
      back with Python's json or csv and checks one record per note, the
      UNIDs, every value against its stored value as the export's tables
      change it, and Body against rtdump's rendering with the export's
      rendering options. Prints "ok N" or the differences (exit 1).

  export_check.py mime DB
      each note's `rtdump --mime --options JSON=Yes` read by Python's json:
      the head, the content array, base64 parts that decode. Prints
      "ok NOTES PARTS PICTURES" or the failures (exit 1).
"""
import base64
import csv
import datetime
import html
import json
import os
import re
import subprocess
import sys

SUBJECTS = [
    "Zo\u00eb \"quoted\", comma",
    "line one\nline two\ttabbed",
    "<&> and &amp; kept",
    "plain",
    "caf\u00e9 \u00fcber na\u00efve",
]


def build(cd_dir, out):
    rows = []
    with open(os.path.join(cd_dir, "index.tsv"), encoding="utf-8") as f:
        next(f)
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) < 5:
                continue
            if cols[4] == "1" or not rows:
                rows.append([])
            rows[-1].append(cols[0])
    notes = []
    for files in rows:
        if "-Body-" not in files[0]:
            continue
        i = len(notes)
        items = [
            {"name": "Subject", "type": "text", "value": SUBJECTS[i % len(SUBJECTS)] + " " + str(i)},
            {"name": "Tags", "type": "textlist", "value": ["t%d" % i, "];[", "a,b"]},
            {"name": "Amount", "type": "number", "value": i * 1000.125 - 7},
            {"name": "Amounts", "type": "numberlist", "value": [1, 2.5, i]},
            {"name": "Posted", "type": "time", "value": "2024-01-%02dT09:05:03Z" % (i % 28 + 1)},
            {"name": "Dates", "type": "timelist",
             "value": ["2023-12-31T23:59:59Z", "2024-02-%02dT10:00:00Z" % (i % 28 + 1)]},
        ]
        for name in files:
            items.append({"name": "Body", "type": "richtext", "file": os.path.join(cd_dir, name)})
        notes.append({"form": "Memo", "items": items})
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"title": "corpus", "notes": notes}, f)
    print(len(notes))


def run(args):
    r = subprocess.run(args, capture_output=True)
    if r.returncode != 0:
        raise SystemExit("%s failed: %s" % (args[0], r.stderr.decode("utf-8", "replace")))
    return r.stdout


def time_text(iso):
    t = datetime.datetime.strptime(iso[:19], "%Y-%m-%dT%H:%M:%S")
    return t.strftime("%m/%d/%Y %I:%M:%S %p")


def text_value(value, fmt, charset):
    """A text as the export's tables write it, read back (entities resolved
    when the text went out as HTML text; with a charset it is the text as
    stored)."""
    if not charset:
        # HTML text line by line (a TAB is a blank there); JSON turns each
        # line end into <br />.
        value = value.replace("\t", " ")
        return value.replace("\n", "<br />") if fmt == "json" else value
    return value


def number_text(v):
    return repr(float(v)).rstrip("0").rstrip(".") if float(v) != int(v) else str(int(v))


def render_options(fmt, options, charset_given, export_path):
    text = ("JSON='Yes' " if fmt == "json" else "CSV='Yes' ") + options
    if not charset_given:
        text += " Charset='UTF-8'"
    files = os.path.splitext(export_path)[0] + "_files"
    text += (" AttachmentHandling='DISK' ImageHandling='DISK' Generation='Fragment'"
             " AttachmentDirectory='%s' ImageDirectory='%s' DefaultURLDirectory='%s/' ImageUNIDAsPrefix='Yes' "
             % (files, files, os.path.basename(files)))
    return text + " Generation='Fragment' AddNewlines='No'"


def mask_pictures(text):
    """Picture addresses and image-map names left out: the export converts
    legacy bitmaps before rendering (record numbers name the picture files
    and maps) and looks image resources up through the collection."""
    text = re.sub(r'src="[^"]*"', 'src=""', text)
    return re.sub(r"-Body-[0-9]+", "-Body-N", text)


def check(fmt, export, db, options, fields):
    ndb, rtdump = os.environ["NN_NDB"], os.environ["NN_RTDUMP"]
    stored = json.loads(run([ndb, "export", db]).decode("utf-8"))["notes"]
    ids = dict((m.group(2), m.group(1)) for m in
               re.finditer(r"^note (0x[0-9A-Fa-f]+) unid ([0-9A-F]{32})", run([ndb, "dump", db]).decode("utf-8", "replace"), re.M))
    charset = re.search(r"(?i)charset=(\S+)", options)
    charset_given = charset is not None
    titles = "FieldTitles=Yes" in options
    wanted = [f.strip() for f in fields.split(",")] if fields else None
    problems = []

    if fmt == "json":
        with open(export, encoding="utf-8") as f:
            records = json.load(f)["larim-results"]["documents"]
        by_unid = dict((r["UNID"], r) for r in records)
    else:
        with open(export, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        head = rows[0] if titles else None
        rows = rows[1:] if titles else rows
        if head is None:
            raise SystemExit("the CSV check reads the columns from FieldTitles=Yes")
        by_unid = dict((r[head.index("UNID")], dict(zip(head, r))) for r in rows)
    if len(by_unid) != len(stored) or set(by_unid) != set(n["unid"] for n in stored):
        problems.append("records %d, notes %d, UNIDs differ" % (len(by_unid), len(stored)))

    opts = render_options(fmt, options, charset_given, export)
    for note in stored:
        record = by_unid.get(note["unid"])
        if record is None:
            continue
        items = {}
        for item in note["items"]:
            items.setdefault(item["name"], item)
        for name in ("Subject", "Tags", "Amount", "Amounts", "Posted", "Dates"):
            if wanted is not None and name not in wanted:
                continue
            item = items[name]
            got = record.get(name)
            v = item["value"]
            if name == "Subject":
                want = text_value(v, fmt, charset_given)
            elif name == "Tags":
                want = [text_value(e, fmt, charset_given) for e in v]
                if fmt == "csv":
                    want = ";".join(want)
            elif name == "Amount":
                want = v if fmt == "json" else v
            elif name == "Amounts":
                want = v if fmt == "json" else ";".join(number_text(x) for x in v)
            elif name == "Posted":
                want = time_text(v)
            else:
                want = [time_text(x) for x in v]
                if fmt == "csv":
                    want = ";".join(want)
            if not charset_given:
                got = [html.unescape(g) if isinstance(g, str) else g for g in got] if isinstance(got, list) else (
                    html.unescape(got) if isinstance(got, str) else got)
            if fmt == "csv" and name == "Amount":
                got = float(got)
            if got != want:
                problems.append("%s %s: %r, stored %r" % (note["unid"], name, got, want))
        if wanted is None or "Body" in wanted:
            out = run([rtdump, "--html", db, ids[note["unid"]], "Body", "--options", opts]).decode("utf-8", "replace")
            if fmt == "json":
                want = json.loads(out) if out else ""
            else:
                want = next(csv.reader([out])) [0] if out else ""
            if mask_pictures(record.get("Body") or "") != mask_pictures(want):
                got = mask_pictures(record.get("Body") or "")
                want = mask_pictures(want)
                at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
                problems.append("%s Body: %d characters, rendering %d; first difference at %d: %r / %r"
                                % (note["unid"], len(got), len(want), at, got[at:at + 40], want[at:at + 40]))
            if fmt == "csv" and len(record.get("Body", "").encode("utf-8")) > 32666:
                problems.append("%s Body: a CSV cell over 32666 bytes" % note["unid"])
    if problems:
        print("\n".join(problems[:20]))
        sys.exit(1)
    print("ok %d" % len(by_unid))


def mime(db):
    ndb, rtdump = os.environ["NN_NDB"], os.environ["NN_RTDUMP"]
    ids = re.findall(r"^note (0x[0-9A-Fa-f]+) unid", run([ndb, "dump", db]).decode("utf-8", "replace"), re.M)
    problems, parts, pictures = [], 0, 0
    for note in ids:
        out = run([rtdump, "--mime", db, note, "Body", "--options", "JSON=Yes"])
        try:
            tree = json.loads(out.decode("utf-8"))
            if tree["type"] != "multipart" or "from" not in tree or "date" not in tree:
                problems.append("%s: head %r" % (note, list(tree)))
            for part in tree["content"]:
                parts += 1
                if part.get("contentTransferEncoding") == "base64":
                    base64.b64decode(part["content"], validate=True)
                    pictures += 1
        except Exception as e:  # noqa: BLE001 - any failure is reported
            problems.append("%s: %s" % (note, e))
    if problems or not ids:
        print("\n".join(problems[:20]) or "no notes")
        sys.exit(1)
    print("ok %d %d %d" % (len(ids), parts, pictures))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "build":
        build(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "mime":
        mime(sys.argv[2])
    elif len(sys.argv) == 7 and sys.argv[1] == "check":
        check(*sys.argv[2:])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
