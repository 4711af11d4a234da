#!/usr/bin/env python3
"""Reads an ePub book and prints what the tests look at, one line each:

  error: <finding>            structure the book must keep (none when sound)
  title: <dc:title>           identifier: <dc:identifier>
  manifest: <href> <id> <media-type>
  spine: <href>
  nav: <depth> <playOrder> <src> <label>
  entry: <name>

Checked: the zip reads clean; mimetype is first, stored, without an extra
field; every XML file parses; the manifest and the entries agree (all but
mimetype, container.xml and content.opf listed, each href an entry, ids
unique); every href and src of a page, the navigation map and the spine
resolves to an entry (and an id, when it names one); one play order per
target and one target per play order; the NCX uid is the identifier.
"""
import re
import sys
import zipfile
import posixpath
import xml.dom.minidom as md

OPF = 'http://www.idpf.org/2007/opf'


def main(path):
    errors = []
    z = zipfile.ZipFile(path)
    bad = z.testzip()
    if bad:
        errors.append('corrupt entry ' + bad)
    infos = z.infolist()
    first = infos[0]
    if first.filename != 'mimetype' or first.compress_type != zipfile.ZIP_STORED or first.extra:
        errors.append('mimetype not first, stored and without extra field')
    with open(path, 'rb') as f:
        head = f.read(58)
    if head[30:58] != b'mimetypeapplication/epub+zip':
        errors.append('bytes 30-57 are not the mimetype')
    names = [i.filename for i in infos]
    if len(set(names)) != len(names):
        errors.append('an entry name repeats')
    nameset = set(names)
    docs = {}
    for n in names:
        if n.endswith(('.xml', '.opf', '.ncx', '.html', '.xhtml')):
            try:
                docs[n] = md.parseString(z.read(n))
            except Exception as e:  # noqa: BLE001 - report every parse failure
                errors.append('not XML %s: %s' % (n, e))
    opf = docs.get('content.opf')
    ncx = docs.get('toc.ncx')
    if opf is None or ncx is None:
        print('error: no content.opf or toc.ncx')
        return
    ids = {}
    items = {}
    for i in opf.getElementsByTagName('item'):
        href, iid, mt = i.getAttribute('href'), i.getAttribute('id'), i.getAttribute('media-type')
        if iid in ids:
            errors.append('id twice ' + iid)
        ids[iid] = href
        if href in items:
            errors.append('href twice ' + href)
        items[href] = (iid, mt)
        if href not in nameset:
            errors.append('manifest names a missing entry ' + href)
    for n in nameset - {'mimetype', 'META-INF/container.xml', 'content.opf'}:
        if n not in items and not n.endswith('/'):
            errors.append('not in manifest ' + n)
    spine = []
    for r in opf.getElementsByTagName('itemref'):
        ref = r.getAttribute('idref')
        if ref not in ids:
            errors.append('spine names no item ' + ref)
        else:
            spine.append(ids[ref])
    if len(set(spine)) != len(spine):
        errors.append('a spine item repeats')
    ident = opf.getElementsByTagName('dc:identifier')[0].firstChild.data
    uid = [m.getAttribute('content') for m in ncx.getElementsByTagName('meta') if m.getAttribute('name') == 'dtb:uid']
    if uid != [ident]:
        errors.append('uid differs')
    for ref in opf.getElementsByTagName('reference'):
        if ref.getAttribute('href').split('#')[0] not in nameset:
            errors.append('guide names a missing entry')

    def element_ids(name):
        d = docs.get(name)
        return {e.getAttribute('id') for e in d.getElementsByTagName('*') if e.hasAttribute('id')} if d else set()

    def resolve(base, ref, where):
        if re.match(r'^[a-zA-Z][a-zA-Z0-9+.-]*:', ref):
            return
        target, _, frag = ref.partition('#')
        target = posixpath.normpath(posixpath.join(posixpath.dirname(base), target)) if target else base
        if target not in nameset:
            errors.append('unresolved %s in %s' % (ref, where))
        elif frag and frag not in element_ids(target):
            errors.append('no id %s in %s (from %s)' % (frag, target, where))

    for n, d in docs.items():
        if not n.endswith(('.html', '.xhtml')):
            continue
        if d.documentElement.getAttribute('xmlns') != 'http://www.w3.org/1999/xhtml':
            errors.append('not XHTML ' + n)
        for e in d.getElementsByTagName('*'):
            for attr in ('href', 'src'):
                if e.hasAttribute(attr):
                    resolve(n, e.getAttribute(attr), n)
        text = z.read(n).decode('utf-8')
        for url in re.findall(r'url\(([^)]*)\)', text):
            resolve(n, url.strip('\'"'), n)

    orders = {}
    targets = {}
    point_ids = set()

    def walk(node, depth):
        for p in node.childNodes:
            if p.nodeType != p.ELEMENT_NODE or p.tagName != 'navPoint':
                continue
            pid, order = p.getAttribute('id'), p.getAttribute('playOrder')
            if pid in point_ids:
                errors.append('navPoint id twice ' + pid)
            point_ids.add(pid)
            contents = [c for c in p.childNodes if c.nodeType == c.ELEMENT_NODE and c.tagName == 'content']
            label = p.getElementsByTagName('text')[0].firstChild
            label = label.data if label else ''
            src = contents[0].getAttribute('src') if contents else ''
            if not contents:
                errors.append('navPoint without content ' + pid)
            resolve('toc.ncx', src, 'toc.ncx')
            if orders.setdefault(src, order) != order or targets.setdefault(order, src) != src:
                errors.append('play order %s and target %s do not pair' % (order, src))
            print('nav: %d %s %s %s' % (depth, order, src, label))
            walk(p, depth + 1)

    walk(ncx.getElementsByTagName('navMap')[0], 0)
    title = opf.getElementsByTagName('dc:title')[0].firstChild
    print('title: ' + (title.data if title else ''))
    print('identifier: ' + ident)
    for href, (iid, mt) in items.items():
        print('manifest: %s %s %s' % (href, iid, mt))
    for href in spine:
        print('spine: ' + href)
    for n in names:
        print('entry: ' + n)
    for e in errors:
        print('error: ' + e)


if __name__ == '__main__':
    main(sys.argv[1])
