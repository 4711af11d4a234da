#!/usr/bin/env python3
"""Prints the element names SGML DTDs declare, one per line, lower case,
each after the number of the DTD on the command line (from 1).

Parameter entities are expanded (internal ones inline, external ones by
reading the file their system identifier names, relative to the DTD), and
marked sections follow their INCLUDE or IGNORE keyword.
Usage: dtd_elements.py FILE.dtd...
"""
import os
import re
import sys

REF = re.compile(r'%([A-Za-z][A-Za-z0-9.\-]*);?')
NEXT = re.compile(r'<!|]]>|%')


# DTDs named only by their public identifier, found beside the one that
# names them.
PUBLIC_FILES = {
    '-//W3C//DTD HTML 4.01 Transitional//EN': 'loose.dtd',
    '-//W3C//DTD HTML 4.0 Transitional//EN': 'loose.dtd',
}


class Dtd:
    def __init__(self):
        self.entities = {}  # name -> ('text', value) or ('file', path)
        self.elements = set()

    def expand(self, text, depth=0):
        if depth > 50:
            return text
        def repl(m):
            kind, value = self.entities.get(m.group(1), ('text', ''))
            return ' ' + value + ' ' if kind == 'text' else ''
        new = REF.sub(repl, text)
        return new if new == text else self.expand(new, depth + 1)

    def load(self, path):
        with open(path, encoding='latin-1') as f:
            self.run(f.read(), os.path.dirname(path))

    def skip_ignored(self, text, i):
        depth = 1
        while depth and i < len(text):
            a, b = text.find('<![', i), text.find(']]>', i)
            if b < 0:
                return len(text)
            if 0 <= a < b:
                depth, i = depth + 1, a + 3
            else:
                depth, i = depth - 1, b + 3
        return i

    def scan_declaration(self, text, i):
        """The declaration's text without its comments, and where its ">" is.
        Comments run between pairs of "--" outside quoted strings."""
        body, quote = [], None
        while i < len(text):
            c = text[i]
            if quote:
                body.append(c)
                if c == quote:
                    quote = None
                i += 1
                continue
            if text.startswith('--', i):
                k = text.find('--', i + 2)
                i = k + 2 if k >= 0 else len(text)
                body.append(' ')
                continue
            if c in '"\'':
                quote = c
            elif c == '>':
                return ''.join(body), i
            body.append(c)
            i += 1
        return ''.join(body), i

    def run(self, text, base):
        i = 0
        while i < len(text):
            if text.startswith('<![', i):
                j = text.find('[', i + 3)
                keyword = self.expand(text[i + 3:j]).strip().upper()
                if 'IGNORE' in keyword.split():
                    i = self.skip_ignored(text, j + 1)
                else:
                    i = j + 1
                continue
            if text.startswith(']]>', i):
                i += 3
                continue
            if text.startswith('<!', i):
                body, end = self.scan_declaration(text, i + 2)
                self.declare(body, base)
                i = end + 1
                continue
            m = REF.match(text, i)
            if m:
                kind, value = self.entities.get(m.group(1), ('text', ''))
                if kind == 'file':
                    if os.path.exists(value) and value.endswith('.dtd'):
                        self.load(value)
                else:
                    self.run(value, base)
                i = m.end()
                continue
            nxt = NEXT.search(text, i + 1)
            i = nxt.start() if nxt else len(text)

    def declare(self, body, base):
        words = body.split(None, 1)
        if not words:
            return
        keyword = words[0].upper()
        rest = words[1] if len(words) > 1 else ''
        if keyword == 'ENTITY':
            m = re.match(r'\s*%\s+([A-Za-z][A-Za-z0-9.\-]*)\s+(.*)', rest, re.S)
            if not m or m.group(1) in self.entities:
                return
            name, spec = m.group(1), m.group(2).strip()
            q = re.match(r'(?:CDATA\s+)?(["\'])(.*?)\1\s*$', spec, re.S)
            if q:
                self.entities[name] = ('text', q.group(2))
                return
            ids = re.findall(r'(["\'])(.*?)\1', spec, re.S)
            if ids:
                system = ids[-1][1] if spec.upper().startswith('SYSTEM') or len(ids) > 1 else ''
                system = system or PUBLIC_FILES.get(ids[0][1], '')
                self.entities[name] = ('file', os.path.join(base, system) if system else '')
            return
        if keyword == 'ELEMENT':
            rest = self.expand(rest).strip()
            if rest.startswith('('):
                names = rest[1:rest.index(')')]
            else:
                names = rest.split()[0]
            for n in re.split(r'[|,&\s]+', names):
                if n:
                    self.elements.add(n.lower())


def main():
    for number, path in enumerate(sys.argv[1:], 1):
        dtd = Dtd()
        dtd.load(path)
        for name in sorted(dtd.elements):
            print(number, name)


if __name__ == '__main__':
    main()
