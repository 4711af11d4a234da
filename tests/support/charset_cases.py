#!/usr/bin/env python3
"""Text in the character sets mail and pages come in, written by Python's
codecs and read back from what the tools made of it.

  charset_cases.py mail DIR
      writes DIR/STEM.eml for every mail case: a message whose only part is
      a text/plain or text/html body in the case's charset; prints the
      stems, one a line.
  charset_cases.py pages DIR
      writes DIR/STEM.html for every page case: a page in the case's
      charset that declares it in one of the three forms of HTML, or names
      it only through the import option; prints "STEM<TAB>OPTIONS" lines.
  charset_cases.py check STEM=FILE...
      each FILE (a rendering or a cleaned page) must hold the text of case
      STEM once character references are read; exit status 1 with a line
      on standard error for each that does not.
"""
import base64
import codecs
import html
import os
import re
import sys

# One table: the charset named (as senders and pages write it), the codec
# that writes the bytes, and the text.
CHARSETS = (
    ("ISO-8859-2", "iso8859_2", "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144"),
    ("latin2", "iso8859_2", "\u0160\u010desk\u00fd \u0159\u00e1dek"),
    ("ISO-8859-5", "iso8859_5", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \u0442\u0435\u043a\u0441\u0442"),
    ("ISO-8859-7", "iso8859_7", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03cc \u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf"),
    ("greek", "iso8859_7", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1"),
    ("ISO-8859-8", "iso8859_8", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"),
    ("ISO-8859-15", "iso8859_15", "\u0152uvre \u00e0 5 \u20ac, \u0161\u017e"),
    ("KOI8-R", "koi8_r", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439"),
    ("csKOI8R", "koi8_r", "\u041f\u0440\u0438\u0432\u0435\u0442"),
    ("KOI8-U", "koi8_u", "\u0423\u043a\u0440\u0430\u0457\u043d\u0441\u044c\u043a\u0430 \u0491\u0430\u043d\u043e\u043a"),
    ("TIS-620", "tis_620", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22"),
    ("windows-1256", "cp1256", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629"),
    ("x-cp1256", "cp1256", "\u0645\u0631\u062d\u0628\u0627"),
    ("windows-1251", "cp1251", "\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430"),
    ("Shift_JIS", "shift_jis", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8"),
    ("unicode", "utf-16", "\u0423\u043d\u0438\u043a\u043e\u0434 \u65e5\u672c"),
    ("unicode", "utf-16-be-marked", "\u0411\u043e\u043b\u044c\u0448\u043e\u0439 \u0435\u043d\u0434"),
    ("iso-10646", "utf-16-le", "\u0395\u03c5\u03c1\u03ce \u20ac"),
    # Sets the converter library knows by names of no row (Hong Kong's Big5,
    # with a character of its own beyond the BMP).
    ("Big5-HKSCS", "big5hkscs", "\u7e41\u9ad4\u4e2d\u6587\u6e2c\u8a66 \u9999\u6e2f \U000282e2 \u5605"),
    ("HKSCS-BIG5", "big5hkscs", "\u7e41\u9ad4\u4e2d\u6587"),
    # A name no set has: read as a part without a charset is, UTF-8.
    ("x-no-such-set", "utf-8", "caf\u00e9 na\u00efve"),
)

# The pages: the sets an HTML page is most often saved in, each declared in
# every form, and a few orders of precedence.
PAGE_SETS = ("Shift_JIS", "KOI8-R", "ISO-8859-7", "windows-1251")
DECLARATIONS = {
    "meta": '<meta charset="%s">',
    "equiv": '<meta http-equiv="Content-Type" content="text/html; charset=%s">',
    "name": '<meta name="Content-Type" content="text/html; charset=%s">',
    "option": "",
}


def case_of(charset, codec=None):
    for row in CHARSETS:
        if row[0] == charset and (codec is None or row[1] == codec):
            return row
    sys.exit("charset_cases.py: no case %s" % charset)


def encode(codec, text):
    if codec == "utf-16-be-marked":
        return codecs.BOM_UTF16_BE + text.encode("utf-16-be")
    return text.encode(codec)


def stem_of(charset, codec, kind):
    return re.sub(r"[^A-Za-z0-9]+", "_", "%s-%s-%s" % (charset, codec, kind))


def mail(folder):
    for charset, codec, text in CHARSETS:
        for kind in ("plain", "html"):
            body = "<html><body><p>%s</p></body></html>\r\n" % text if kind == "html" else text + "\r\n"
            raw = encode(codec, body)
            wide = codec.startswith("utf-16")
            head = ("From: sender@example.org\r\nTo: jdoe@example.org\r\nSubject: %s %s\r\n"
                    "MIME-Version: 1.0\r\nContent-Type: text/%s; charset=\"%s\"\r\n"
                    "Content-Transfer-Encoding: %s\r\n\r\n"
                    % (charset, kind, kind, charset, "base64" if wide else "8bit"))
            if wide:
                encoded = base64.encodebytes(raw).replace(b"\n", b"\r\n")
            else:
                encoded = raw
            stem = stem_of(charset, codec, kind)
            with open(os.path.join(folder, stem + ".eml"), "wb") as f:
                f.write(head.encode("ascii") + encoded)
            print(stem)


def page(charset, declaration, text):
    head = DECLARATIONS[declaration] % charset if declaration != "option" else ""
    return ("<html><head>%s<title>t</title></head>\n<body><p>%s</p></body></html>\n" % (head, text))


def pages(folder):
    for charset in PAGE_SETS:
        _, codec, text = case_of(charset)
        for declaration in DECLARATIONS:
            stem = stem_of(charset, codec, declaration)
            with open(os.path.join(folder, stem + ".html"), "wb") as f:
                f.write(page(charset, declaration, text).encode(codec))
            print("%s\t%s" % (stem, "charset=" + charset if declaration == "option" else ""))
    # The option wins over the page's declaration, a byte-order mark over both.
    _, codec, text = case_of("KOI8-R")
    stem = stem_of("KOI8-R", codec, "option-over-declaration")
    with open(os.path.join(folder, stem + ".html"), "wb") as f:
        f.write(page("windows-1251", "meta", text).encode(codec))
    print("%s\tcharset=KOI8-R" % stem)
    _, codec, text = case_of("ISO-8859-7")
    stem = stem_of("ISO-8859-7", codec, "mark-over-option")
    with open(os.path.join(folder, stem + ".html"), "wb") as f:
        f.write(codecs.BOM_UTF8 + page("ISO-8859-7", "meta", text).encode("utf-8"))
    print("%s\tcharset=KOI8-R" % stem)


def expected(stem):
    for charset, codec, text in CHARSETS:
        for kind in ("plain", "html") + tuple(DECLARATIONS) + ("option-over-declaration", "mark-over-option"):
            if stem_of(charset, codec, kind) == stem:
                return text
    sys.exit("charset_cases.py: no case %s" % stem)


def check(pairs):
    failed = False
    for pair in pairs:
        stem, path = pair.split("=", 1)
        want = expected(stem)
        with open(path, "rb") as f:
            got = html.unescape(f.read().decode("utf-8", "replace"))
        # Renderings spread blanks as they like.
        if " ".join(want.split()) not in " ".join(got.split()):
            sys.stderr.write("%s: %r not in %s: %r\n" % (stem, want, path, got[:600]))
            failed = True
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "mail":
        mail(argv[2])
        return 0
    if len(argv) >= 3 and argv[1] == "pages":
        pages(argv[2])
        return 0
    if len(argv) >= 2 and argv[1] == "check":
        return check(argv[2:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
