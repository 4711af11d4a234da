#!/usr/bin/env python3
"""Real mail for the journaling road test, and what Python's email package
reads in the messages the road writes.

make DIR [large]: writes one message file per case into DIR, byte for byte
as outside mailers send them (a leading mbox "From " line, CR LF and LF line
ends, a binary part, quoted and illegal boundaries, a header line without
colon, a nested message/rfc822, a text/html-only message, an 8-bit
Subject), and DIR/cases.json: per case its file, Subject, text parts (in
order, line ends as LF, without the last one) and the MD5 of each binary part.
With "large" two more: base64 attachments just below and well above the
size at which the router keeps a part body in a file object (64 KB).

read FILE...: one JSON report per file, per message of a FILE.mbox
(policy default):
  defects    the defect classes of the message and of every part in it
  versions   the MIME-Version value of the message and of each enclosed one
  messages   the message and each message/rfc822 part in it, in order:
             {"subject", "texts": text parts under it, "md5": MD5 of each
             application/* part under it}
"""
import base64
import email
import email.policy
import hashlib
import json
import mailbox
import sys

TO = b"To: Jane Doe <jane.doe@plenthorn.example>"
FROM = b"From: Dana Field <dana@partner.example>"
DATE = b"Date: Wed, 01 May 2024 09:15:00 +0200"
BINARY = bytes(range(256)) * 3 + b"\x00\r\x00\n\r\r\n\xff"


def crlf(lines):
    return b"".join(line + b"\r\n" for line in lines)


def lf(lines):
    return b"".join(line + b"\n" for line in lines)


def cases():
    out = []

    text = "A message from an mbox file.\nFrom here on the body.\n>From a quoted reply.\n>>From one quoted deeper.\n"
    out.append({
        "name": "mbox", "file": "mbox.msg", "subject": "Leading From line", "texts": [text],
        "bytes": lf([b"From dana@partner.example Wed May  1 09:15:00 2024", FROM, TO,
                     b"Subject: Leading From line", DATE, b"MIME-Version: 1.0",
                     b"Content-Type: text/plain; charset=us-ascii", b""]) + text.encode()})

    plain, html = "Plain words, CR LF ends.\r\n", "<p>HTML words, CR LF ends.</p>\r\n"
    out.append({
        "name": "crlf", "file": "crlf.eml", "subject": "CR LF alternative",
        "texts": [plain.replace("\r\n", "\n"), html.replace("\r\n", "\n")],
        "bytes": crlf([FROM, TO, b"Subject: CR LF alternative", DATE, b"MIME-Version: 1.0",
                       b'Content-Type: multipart/alternative; boundary="alt-1"', b"", b"--alt-1",
                       b"Content-Type: text/plain; charset=us-ascii", b"", plain.rstrip().encode(), b"--alt-1",
                       b"Content-Type: text/html; charset=us-ascii", b"", html.rstrip().encode(), b"--alt-1--"])})

    text = "Line ends are LF alone.\nSecond line.\n"
    out.append({
        "name": "lf", "file": "lf.txt", "subject": "LF line ends", "texts": [text],
        "bytes": lf([FROM, TO, b"Subject: LF line ends", DATE, b"MIME-Version: 1.0",
                     b"Content-Type: text/plain; charset=us-ascii", b""]) + text.encode()})

    text = "The figures are attached as raw bytes.\n"
    out.append({
        "name": "binary", "file": "binary.eml", "subject": "Binary part", "texts": [text],
        "md5": [hashlib.md5(BINARY).hexdigest()],
        "bytes": crlf([FROM, TO, b"Subject: Binary part", DATE, b"MIME-Version: 1.0",
                       b'Content-Type: multipart/mixed; boundary="bin-b"', b"", b"--bin-b",
                       b"Content-Type: text/plain; charset=us-ascii", b"", text.rstrip().encode(), b"--bin-b",
                       b"Content-Type: application/octet-stream; name=figures.bin",
                       b"Content-Transfer-Encoding: binary",
                       b"Content-Disposition: attachment; filename=figures.bin", b""]) + BINARY +
        b"\r\n--bin-b--\r\n"})

    first, second = "Quoted boundary with blanks.\n", "Second part.\n"
    boundary = b"quoted boundary; with=blanks"
    out.append({
        "name": "quoted", "file": "quoted.eml", "subject": "Quoted boundary", "texts": [first, second],
        "bytes": crlf([FROM, TO, b"Subject: Quoted boundary", DATE, b"MIME-Version: 1.0",
                       b'Content-Type: multipart/mixed;', b'\tboundary="' + boundary + b'"', b"",
                       b"--" + boundary, b"Content-Type: text/plain", b"", first.rstrip().encode(),
                       b"--" + boundary, b"Content-Type: text/plain", b"", second.rstrip().encode(),
                       b"--" + boundary + b"--"])})

    # Characters no boundary may hold, and longer than 70 (RFC 2046 5.1.1).
    first, second = "Illegal boundary, first.\n", "Illegal boundary, second.\n"
    boundary = b"b!#$%&^{|}~" + b"x" * 64
    out.append({
        "name": "illegal", "file": "illegal", "subject": "Illegal boundary", "texts": [first, second],
        "bytes": lf([FROM, TO, b"Subject: Illegal boundary", DATE, b"MIME-Version: 1.0",
                     b"Content-Type: multipart/mixed; boundary=" + boundary, b"",
                     b"--" + boundary, b"Content-Type: text/plain", b"", first.rstrip().encode(),
                     b"--" + boundary, b"Content-Type: text/plain", b"", second.rstrip().encode(),
                     b"--" + boundary + b"--"])})

    text = "A header line without colon came before.\n"
    out.append({
        "name": "nocolon", "file": "nocolon.eml", "subject": "Header line without colon", "texts": [text],
        "bytes": crlf([FROM, TO, b"Subject: Header line without colon", DATE, b"X-Mailer: Old Mailer 1.0",
                       b"this line has no colon", b"MIME-Version: 1.0",
                       b"Content-Type: text/plain; charset=us-ascii", b""]) + text.encode()})

    outer, inner = "See the enclosed note.\n", "Inner text.\n"
    out.append({
        "name": "nested", "file": "nested.eml", "subject": "Nested message", "texts": [outer, inner],
        "inner": "Inner note",
        "bytes": crlf([FROM, TO, b"Subject: Nested message", DATE, b"MIME-Version: 1.0",
                       b'Content-Type: multipart/mixed; boundary="outer-b"', b"", b"--outer-b",
                       b"Content-Type: text/plain; charset=us-ascii", b"", outer.rstrip().encode(), b"--outer-b",
                       b"Content-Type: message/rfc822", b"", b"From: x@y.example", b"Subject: Inner note",
                       b"MIME-Version: 1.0", b"Content-Type: text/plain; charset=us-ascii", b"",
                       inner.rstrip().encode(), b"--outer-b--"])})

    html = "<html><body><p>Only HTML, <b>bold</b>.</p></body></html>\n"
    out.append({
        "name": "html", "file": "html.eml", "subject": "HTML only", "texts": [html],
        "bytes": crlf([FROM, TO, b"Subject: HTML only", DATE, b"MIME-Version: 1.0",
                       b"Content-Type: text/html; charset=us-ascii", b""]) + html.replace("\n", "\r\n").encode()})

    subject, text = "Grüße aus Köln – naïve café", "Grüße, 8 bit.\n"
    out.append({
        "name": "eightbit", "file": "eightbit.eml", "subject": subject, "texts": [text],
        "bytes": crlf([FROM, TO, b"Subject: " + subject.encode("utf-8"), DATE, b"MIME-Version: 1.0",
                       b"Content-Type: text/plain; charset=utf-8", b"Content-Transfer-Encoding: 8bit",
                       b""]) + text.replace("\n", "\r\n").encode("utf-8")})
    return out


def large_cases():
    out = []
    for name, size in (("below", 40 * 1024), ("above", 300 * 1024)):
        data = b"".join(hashlib.sha256(b"%s %d" % (name.encode(), i)).digest() for i in range(size // 32))
        encoded = base64.encodebytes(data).replace(b"\n", b"\r\n")
        text = f"A {len(data)}-byte report is attached.\n"
        out.append({
            "name": name, "file": f"{name}.eml", "subject": f"Report {name} the file-object size", "texts": [text],
            "md5": [hashlib.md5(data).hexdigest()],
            "bytes": crlf([FROM, TO, f"Subject: Report {name} the file-object size".encode(), DATE,
                           b"MIME-Version: 1.0", b'Content-Type: multipart/mixed; boundary="big-b"', b"",
                           b"--big-b", b"Content-Type: text/plain; charset=us-ascii", b"", text.rstrip().encode(),
                           b"--big-b", f"Content-Type: application/pdf; name={name}.pdf".encode(),
                           b"Content-Transfer-Encoding: base64",
                           f"Content-Disposition: attachment; filename={name}.pdf".encode(), b""]) + encoded +
            b"--big-b--\r\n"})
    return out


def make(directory, large=False):
    listed = []
    for case in cases() + (large_cases() if large else []):
        with open(f"{directory}/{case['file']}", "wb") as f:
            f.write(case.pop("bytes"))
        case.setdefault("md5", [])
        case["texts"] = [text.rstrip("\n") for text in case["texts"]]
        listed.append(case)
    with open(f"{directory}/cases.json", "w") as f:
        json.dump(listed, f, ensure_ascii=False)


def text_of(part):
    try:
        text = part.get_content()
    except Exception as error:  # an unreadable part shows as such
        return f"<unreadable: {error}>"
    # The line end before a delimiter belongs to the delimiter.
    return text.replace("\r\n", "\n").rstrip("\n")


def summary(message):
    texts, digests = [], []
    for part in message.walk():
        if part.is_multipart() or part.get_content_type() == "message/rfc822":
            continue
        if part.get_content_maintype() == "text":
            texts.append(text_of(part))
        elif part.get_content_maintype() == "application":
            digests.append(hashlib.md5(part.get_payload(decode=True) or b"").hexdigest())
    return {"subject": str(message.get("Subject", "")), "texts": texts, "md5": digests}


def report(path, message):
    defects, versions, messages = set(), [], []

    def walk(part):
        # The part's defects, and each message enclosed in it once.
        defects.update(type(d).__name__ for d in part.defects)
        if part.get_content_type() == "message/rfc822":
            for inner in part.get_payload():
                visit(inner)
        elif part.is_multipart():
            for child in part.get_payload():
                walk(child)

    def visit(m):
        messages.append(summary(m))
        versions.append(str(m.get("MIME-Version", "")))
        defects.update(type(d).__name__ for d in m.defects)
        if m.is_multipart():
            for child in m.get_payload():
                walk(child)

    visit(message)
    return {"file": path, "defects": sorted(defects), "versions": versions, "messages": messages}


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], len(sys.argv) > 3 and sys.argv[3] == "large")
        return 0
    reports = []
    for path in sys.argv[2:]:
        if path.endswith(".mbox"):
            def parse(f):
                return email.message_from_binary_file(f, policy=email.policy.default)
            reports.extend(report(path, m) for m in mailbox.mbox(path, factory=parse, create=False))
            continue
        with open(path, "rb") as f:
            reports.append(report(path, email.message_from_bytes(f.read(), policy=email.policy.default)))
    json.dump(reports, sys.stdout, ensure_ascii=False)
    print()
    return 0


sys.exit(main())
