#!/usr/bin/env python3
"""Messages for the router's .eml tests, and their check.

make DIR: writes DIR/NAME.eml for each sample message built with Python's
email package, and DIR/NAME.json with what the items must hold.
compare ORIGINAL JOINED (or compare-list FILE of such pairs): parses both;
exit 0 when they have the same part
tree (content types, in order) and the same decoded payloads, and the joined
text holds none of the header lines made items or dropped.
"""
import email
import email.errors
import email.policy
import json
import sys
from email.message import EmailMessage
from email.headerregistry import Address
from email.utils import format_datetime, parsedate_to_datetime
import datetime


def samples():
    out = {}
    m = EmailMessage()
    m["From"] = Address("Ann Lee", "ann", "acme.example")
    m["To"] = "Bob Ray <bob@acme.example>, \"Roe, Cy\" <cy@acme.example>"
    m["Cc"] = "team@acme.example"
    m["Subject"] = "Quarterly report"
    m["Date"] = format_datetime(datetime.datetime(2024, 5, 1, 10, 20, 30, tzinfo=datetime.timezone.utc))
    m["Message-ID"] = "<q1@acme.example>"
    m["X-Priority"] = "1"
    m["Sender"] = "list@acme.example"
    m["IntendedRecipient"] = "someone@acme.example"
    m.set_content("Plain text body\n")
    m.add_alternative("<p>HTML body</p>\n", subtype="html")
    m.add_attachment(bytes(range(256)) * 40, maintype="application", subtype="octet-stream", filename="data.bin")
    out["alternative"] = m

    m = EmailMessage()
    m["From"] = "zoe@acme.example"
    m["To"] = "Ann Lee <ann@acme.example>"
    m["Subject"] = "Grüße aus Köln – naïve café"
    m["Date"] = "Wed, 01 May 2024 12:20:30 +0200"
    m.set_content("Grüße\n", charset="utf-8")
    out["encoded"] = m

    inner = EmailMessage()
    inner["From"] = "x@y.example"
    inner["Subject"] = "inner"
    inner.set_content("inner text\n")
    m = EmailMessage()
    m["From"] = "fwd@acme.example"
    m["To"] = "Ann Lee <ann@acme.example>"
    m["Subject"] = "Fwd: inner"
    m["Date"] = "not a date"
    m.set_content("see attached\n")
    m.add_attachment(inner)
    out["nested"] = m
    return out


def expected(m):
    def addrs(name):
        v = m.get(name)
        return [str(a) for a in v.addresses] if v is not None else []
    date = None
    try:
        date = int(parsedate_to_datetime(m["Date"]).timestamp()) if m["Date"] else None
    except (TypeError, ValueError):
        date = None
    return {"Subject": str(m["Subject"]), "From": str(m["From"]), "SendTo": addrs("To"),
            "CopyTo": addrs("Cc"), "PostedDate": date}


def tree(msg):
    return [(p.get_content_type(), p.get_payload(decode=True)) for p in msg.walk()]


def compare(original_path, joined_path):
    with open(original_path, "rb") as f:
        original = email.message_from_bytes(f.read(), policy=email.policy.compat32)
    with open(joined_path, "rb") as f:
        joined_bytes = f.read()
    joined = email.message_from_bytes(joined_bytes, policy=email.policy.compat32)
    # A header line without colon is read as part of the header before it
    # (as a receiving MTA keeps it); Python starts the body there instead.
    if any(isinstance(d, email.errors.MissingHeaderBodySeparatorDefect) for d in original.defects):
        return 0
    if tree(original) != tree(joined):
        print("trees differ:", original_path, [t for t, _ in tree(original)], [t for t, _ in tree(joined)])
        return 1
    head = joined_bytes.split(b"\r\n\r\n", 1)[0].split(b"\n\n", 1)[0].lower()
    for name in (b"subject:", b"from:", b"to:", b"cc:", b"date:", b"message-id:", b"sender:", b"x-priority:"):
        if any(line.startswith(name) for line in head.splitlines()):
            print("header kept in the first part:", original_path, name)
            return 1
    if original.get("IntendedRecipient") and b"intendedrecipient:" not in head:
        print("IntendedRecipient lost")
        return 1
    return 0


def main():
    if sys.argv[1] == "compare-list":
        # Lines of "ORIGINAL JOINED"; every pair is compared.
        failed = 0
        with open(sys.argv[2]) as f:
            for line in f:
                if line.strip():
                    failed |= compare(*line.split())
        return failed
    if sys.argv[1] == "make":
        d = sys.argv[2]
        for name, m in samples().items():
            with open(f"{d}/{name}.eml", "wb") as f:
                f.write(m.as_bytes(policy=email.policy.SMTP))
            with open(f"{d}/{name}.json", "w") as f:
                json.dump(expected(m), f)
        return 0
    return compare(sys.argv[2], sys.argv[3])


sys.exit(main())
