#!/usr/bin/env python3
"""The demo's mail check: reads every .eml file and every message of every
.mbox file given with Python's email package (policy=default) and reports
each defect it finds in any part, enclosed messages included, each defect
of an address header (From, Sender, Reply-To, To, Cc, Bcc and their Resent-
forms) of any part, and each MIME-Version header that is not "1.0". Prints
one summary line, which counts the messages that have a MIME-Version
header; exits 1 when anything was found."""
import email
import email.policy
import mailbox
import sys

ADDRESS_HEADERS = ("From", "Sender", "Reply-To", "To", "Cc", "Bcc",
                   "Resent-From", "Resent-Sender", "Resent-To", "Resent-Cc", "Resent-Bcc")


def defects(message, path="1"):
    for defect in message.defects:
        yield f"{path} {message.get_content_type()}: {type(defect).__name__}"
    for name in ADDRESS_HEADERS:
        for value in message.get_all(name, []):
            for defect in getattr(value, "defects", ()):
                yield f"{path} {name}: {value!s}: {type(defect).__name__}: {defect}"
    if message.is_multipart():
        for index, part in enumerate(message.get_payload(), 1):
            yield from defects(part, f"{path}.{index}")


def messages(path):
    if path.endswith(".mbox"):
        box = mailbox.mbox(path, create=False)
        for number, key in enumerate(box.keys(), 1):
            yield f"{path} #{number}", box.get_bytes(key)
        return
    with open(path, "rb") as f:
        yield path, f.read()


def main():
    files = sys.argv[1:]
    read = 0
    versioned = 0
    faults = []
    for path in files:
        for name, data in messages(path):
            read += 1
            message = email.message_from_bytes(data, policy=email.policy.default)
            faults += [f"{name}: {d}" for d in defects(message)]
            version = message.get("MIME-Version")
            if version is None:
                continue
            versioned += 1
            if str(version).strip() != "1.0":
                faults.append(f"{name}: MIME-Version: {version}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults or read == 0:
        print(f"mail check: {len(faults)} faults in {read} messages of {len(files)} files", file=sys.stderr)
        return 1
    print(f"mail check: {read} messages of {len(files)} files parse without defects, address headers "
          f"included; MIME-Version 1.0 in {versioned} of them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
