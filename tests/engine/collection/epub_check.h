// A reader of one-document ePub books for the tests, run by Python: the zip
// holds together (mimetype first and stored), the manifest and the entries
// agree, every page is an XHTML document with a title, and every src, style
// sheet and link inside the book resolves (fragments to an id of the page
// they name); no script link.
#pragma once

namespace nntest {

// Prints one line per finding, then "ok" when the package holds together;
// its second line is the identifier, its third the title.
constexpr char kEpubPackageCheck[] = R"PY(
import re, sys, zipfile, xml.dom.minidom as md
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad: print('corrupt', bad)
infos = z.infolist()
if infos[0].filename != 'mimetype' or infos[0].compress_type != zipfile.ZIP_STORED: print('mimetype not first/stored')
if z.read('mimetype') != b'application/epub+zip': print('mimetype text')
names = set(z.namelist())
opf = md.parseString(z.read('content.opf'))
ncx = md.parseString(z.read('toc.ncx'))
items = {i.getAttribute('href'): i.getAttribute('media-type') for i in opf.getElementsByTagName('item')}
for n in names - {'mimetype', 'META-INF/container.xml', 'content.opf'}:
    if n not in items: print('not in manifest', n)
for h in items:
    if h not in names: print('manifest names a missing entry', h)
pages = {}
for n in names:
    if n.endswith('.html') or n.endswith('.xhtml'):
        pages[n] = md.parseString(z.read(n))
def ids(page):
    found = set()
    def walk(node):
        for c in node.childNodes:
            if c.nodeType == c.ELEMENT_NODE:
                if c.getAttribute('id'): found.add(c.getAttribute('id'))
                walk(c)
    walk(page)
    return found
for n, page in pages.items():
    if page.documentElement.getAttribute('xmlns') != 'http://www.w3.org/1999/xhtml': print('no XHTML page', n)
    if not page.getElementsByTagName('title'): print('no title', n)
    refs = [e.getAttribute('src') for e in page.getElementsByTagName('img') if e.hasAttribute('src')]
    refs += [e.getAttribute('href') for e in page.getElementsByTagName('link')]
    refs += [e.getAttribute('href') for e in page.getElementsByTagName('a') if e.hasAttribute('href')]
    for ref in refs:
        if ref.lower().startswith('javascript:'): print('script link', n, ref)
        if re.match(r'^[a-zA-Z][a-zA-Z0-9+.-]*:', ref): continue
        target, _, fragment = ref.partition('#')
        target = target or n
        if target not in names: print('unresolved', n, ref)
        elif fragment and (target not in pages or fragment not in ids(pages[target])): print('unresolved', n, ref)
ident = opf.getElementsByTagName('dc:identifier')[0].firstChild.data
uid = [m.getAttribute('content') for m in ncx.getElementsByTagName('meta') if m.getAttribute('name') == 'dtb:uid'][0]
if ident != uid: print('uid differs')
if opf.getElementsByTagName('meta'): print('cover meta')
print('ok')
print(ident)
print(opf.getElementsByTagName('dc:title')[0].firstChild.data)
)PY";

} // namespace nntest
