#!/usr/bin/env python3
"""Test kit: builds messages with Python's email.message.EmailMessage and
splits each into the MIME parts a note stores (prolog, body and epilog parts:
boundary bytes, header bytes, body bytes), with Python's decoded content of
every body part as the oracle.

Input (a JSON file named by the first argument): a list of messages, each a
message as sent, {"raw_b64": "..."} (its bytes, CR LF line ends), or a list
of pieces. The first piece is the message's content; the others are
added as alternatives (html) or attachments:
  {"text": "...", "subtype": "plain", "charset": "utf-8", "cte": "base64"}
  {"data_b64": "...", "maintype": "application", "subtype": "pdf",
   "filename": "x.pdf", "disposition": "inline", "cte": "base64", "cid": "<a@b>"}
Output (standard output): a JSON list, one object per message:
  {"parts": [{"type": 1|2|3, "boundary": b64, "headers": b64, "body": b64,
              "content_type": "...", "text": "..." (text parts only),
              "data": b64 (leaf parts: the content, transfer-decoded),
              "filename": "..." (leaf parts that give one)}]}
"""
import base64
import json
import sys
from email import message_from_bytes, policy
from email.message import EmailMessage


def text_args(piece):
    args = {"subtype": piece.get("subtype", "plain")}
    for key in ("charset", "cte"):
        if key in piece:
            args[key] = piece[key]
    return args


def build(pieces):
    msg = EmailMessage(policy=policy.SMTP)
    msg["Subject"] = "kit message"
    first = pieces[0]
    msg.set_content(first["text"], **text_args(first))
    for piece in pieces[1:]:
        if "text" in piece:
            msg.add_alternative(piece["text"], **text_args(piece))
            continue
        data = base64.b64decode(piece["data_b64"])
        args = {"maintype": piece["maintype"], "subtype": piece["subtype"]}
        for key in ("filename", "disposition", "cte", "cid"):
            if key in piece:
                args[key] = piece[key]
        if "cid" in piece:
            msg.add_related(data, **args)
        else:
            msg.add_attachment(data, **args)
    return msg


def b64(data):
    return base64.b64encode(data).decode("ascii")


def split_entity(raw, entity, boundary_bytes, out):
    """Appends the parts of one entity (raw: its bytes from its header block)."""
    end = raw.find(b"\r\n\r\n")
    headers, body = (raw[: end + 4], raw[end + 4:]) if end >= 0 else (b"", raw)
    part = {"boundary": b64(boundary_bytes), "headers": b64(headers),
            "content_type": entity.get_content_type()}
    if entity.get_content_maintype() != "multipart":
        part.update(type=2, body=b64(body))
        if entity.get_content_maintype() == "text":
            part["text"] = entity.get_content()
        # An enclosed message or report is its body as written.
        data = body if entity.get_content_maintype() == "message" else entity.get_payload(decode=True)
        part["data"] = b64(data)
        if entity.get_filename() is not None:
            part["filename"] = entity.get_filename()
        out.append(part)
        return
    delimiter = b"--" + entity.get_boundary().encode("ascii")
    # Delimiter lines: at the body's start or after a CR LF.
    positions = []
    at = 0 if body.startswith(delimiter) else body.find(b"\r\n" + delimiter)
    while at >= 0:
        positions.append(at)
        at = body.find(b"\r\n" + delimiter, at + 2)
    part.update(type=1, body=b64(body[: positions[0]]))
    out.append(part)
    children = list(entity.iter_parts())
    for i, start in enumerate(positions):
        line_end = body.find(b"\r\n", start + (2 if start > 0 else 0))
        line_end = len(body) if line_end < 0 else line_end + 2
        line = body[start:line_end]
        if line.strip(b"\r\n").endswith(delimiter + b"--"):
            out.append({"type": 3, "boundary": b64(line), "headers": "", "body": b64(body[line_end:]),
                        "content_type": ""})
            return
        stop = positions[i + 1] if i + 1 < len(positions) else len(body)
        split_entity(body[line_end:stop], children[i], line, out)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        messages = json.load(f)
    result = []
    for pieces in messages:
        if isinstance(pieces, dict):
            raw = base64.b64decode(pieces["raw_b64"])
            msg = message_from_bytes(raw, policy=policy.SMTP)
        else:
            msg = build(pieces)
            raw = msg.as_bytes(policy=policy.SMTP)
        parts = []
        split_entity(raw, msg, b"", parts)
        result.append({"parts": parts})
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
