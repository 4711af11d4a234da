#!/usr/bin/env python3
"""Large parts for the journaling road: messages whose one big part is sent
in each transfer encoding at sizes around the one at which the router keeps
a part body in an attachment, and what Python's email package decodes from
the messages the road writes.

The byte rows (BYTE_ROWS, which make adds), the commands every-road DIR
and hashes PATH..., and read's reports of a MIME writer's JSON tree (a
file whose name ends in ".json") are described where they are defined.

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
import io
import json
import mailbox
import os
import random
import re
import sys
import zipfile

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


def fitted(make_data, encoder, target):
    """Data (make_data(size)) whose encoded body is just about target bytes."""
    size = target
    for _ in range(6):
        data = make_data(size)
        body = encoder(data)
        if abs(len(body) - target) < 300:
            break
        size = max(1, size * target // max(1, len(body)))
    return data


def sized(encoding, kind, target, marker, seed):
    """Content whose encoded body is just about target bytes."""
    return fitted(lambda size: content(encoding, kind, size, marker, random.Random(seed)),
                  lambda data: encode(encoding, data), target)


def with_attachment(head, type_, cte, name, body):
    """A multipart/mixed message: a line of text, then the attachment."""
    return b"\r\n".join(head + [
        b'Content-Type: multipart/mixed; boundary="lp-b"', b"", b"--lp-b",
        b"Content-Type: text/plain; charset=us-ascii", b"", b"The figures are attached.", b"--lp-b",
        b"Content-Type: " + type_ + b"; name=" + name, cte,
        b"Content-Disposition: attachment; filename=" + name, b"", b""]) + body + b"\r\n--lp-b--\r\n"


def message(encoding, kind, subject, data):
    cte = b"Content-Transfer-Encoding: " + encoding.encode()
    head = [FROM, TO, b"Subject: " + subject.encode(), DATE, b"MIME-Version: 1.0"]
    body = encode(encoding, data)
    if kind == "attachment":
        name = b"figures-" + encoding.encode() + b".dat"
        type_ = b"application/octet-stream" if encoding in EXACT else b"text/plain; charset=utf-8"
        return with_attachment(head, type_, cte, name, body)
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


# Attachments whose content is bytes, compared byte for byte: bytes sent
# quoted-printable as binary content must be (every CR and LF as =0D and
# =0A, bytes above 127, blanks before CR, LF and the end), UTF-8 text in
# CR LF lines with a CR or an LF alone in some of them (its CR LF pairs
# sent as line breaks, its blanks before them escaped), and bytes sent
# base64 under a label with a blank before its colon.
def byte_content(rng, size):
    pieces = [b"\r", b"\n", b"\r\n", b" \r\n", b"\t\n", b" \r", b"=", b"\xc3\xa9", b"  "]
    data = bytearray()
    while len(data) < size:
        data += rng.randbytes(rng.randint(0, 40)) + rng.choice(pieces)
    return bytes(data[:max(0, size - 1)]) + b" "


def line_content(rng, size):
    words = ["Grüße", "naïve", "beta=gamma", "report", "x\ry", "x\ny", "end.", "tab\t"]
    data = bytearray()
    while len(data) < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(0, 12)))
        data += line.encode() + rng.choice([b"\r\n", b"\r\n", b" \r\n", b"\t\r\n"])
    return bytes(data)


def qp_bytes(data):
    # Every CR and LF of the data is escaped: the line ends left are soft
    # breaks, CR LF when the data holds CR LF, else LF.
    return binascii.b2a_qp(data, istext=False).replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def qp_lines(data):
    return b"\r\n".join(qp_bytes(line) for line in data.split(b"\r\n"))


BYTE_ROWS = [
    # name, Content-Type, Content-Transfer-Encoding field, content, encoder,
    # whether a body kept in its part item as sent is compared as text too
    # (its line breaks are a message file's own, LF in some)
    ("quoted-printable-bytes", b"application/octet-stream", b"Content-Transfer-Encoding: quoted-printable",
     byte_content, qp_bytes, False),
    ("quoted-printable-lines", b"text/plain; charset=utf-8", b"Content-Transfer-Encoding: quoted-printable",
     line_content, qp_lines, True),
    ("base64-spaced-label", b"application/octet-stream", b"Content-Transfer-Encoding : base64",
     lambda rng, size: rng.randbytes(size), lambda data: encode("base64", data), False),
]


def as_mail_readers_take(raw):
    """Python's email takes no blank before a field's colon, which mail
    readers accept (obsolete syntax): the label is read as they read it."""
    return re.sub(rb"(?im)^(Content-Transfer-Encoding)[ \t]+:", rb"\1:", raw)


def byte_rows(directory, size, first_seed):
    cases = []
    head = [FROM, TO, DATE, b"MIME-Version: 1.0"]
    for k, (name, type_, label, make_data, encoder, lines) in enumerate(BYTE_ROWS):
        # A size in bytes takes two of the rows, turning with the megabytes.
        if size.isdigit() and (k + int(size) // 1000000) % len(BYTE_ROWS) == 0:
            continue
        seed = first_seed + k
        if size in ("below", "above"):
            target = THRESHOLD - 1000 if size == "below" else THRESHOLD + 1000
            data = fitted(lambda n: make_data(random.Random(seed), n), encoder, target)
        else:
            data = make_data(random.Random(seed), int(size))
        subject = f"Large part {name}-{size}"
        raw = with_attachment(head + [b"Subject: " + subject.encode()], type_, label, name.encode() + b".dat",
                              encoder(data))
        with open(f"{directory}/{name}-{size}.eml", "wb") as f:
            f.write(raw)
        payload = big_part(read_message(io.BytesIO(raw)), "attachment").get_payload(decode=True)
        assert payload == data, name
        # The writer encodes again a body the router keeps in an attachment.
        exact = not lines or size != "below"
        cases.append({"file": f"{name}-{size}.eml", "subject": subject, "encoding": name, "kind": "attachment",
                      "size": size, "marker": "", "exact": exact, "sha256": digest(payload, exact),
                      "bytes": len(payload)})
    return cases


def every_road(directory):
    """every-road DIR: DIR/every-road.eml, one message for every road (a 5
    MB attachment of bytes sent quoted-printable, a 30-byte one so, kept in
    its part item, and 100 KB of bytes sent base64 under a label with a
    blank before its colon), and DIR/cases.json: its file, Subject and per
    attachment its filename, SHA-256 and size."""
    rng = random.Random(98)
    subject = "Every road"
    files = [("figures.bin", b"Content-Transfer-Encoding: quoted-printable", byte_content(rng, 5000000), qp_bytes),
             ("small.bin", b"Content-Transfer-Encoding: quoted-printable", byte_content(rng, 30), qp_bytes),
             ("spaced.dat", b"Content-Transfer-Encoding : base64", rng.randbytes(100000),
              lambda data: encode("base64", data))]
    lines = [FROM, TO, b"Subject: " + subject.encode(), DATE, b"MIME-Version: 1.0",
             b'Content-Type: multipart/mixed; boundary="lp-b"', b"", b"--lp-b",
             b"Content-Type: text/plain; charset=us-ascii", b"", b"The figures are attached."]
    for name, label, data, encoder in files:
        lines += [b"--lp-b", b"Content-Type: application/octet-stream; name=" + name.encode(), label,
                  b"Content-Disposition: attachment; filename=" + name.encode(), b"", encoder(data)]
    raw = b"\r\n".join(lines + [b"--lp-b--", b""])
    with open(f"{directory}/every-road.eml", "wb") as f:
        f.write(raw)
    sent = {part.get_filename(): part.get_payload(decode=True)
            for part in read_message(io.BytesIO(raw)).walk() if part.get_filename()}
    assert all(sent[name] == data for name, _, data, _ in files)
    with open(f"{directory}/cases.json", "w") as f:
        json.dump({"file": "every-road.eml", "subject": subject,
                   "parts": [{"filename": name, "sha256": digest(data, True), "bytes": len(data)}
                             for name, _, data, _ in files]}, f)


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
    for size in sizes:
        cases += byte_rows(directory, size, 1000 + len(cases))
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


def json_tree(path):
    """The report of the writer's JSON tree of a message: its parts'
    contents decoded as their transfer encodings say."""
    try:
        with open(path, "rb") as f:
            tree = json.load(f)
    except ValueError as e:
        return {"file": path, "defects": [type(e).__name__], "messages": [{"subject": "", "parts": []}]}
    parts = []
    for part in tree["content"]:
        if "content" not in part:
            continue
        text, cte = part["content"], part.get("contentTransferEncoding", "8bit")
        data = (base64.b64decode(text) if cte == "base64" else
                binascii.a2b_qp(text.encode("ascii")) if cte == "quoted-printable" else text.encode("utf-8"))
        parts.append({"type": part.get("contentType", ""), "filename": part.get("filename", ""),
                      "sha256": digest(data, True), "text": digest(data, False), "bytes": len(data)})
    return {"file": path, "defects": [], "messages": [{"subject": "", "parts": parts}]}


def hashes(paths):
    """hashes PATH...: per path the SHA-256 and size of every file under it
    (a folder's files, a zip package's entries, or the file)."""
    found = {}
    for path in paths:
        entries = []
        if os.path.isdir(path):
            for root, _, names in os.walk(path):
                for name in names:
                    with open(os.path.join(root, name), "rb") as f:
                        entries.append(f.read())
        elif zipfile.is_zipfile(path):
            with zipfile.ZipFile(path) as z:
                entries = [z.read(name) for name in z.namelist()]
        else:
            with open(path, "rb") as f:
                entries.append(f.read())
        found[path] = [{"sha256": digest(data, True), "bytes": len(data)} for data in entries]
    return found


def read_message(f):
    return email.message_from_bytes(as_mail_readers_take(f.read()), policy=email.policy.compat32)


def read(paths):
    """The reports of the files: an mbox's messages, a JSON tree's parts,
    or the message of an .eml file."""
    reports = []
    for path in paths:
        if path.endswith(".json"):
            reports.append(json_tree(path))
            continue
        if path.endswith(".mbox"):
            for msg in mailbox.mbox(path, factory=read_message, create=False):
                reports.append(report(path, msg))
            continue
        with open(path, "rb") as f:
            reports.append(report(path, read_message(f)))
    return reports


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3:])
        return 0
    if sys.argv[1] == "every-road":
        every_road(sys.argv[2])
        return 0
    if sys.argv[1] == "hashes":
        json.dump(hashes(sys.argv[2:]), sys.stdout)
        print()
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
