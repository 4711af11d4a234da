#!/usr/bin/env python3
"""Writes the start tags, end tags and texts Python's html.parser finds in
each HTML file given, one per line, to FILE.tokens, normalised so that a
lexer reading in mixed mode gives the same lines:

- white space: runs become one space, and white space at the edges of a
  text is not compared (the lexer collapses it by mode and counts a line
  break after a start tag as part of the tag);
- a non-breaking space compares as a space (the lexer reads &nbsp; as a
  space, in values too);
- line breaks in quoted values are dropped, other white space runs there
  become one space;
- references: the HTML 4.01 entity names only, "&#x" with a lower-case x,
  ";" optional; anything else stays as written;
- script and style content: comment markers reduced to "<" and ">";
- an empty-element tag ("<br/>") is a start tag and an end tag;
- comments, doctypes, declarations and processing instructions are not
  compared.
Lines: "S name a=value b", "E name", "T text".
"""
import html.entities
import html.parser
import re
import sys

REFERENCE = re.compile(r'&(#x[0-9A-Fa-f]+|#[0-9]+|[A-Za-z][A-Za-z0-9]*);?')


def decode_reference(m):
    body = m.group(1)
    try:
        if body.startswith('#x'):
            code = int(body[2:], 16)
        elif body.startswith('#'):
            code = int(body[1:])
        elif body in html.entities.name2codepoint:
            code = 32 if body == 'nbsp' else html.entities.name2codepoint[body]
        else:
            return m.group(0)
    except ValueError:
        return m.group(0)
    if body.startswith('#x') and body[1] == 'X':
        return m.group(0)
    if code == 0 or code > 0x10FFFF:
        return m.group(0)
    if 0xD800 <= code <= 0xDFFF or code in (0xFFFE, 0xFFFF):
        code = 0xFFFD
    return chr(code)


def unescape(text):
    return REFERENCE.sub(decode_reference, text)


# Attribute values are decoded by the same rules as text.
html.parser.unescape = unescape


def collapse(text):
    return re.sub(r'[ \t\r\n\f]+', ' ', text.replace('\xa0', ' '))


class Tokens(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.lines = []
        self.text = ''
        self.raw = None

    def flush(self):
        text = collapse(self.text).strip(' ')
        if text:
            self.lines.append('T ' + text)
        self.text = ''

    def handle_starttag(self, tag, attrs):
        self.flush()
        parts = ['S', tag]
        for name, value in attrs:
            if value is None:
                parts.append(name)
            else:
                value = re.sub(r'[\r\n]', '', value)
                parts.append(name + '=' + collapse(value))
        self.lines.append(' '.join(parts))
        if tag in ('script', 'style'):
            self.raw = tag

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        self.raw = None
        self.handle_endtag(tag)

    def handle_endtag(self, tag):
        if self.raw is not None:
            self.text = self.text.replace('<!--', '<').replace('-->', '>')
            self.raw = None
        self.flush()
        self.lines.append('E ' + tag)

    def handle_data(self, data):
        if self.raw is None:
            data = unescape(data)
        self.text += data

    def handle_entityref(self, name):
        self.text += unescape('&' + name + ';')

    def handle_charref(self, name):
        self.text += unescape('&#' + name + ';')


def main():
    for path in sys.argv[1:]:
        with open(path, encoding='utf-8', errors='replace') as f:
            source = f.read()
        parser = Tokens()
        parser.feed(source)
        parser.close()
        parser.flush()
        with open(path + '.tokens', 'w', encoding='utf-8') as out:
            out.write(''.join(line + '\n' for line in parser.lines))


if __name__ == '__main__':
    main()
