#!/usr/bin/env python3
"""Large parts for the journaling road: messages whose one big part is sent
in each transfer encoding at sizes around the one at which the router keeps
a part body in an attachment, and what Python's email package decodes from
the messages the road writes.

make DIR SIZE...: writes one message per transfer encoding (base64,
quoted-printable, 7bit, 8bit, binary), kind (attachment, html, plain) and
SIZE (below, above: encoded bodies just below and above the router's
60000 bytes; or a number of content bytes, which takes one kind per
encoding, turning with the number of megabytes) into DIR, and DIR/cases.json: per
message its file, Subject, encoding, kind, the marker its text begins with
(marker + " begins") and ends with (marker + " ends"), and the SHA-256 of
the big part's content as Python decodes it from the message.

make DIR single: the single-part block instead: messages whose whole body
is one part (plain, HTML, base64, quoted-printable; small, above the
router's size and an HTML body of 1 MB), compared to the last byte, and
one with header lines of its own (Reply-To, In-Reply-To, a folded
References, List-Id, an X- line) that must stay the message's. A case's
"compare" names the report key it is compared by, its "headers" the
message's fields.

read GROUP FILE... [-- GROUP FILE...]...: per group, one JSON report per
file; a file whose name ends in ".mbox" is read as an mbox and gives one
report per message in it:
  file, defects   the file and the defect classes of every part in it
  messages        the message and each message/rfc822 part in it, in
                  order: {"subject", "headers", "parts": [{"type",
                  "filename", "sha256", "text", "lines"} for each leaf
                  part under it]}; headers: the message's own fields of
                  SINGLE_HEADERS it has

Text content (every kind sent as quoted-printable, 7bit or 8bit) is
compared with its line ends as LF and without the last one, since a
message file writes a text's line ends as its own; base64 and binary
content byte for byte. "lines" is the content with its line ends as LF,
the last one kept.
"""
import base64
import binascii
import email
import email.policy
import hashlib
import json
import mailbox
import random
import sys

FROM = b"From: Dana Field <dana@partner.example>"
TO = b"To: Jane Doe <jane.doe@plenthorn.example>"
DATE = b"Date: Wed, 01 May 2024 09:15:00 +0200"
ENCODINGS = ["base64", "quoted-printable", "7bit", "8bit", "binary"]
KINDS = ["attachment", "html", "plain"]
# The router keeps a part body of more bytes than this in an attachment.
THRESHOLD = 60000
EXACT = ("base64", "binary")


def text_lines(rng, size, eight_bit):
    """Text of about size bytes in LF lines of at most 76 characters, with
    "=" signs (quoted-printable escapes them) and, for 8 bit, UTF-8; a
    block of at most 64 KB repeated."""
    words = ["alpha", "beta=gamma", "delta", "x=3D", "figures", "report", "end."]
    if eight_bit:
        words += ["Grüße", "naïve", "café", "Köln"]
    lines, total = [], 0
    while total < min(size, 65536):
        line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 9))) + "\n"
        lines.append(line)
        total += len(line.encode())
    block = "".join(lines).encode()
    return block * (size // len(block)) + block[:size % len(block)].rsplit(b"\n", 1)[0] + b"\n"


def content(encoding, kind, size, marker, rng):
    eight_bit = encoding in ("8bit", "quoted-printable")
    if kind == "attachment" and encoding in EXACT:
        # Every byte value, CR and LF and NUL alone among them.
        return rng.randbytes(size)
    text = text_lines(rng, size, eight_bit)
    begins, ends = (marker + " begins").encode(), (marker + " ends").encode()
    if kind == "html":
        return b"<html><body><p>" + begins + b"</p>\n<pre>" + text + b"</pre><p>" + ends + b"</p></body></html>\n"
    return begins + b"\n" + text + ends + b"\n"


def encode(encoding, data):
    """The body as sent: CR LF lines."""
    if encoding == "base64":
        return base64.encodebytes(data).replace(b"\n", b"\r\n")
    if encoding == "quoted-printable":
        return binascii.b2a_qp(data, istext=True).replace(b"\n", b"\r\n")
    if encoding == "binary":
        return data
    return data.replace(b"\n", b"\r\n")


def sized(encoding, kind, target, marker, seed):
    """Content whose encoded body is just about target bytes."""
    size = target
    for _ in range(6):
        data = content(encoding, kind, size, marker, random.Random(seed))
        body = encode(encoding, data)
        if abs(len(body) - target) < 300:
            break
        size = max(1, size * target // max(1, len(body)))
    return data


def message(encoding, kind, subject, data):
    cte = b"Content-Transfer-Encoding: " + encoding.encode()
    head = [FROM, TO, b"Subject: " + subject.encode(), DATE, b"MIME-Version: 1.0"]
    body = encode(encoding, data)
    if kind == "attachment":
        name = b"figures-" + encoding.encode() + b".dat"
        type_ = b"application/octet-stream" if encoding in EXACT else b"text/plain; charset=utf-8"
        return b"\r\n".join(head + [
            b'Content-Type: multipart/mixed; boundary="lp-b"', b"", b"--lp-b",
            b"Content-Type: text/plain; charset=us-ascii", b"", b"The figures are attached.", b"--lp-b",
            b"Content-Type: " + type_ + b"; name=" + name, cte,
            b"Content-Disposition: attachment; filename=" + name, b"", b""]) + body + b"\r\n--lp-b--\r\n"
    subtype = b"html" if kind == "html" else b"plain"
    return b"\r\n".join(head + [b"Content-Type: text/" + subtype + b"; charset=utf-8", cte, b"", b""]) + body


def digest(data, exact):
    if not exact:
        # A text's line ends are the file's, and the one at its end the
        # container's.
        data = data.replace(b"\r\n", b"\n").rstrip(b"\n")
    return hashlib.sha256(data).hexdigest()


def big_part(msg, kind):
    for part in msg.walk():
        if part.is_multipart():
            continue
        if kind != "attachment" or part.get_filename():
            return part
    return None


def make(directory, sizes):
    cases = []
    if sizes == ["single"]:
        single_cases(directory, cases)
        sizes = []
    for size in sizes:
        for e, encoding in enumerate(ENCODINGS):
            for k, kind in enumerate(KINDS):
                # A size in bytes takes one kind per encoding, a different
                # one at each megabyte, so that a few sizes cover them all.
                if size.isdigit() and (e + int(size) // 1000000 + 1) % len(KINDS) != k:
                    continue
                name = f"{encoding}-{kind}-{size}"
                marker = "Marker " + name.replace("-", " ")
                seed = len(cases) + 1
                if size == "below":
                    data = sized(encoding, kind, THRESHOLD - 1000, marker, seed)
                elif size == "above":
                    data = sized(encoding, kind, THRESHOLD + 1000, marker, seed)
                else:
                    data = content(encoding, kind, int(size), marker, random.Random(seed))
                subject = "Large part " + name
                raw = message(encoding, kind, subject, data)
                with open(f"{directory}/{name}.eml", "wb") as f:
                    f.write(raw)
                sent = email.message_from_bytes(raw, policy=email.policy.compat32)
                payload = big_part(sent, kind).get_payload(decode=True)
                exact = encoding in EXACT
                cases.append({"file": f"{name}.eml", "subject": subject, "encoding": encoding, "kind": kind,
                              "size": size, "marker": marker, "exact": exact,
                              "sha256": digest(payload, exact), "bytes": len(payload)})
    with open(f"{directory}/cases.json", "w") as f:
        json.dump(cases, f)


# -- the single-part block ------------------------------------------------------------

SINGLE_HEADERS = ["Reply-To", "In-Reply-To", "References", "List-Id", "X-Mailer"]


def lines_digest(data):
    """The content with its line ends as LF, the last one kept."""
    return hashlib.sha256(data.replace(b"\r\n", b"\n")).hexdigest()


def own_headers(msg):
    """The fields of SINGLE_HEADERS the message has, unfolded."""
    return {h: "".join(str(msg[h]).splitlines()) for h in SINGLE_HEADERS if msg[h] is not None}


def single_cases(directory, cases):
    """Single-part messages: each body as it is sent, and compared as the
    reader gives it (text with its line ends as LF, the last one kept)."""
    rng = random.Random(98)
    above = THRESHOLD + 1000
    html = content("8bit", "html", 1000000, "Marker single html 1MB", rng)
    rows = [
        ("plain-7bit", "text/plain; charset=us-ascii", "7bit", b"Line one.\nLine two.\n"),
        ("plain-7bit-above", "text/plain; charset=us-ascii", "7bit", text_lines(rng, above, False)),
        ("html-8bit", "text/html; charset=utf-8", "8bit", b"<html><body><p>Gr\xc3\xbc\xc3\x9fe</p></body></html>\n"),
        ("html-8bit-1MB", "text/html; charset=utf-8", "8bit", html),
        ("base64", "application/octet-stream", "base64", rng.randbytes(3000) + b"\r\n"),
        ("base64-above", "text/html; charset=utf-8", "base64", html[:above]),
        ("qp", "text/plain; charset=utf-8", "quoted-printable", text_lines(rng, 2000, True)),
        ("qp-above", "text/plain; charset=utf-8", "quoted-printable", text_lines(rng, above, True)),
    ]
    extra = [b"Reply-To: Answers <answers@partner.example>", b"In-Reply-To: <first.1@partner.example>",
             b"References: <first.0@partner.example>\r\n <first.1@partner.example>",
             b"List-Id: Figures <figures.partner.example>", b"X-Mailer: Field Mail 2.1"]
    for name, type_, encoding, data in rows + [("headers", "text/plain; charset=us-ascii", "7bit", b"Reply here.\n")]:
        subject = "Single part " + name
        head = [FROM, TO, b"Subject: " + subject.encode(), DATE, b"MIME-Version: 1.0"]
        if name == "headers":
            head += extra
        head += [b"Content-Type: " + type_.encode(), b"Content-Transfer-Encoding: " + encoding.encode()]
        raw = b"\r\n".join(head + [b"", b""]) + encode(encoding, data)
        with open(f"{directory}/single-{name}.eml", "wb") as f:
            f.write(raw)
        sent = email.message_from_bytes(raw, policy=email.policy.compat32)
        payload = sent.get_payload(decode=True)
        compare = "sha256" if encoding == "base64" else "lines"
        case = {"file": f"single-{name}.eml", "subject": subject, "encoding": encoding, "kind": "single",
                "size": "single", "marker": "", "exact": compare == "sha256", "compare": compare,
                "sha256": digest(payload, True) if compare == "sha256" else lines_digest(payload),
                "bytes": len(payload)}
        if name == "headers":
            case["headers"] = own_headers(sent)
        cases.append(case)


def report(path, msg):
    defects, messages = set(), []

    def leaves(m, parts):
        for part in m.walk():
            defects.update(type(d).__name__ for d in part.defects)
            if part.is_multipart() or part.get_content_type() == "message/rfc822":
                continue
            data = part.get_payload(decode=True) or b""
            parts.append({"type": part.get_content_type(), "filename": part.get_filename() or "",
                          "sha256": digest(data, True), "text": digest(data, False), "bytes": len(data),
                          "lines": lines_digest(data)})

    def visit(m):
        parts = []
        leaves(m, parts)
        messages.append({"subject": str(m.get("Subject", "")), "headers": own_headers(m), "parts": parts})
        for part in m.walk():
            if part.get_content_type() == "message/rfc822" and part is not m:
                for inner in part.get_payload():
                    visit(inner)

    visit(msg)
    return {"file": path, "defects": sorted(defects), "messages": messages}


def read(paths):
    reports = []
    for path in paths:
        if path.endswith(".mbox"):
            for msg in mailbox.mbox(path, create=False):
                reports.append(report(path, msg))
            continue
        with open(path, "rb") as f:
            reports.append(report(path, email.message_from_bytes(f.read(), policy=email.policy.compat32)))
    return reports


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3:])
        return 0
    groups, args = {}, sys.argv[2:]
    while args:
        end = args.index("--") if "--" in args else len(args)
        groups[args[0]] = read(args[1:end])
        args = args[end + 1:]
    json.dump(groups, sys.stdout)
    print()
    return 0


sys.exit(main())
