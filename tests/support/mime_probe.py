#!/usr/bin/env python3
"""MIME probe of the tests: reads one message (a file, or standard input)
with Python's email package under policy=default and policy=compat32 and
prints what the tests compare, as JSON:

  unixfrom      the mbox separator line, or null
  headers       [[name, decoded value], ...] under policy=default
  compat32      [[name, decoded value], ...] under compat32 (unfolded,
                encoded words decoded)
  addresses     {name: [[display name, address], ...]} of the address
                headers under policy=default
  header_defects {name: [defect class, ...]} under policy=default
  defects       message defects under both policies
  part_defects  [[path, defect class], ...] of every part below the
                message (enclosed messages too) under policy=default
  date          {"epoch": seconds, "utcoffset": minutes} of the Date header
  tree          [[path, content type, md5 of the decoded payload], ...]
  enclosed      [[path, Subject], ...] of every message/rfc822 part
  parts         [{path, type, size, md5, filename, filename_compat, text,
                cid, disposition_defects}, ...] per leaf part: decoded size
                and digest, get_filename() under policy=default and the
                decode_header form of the compat32 filename, get_content()
                of text parts (HTML character references resolved in
                text/html), Content-ID, the defect classes of its
                Content-Disposition header under policy=default

Exits 1, naming the line, when any line is longer than 998 bytes (line end
not counted, RFC 5322 2.1.1); exits 2 when the message cannot be read.
"""
import email
import email.policy
import email.utils
import hashlib
import html
import json
import re
import sys
from email.header import decode_header, make_header

ADDRESS_HEADERS = ("from", "sender", "to", "cc", "bcc", "reply-to")


def line_check(data):
    for number, line in enumerate(data.split(b"\n"), 1):
        if line.endswith(b"\r"):
            line = line[:-1]
        if len(line) > 998:
            print(f"line {number} has {len(line)} bytes", file=sys.stderr)
            sys.exit(1)


def compat_value(value):
    text = re.sub(r"\r?\n(?=[ \t])", "", str(value))
    try:
        return str(make_header(decode_header(text)))
    except Exception:  # undecodable words stay as they are
        return text


def tree(message, path="1"):
    out = []
    payload = message.get_payload(decode=True)
    digest = hashlib.md5(payload).hexdigest() if payload is not None else None
    out.append([path, message.get_content_type(), digest])
    if message.is_multipart():
        for index, part in enumerate(message.get_payload(), 1):
            out.extend(tree(part, f"{path}.{index}"))
    return out


def enclosed(message, path="1"):
    out = []
    if message.get_content_type() == "message/rfc822" and message.is_multipart():
        inner = message.get_payload()[0]
        out.append([path, str(inner.get("Subject", ""))])
    if message.is_multipart():
        for index, part in enumerate(message.get_payload(), 1):
            out.extend(enclosed(part, f"{path}.{index}"))
    return out


def part_defects(message, path="1"):
    out = [] if path == "1" else [[path, type(d).__name__] for d in message.defects]
    if message.is_multipart():
        for index, part in enumerate(message.get_payload(), 1):
            out.extend(part_defects(part, f"{path}.{index}"))
    return out


def leaf_parts(modern, old, path="1"):
    out = []
    if modern.is_multipart():
        for index, (m, o) in enumerate(zip(modern.get_payload(), old.get_payload()), 1):
            out.extend(leaf_parts(m, o, f"{path}.{index}"))
        return out
    payload = modern.get_payload(decode=True) or b""
    entry = {"path": path, "type": modern.get_content_type(), "size": len(payload),
             "md5": hashlib.md5(payload).hexdigest(), "filename": None, "filename_compat": None,
             "text": None, "cid": modern.get("Content-ID"), "disposition_defects": []}
    try:
        entry["filename"] = modern.get_filename()
    except Exception:
        pass
    raw = old.get_filename()
    if raw is not None:
        entry["filename_compat"] = compat_value(raw)
    if modern.get_content_maintype() == "text":
        try:
            entry["text"] = modern.get_content()
            if modern.get_content_type() == "text/html":
                entry["text"] = html.unescape(entry["text"])
        except Exception:
            pass
    disposition = modern.get("Content-Disposition")
    if disposition is not None:
        entry["disposition_defects"] = [type(d).__name__ for d in getattr(disposition, "defects", ())]
    out.append(entry)
    return out


def report(data):
    line_check(data)
    try:
        modern = email.message_from_bytes(data, policy=email.policy.default)
        old = email.message_from_bytes(data, policy=email.policy.compat32)
    except Exception as error:
        print(f"unreadable: {error}", file=sys.stderr)
        sys.exit(2)
    result = {
        "unixfrom": modern.get_unixfrom(),
        "headers": [[name, str(value)] for name, value in modern.items()],
        "compat32": [[name, compat_value(value)] for name, value in old.items()],
        "addresses": {},
        "header_defects": {},
        "defects": sorted({type(d).__name__ for d in modern.defects} | {type(d).__name__ for d in old.defects}),
        "date": None,
        "part_defects": part_defects(modern),
        "tree": tree(modern),
        "enclosed": enclosed(modern),
        "parts": leaf_parts(modern, old),
    }
    for name, value in modern.items():
        defects = [type(d).__name__ for d in getattr(value, "defects", ())]
        if defects:
            result["header_defects"].setdefault(name, []).extend(defects)
        if name.lower() in ADDRESS_HEADERS and hasattr(value, "addresses"):
            result["addresses"].setdefault(name, []).extend(
                [[a.display_name, a.addr_spec] for a in value.addresses])
    date = old.get("Date")
    if date is not None:
        try:
            when = email.utils.parsedate_to_datetime(compat_value(date))
            offset = when.utcoffset()
            result["date"] = {"epoch": int(when.timestamp()),
                              "utcoffset": int(offset.total_seconds() // 60) if offset is not None else None}
        except Exception:
            result["date"] = None
    return result


def main():
    # With several files: one report per file, as a list; a file that fails
    # the checks gives {"status": 1 or 2, "error": text} in its place.
    if len(sys.argv) > 2:
        reports = []
        for path in sys.argv[1:]:
            try:
                reports.append(report(open(path, "rb").read()))
            except SystemExit as stop:
                reports.append({"status": stop.code, "error": path})
        json.dump(reports, sys.stdout, ensure_ascii=False, indent=1)
        print()
        return
    data = open(sys.argv[1], "rb").read() if len(sys.argv) > 1 else sys.stdin.buffer.read()
    json.dump(report(data), sys.stdout, ensure_ascii=False, indent=1)
    print()


if __name__ == "__main__":
    main()
