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
  date          {"epoch": seconds, "utcoffset": minutes} of the Date header
  tree          [[path, content type, md5 of the decoded payload], ...]

Exits 1, naming the line, when any line is longer than 998 bytes (line end
not counted, RFC 5322 2.1.1); exits 2 when the message cannot be read.
"""
import email
import email.policy
import email.utils
import hashlib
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


def main():
    data = open(sys.argv[1], "rb").read() if len(sys.argv) > 1 else sys.stdin.buffer.read()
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
        "tree": tree(modern),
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
    json.dump(result, sys.stdout, ensure_ascii=False, indent=1)
    print()


if __name__ == "__main__":
    main()
