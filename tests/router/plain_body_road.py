#!/usr/bin/env python3
"""Plain-text bodies on their road to rich text and back.

  plain_body_road.py make DIR KIND BYTES...
      writes DIR/KIND-BYTES.eml for each size: an Internet message whose
      only part is a text/plain body of about BYTES bytes of the kind:
      "lines" (short lines), "huge" (half of it one line, Latin, euro and
      CJK words among others, then short lines), "empty" (lines between
      runs of empty lines, one run longer than 65535 lines from 1 MB on;
      sent binary) or "nonascii" (lines of Latin, euro and CJK words).
  plain_body_road.py check SENT.eml RENDERED.html BACK.eml...
      for each message sent: the text of the rendering of its rich text
      (<br> a line end), and the text of the HTML part of the message
      written back from it, read by Python's email package without
      defects, must equal the text sent.
  The conversion maps each CR LF of a body to a blank and a line end (a
  binary body: to a line end alone), and the renderings spread blanks as
  they like: every run of blanks counts as one, and blanks at either side
  of a line end count as none. Exit status 0 when every text is equal; 1
  with each first difference on standard error.
"""
import email
import email.policy
import html
import random
import re
import sys

KINDS = ("lines", "huge", "empty", "nonascii")
WORDS = ("alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta")
FOREIGN = ("caf\u00e9", "na\u00efve", "\u20ac42", "stra\u00dfe", "\u65e5\u672c\u8a9e", "\u00e5ngstr\u00f6m")


def body_of(kind, size):
    rnd = random.Random(size)
    out = []
    total = 0
    n = 0
    if kind == "huge":
        # Half the body one line (Latin, euro and CJK words among the
        # others), the rest short lines.
        while total < size // 2:
            word = "%s%d " % (rnd.choice(WORDS + FOREIGN), n)
            out.append(word.encode())
            total += len(out[-1])
            n += 1
        out.append(b"\r\n")
    long_run = kind == "empty" and size >= 1000000
    while total < size:
        if kind == "nonascii":
            line = " ".join(rnd.choice(FOREIGN) for _ in range(rnd.randint(1, 9))) + " %d" % n
        else:
            line = "line %d " % n + " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(0, 10)))
        chunk = line.encode() + b"\r\n"
        if kind == "empty":
            blank = 70000 if long_run and n == 3 else rnd.choice((1, 2, 5, 33, 100))
            chunk += b"\r\n" * blank
        out.append(chunk)
        total += len(chunk)
        n += 1
    return b"".join(out)


def make(path, kind, size):
    if kind not in KINDS:
        sys.exit("plain_body_road.py: no kind %s" % kind)
    encoding = "binary" if kind == "empty" else "8bit"
    head = ("From: sender@example.org\r\nTo: jdoe@example.org\r\nSubject: plain %s %d\r\n"
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: %s\r\n\r\n" % (kind, size, encoding))
    with open(path, "wb") as f:
        f.write(head.encode() + body_of(kind, size))


def sent_text(path):
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.compat32)
    body = message.get_payload(decode=True).decode("utf-8")
    blank = "" if message["Content-Transfer-Encoding"] == "binary" else " "
    return body.replace("\r\n", blank + "\n")


def html_text(page):
    """The text of a page's body: <br> a line end, other tags nothing, and
    line ends of the page's source blanks."""
    body = re.search(r"<body[^>]*>(.*)</body>", page, re.S | re.I)
    source = body.group(1) if body else page
    source = re.sub(r"<br\b[^>]*>", "\x00", source, flags=re.I)
    source = re.sub(r"<[^>]*>", "", source)
    source = re.sub(r"[ \t\r\n]+", " ", source)
    return html.unescape(source).replace("\x00", "\n")


def comparable(text):
    text = text.replace("\u00a0", " ")
    text = re.sub(r" +", " ", text)
    return re.sub(r" *\n *", "\n", text).strip(" ")


def compare(sent, read, where):
    a = comparable(sent)
    b = comparable(read)
    if a == b:
        return 0
    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    sys.stderr.write("%s: %d characters sent, %d read; first difference at %d:\n  sent %r\n  read %r\n"
                     % (where, len(a), len(b), at, a[max(0, at - 40):at + 40], b[max(0, at - 40):at + 40]))
    return 1


def back_text(path):
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    defects = [d for part in message.walk() for d in part.defects]
    if defects:
        sys.stderr.write("%s: defects %r\n" % (path, defects))
    for part in message.walk():
        if part.get_content_type() == "text/html":
            return html_text(part.get_content()), bool(defects)
    sys.exit("%s: no text/html part" % path)


def check(sent, rendered, back):
    expected = sent_text(sent)
    with open(rendered, encoding="utf-8") as f:
        failed = compare(expected, html_text(f.read()), rendered)
    text, defective = back_text(back)
    return compare(expected, text, back) or failed or (1 if defective else 0)


def main(argv):
    if len(argv) >= 5 and argv[1] == "make":
        for size in argv[4:]:
            make("%s/%s-%s.eml" % (argv[2], argv[3], size), argv[3], int(size))
        return 0
    if len(argv) >= 5 and argv[1] == "check" and (len(argv) - 2) % 3 == 0:
        failed = 0
        for i in range(2, len(argv), 3):
            failed = check(argv[i], argv[i + 1], argv[i + 2]) or failed
        return failed
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
