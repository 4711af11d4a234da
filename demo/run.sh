#!/bin/sh
# make demo: builds a demo data directory from demo/, imports the sample
# memos into a mail database, dumps them, and renders the rich-text body of
# every memo to HTML and XHTML files, makes design elements and copies an
# XPage with its dependencies into a second database, imports an HTML
# letter into rich text and renders it back; then makes the directory,
# submits the
# memos and an .eml to the mail router and routes them with journaling on:
# the hook journals each message at once, except those with attachments,
# which it leaves to the router's copies in mailjrn.nsf; the add-in
# nZKJrnProc64 completes those, and the router delivers every journal memo.
set -e
BUILD=${1:-build}
TOP=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
NDB="$BUILD/platform/tools/ndb"
RTDUMP="$BUILD/tools/rtdump"
NROUTER="$BUILD/platform/tools/nrouter"
# NN_DEMO_OUT: where the demo writes (the tests run it in their own folder).
OUT=${NN_DEMO_OUT:-"$TOP/demo/out"}
rm -rf "$OUT"
mkdir -p "$OUT/data"
cat > "$OUT/data/notes.ini" <<INI
[Notes]
Directory=$OUT/data
ServerName=CN=Demo/O=Plenthorn
KitType=2
RouterJournaling=1
RouterJournalDB=mailjrn.nsf
EXTMGR_ADDINS=$BUILD/product/hook/libnZKJournal64.so
ZELKJournaling=1
ZELKJournalingRecipient=journal@plenthorn.example
ZELKJournalingWithEnvelope=2
ZELKJournalingMode=1
ZELKJournalingDB=mailjrn.nsf
ZELKJournalDebug=1
INI
export NOTESINI="$OUT/data/notes.ini"

"$NDB" import mail/jdoe.nsf "$TOP/demo/memos.json"
# The directory before anything is rendered: renderings resolve names (the
# address headers of the MIME messages) through it. It keeps mail/jdoe.nsf.
"$NDB" directory names.nsf "$TOP/demo/directory.json" --create-mail-files
"$NDB" dump mail/jdoe.nsf > "$OUT/jdoe-dump.txt"
"$NDB" export mail/jdoe.nsf > "$OUT/jdoe-export.json"
cat "$OUT/jdoe-dump.txt"

# A collection: team memos with categories, a response and a categorised
# view, selected as the collection exports select documents and listed
# (position, indent, UNID, category 1, category 2, title) by rtexport.
RTEXPORT="$BUILD/tools/rtexport"
"$NDB" import mail/team.nsf "$TOP/demo/collection.json"
"$NDB" view mail/team.nsf 'By Category'
echo "== rtexport: the view, sorted by category and title"
"$RTEXPORT" mail/team.nsf --view 'By Category' --to list - --options "Category1=Category Sort=Yes"
echo "== rtexport: a full-text query (FT:budget)"
"$RTEXPORT" mail/team.nsf --view 'FT:budget' --to list -
echo "== rtexport: a formula (SELECT Form = \"Memo\"), by title descending"
"$RTEXPORT" mail/team.nsf --formula 'SELECT Form = "Memo"' --to list - --options "Sort=Yes TitleSort=desc"
echo "== rtexport: two documents by UNID"
"$RTEXPORT" mail/team.nsf --notes C0111EC7000000050000000000000005,C0111EC7000000010000000000000001 --to list -
echo "== rtexport: the JSON export"
"$RTEXPORT" mail/team.nsf --view 'By Category' --to json "$OUT/team.json" || true
echo

# Design elements with rtdesign: a form, a subform, a shared field and an
# image resource made in design.nsf; an XPage whose source names the image
# resource and a custom control imported with ndb; its dependencies listed,
# and the XPage copied with them into design-copy.nsf; both designs listed.
RTDESIGN="$BUILD/tools/rtdesign"
echo "== rtdesign: design elements of design.nsf"
"$NDB" create design.nsf --title "Design demo"
"$NDB" create design-copy.nsf --title "Design copy"
for kind_name in form:Invoice subform:Address sharedfield:Total; do
  printf '%s %s: note ' "${kind_name%%:*}" "${kind_name#*:}"
  "$RTDESIGN" create "${kind_name%%:*}" design.nsf "${kind_name#*:}"
done
printf 'image logo.gif: note '
"$RTDESIGN" create image design.nsf logo.gif --options "SourceFile=$TOP/demo/design/logo.gif"
"$NDB" import design.nsf "$TOP/demo/design/xpage.json"
echo "-- dependencies of the XPage Order"
"$RTDESIGN" deps xpage design.nsf Order 2>>"$OUT/rtdesign-log.txt"
echo "-- Order copied into design-copy.nsf"
"$RTDESIGN" copy xpage design.nsf Order design-copy.nsf 2>>"$OUT/rtdesign-log.txt"
for db in design.nsf design-copy.nsf; do
  echo "-- the design of $db (class, title, flags)"
  "$NDB" export "$db" | python3 -c '
import json, sys
for note in json.load(sys.stdin)["notes"]:
    items = {i["name"]: i.get("value") for i in note["items"]}
    print("  %5d  %-12s %s" % (note.get("class", 1), items.get("$TITLE"), items.get("$Flags")))'
done
echo

# Each memo's Body as HTML 4.01 and XHTML 1.0: attachments saved under
# html/files and linked there, link icons saved under html/icons. Files
# named .xhtml are rendered with UseXMLEntities=Yes, so they read as XML.
mkdir -p "$OUT/html"
RENDERED=""
OPTIONS="AddNewlines=NL AttachmentHandling=Disk AttachmentDirectory=$OUT/html/files AttachmentURLDirectory=files LocalDominoSymbols=Yes ImageDirectory=$OUT/html"
for id in $(sed -n 's/^note \(0x[0-9A-Fa-f]*\) .*/\1/p' "$OUT/jdoe-dump.txt"); do
  "$RTDUMP" --html --options "$OPTIONS" mail/jdoe.nsf "$id" Body > "$OUT/html/memo-$id.html"
  "$RTDUMP" --xhtml --options "$OPTIONS UseXMLEntities=Yes" mail/jdoe.nsf "$id" Body > "$OUT/html/memo-$id.xhtml"
  RENDERED="$RENDERED $OUT/html/memo-$id.html $OUT/html/memo-$id.xhtml"
done

# The memo with pictures: its GIF and its legacy bitmap (converted to a
# GIF) saved under html/images, and once with DataImages=Yes, the GIF
# inside the page as a data: address.
PICTURES=$(awk '/^note /{id=$2} /^  Subject .*The chart, twice/{print id}' "$OUT/jdoe-dump.txt")
if [ -n "$PICTURES" ]; then
  "$RTDUMP" --html --options "AddNewlines=NL ImageHandling=DISK ImageDirectory=$OUT/html/images ImageURLDirectory=images" \
    mail/jdoe.nsf "$PICTURES" Body > "$OUT/html/pictures.html"
  # A picture over the data: limit is still saved, into the same folder.
  "$RTDUMP" --html --options "AddNewlines=NL DataImages=Yes ImageDirectory=$OUT/html/images ImageURLDirectory=images" \
    mail/jdoe.nsf "$PICTURES" Body > "$OUT/html/pictures-inline.html"
  RENDERED="$RENDERED $OUT/html/pictures.html $OUT/html/pictures-inline.html"
fi

# A memo whose Body the record composers write (demo/compose_memo.cpp):
# a URL link, a document link, a popup, a note link, a file hotspot, a
# JavaScript button, a formula action, a field, a picture with a map and a
# bordered picture; its records, the load-and-save check, and its HTML and
# XHTML renderings.
echo "== composed records (compose_memo)"
echo "The quarterly report." > "$OUT/composed-report.txt"
COMPOSED=$("$BUILD/tools/compose_memo" composed.nsf "$OUT/composed-report.txt" "$OUT/html/composed-picture.gif")
"$RTDUMP" composed.nsf "$COMPOSED" Body
"$RTDUMP" --check composed.nsf "$COMPOSED" Body | tail -n 1
COMPOSED_OPTIONS="AddNewlines=NL AttachmentHandling=Disk AttachmentImageInLink=Yes AttachmentDirectory=$OUT/html/files AttachmentURLDirectory=files ImageHandling=DISK ImageDirectory=$OUT/html/images ImageURLDirectory=images"
"$RTDUMP" --html --options "$COMPOSED_OPTIONS" composed.nsf "$COMPOSED" Body > "$OUT/html/composed.html"
"$RTDUMP" --xhtml --options "$COMPOSED_OPTIONS UseXMLEntities=Yes" composed.nsf "$COMPOSED" Body > "$OUT/html/composed.xhtml"
RENDERED="$RENDERED $OUT/html/composed.html $OUT/html/composed.xhtml"
echo

# rtedit on the memo with tables: its first table's properties and row
# label, the first text run's font set, read back and rendered. A font
# spec reads a colour word only when it gives no size, so the colour is
# given by its palette number (COLOR2 is red).
TABLES=$(awk '/^note /{id=$2} /^  Subject .*Regional figures/{print id}' "$OUT/jdoe-dump.txt")
if [ -n "$TABLES" ]; then
  echo "== rtedit: the memo with tables"
  "$BUILD/tools/rtedit" mail/jdoe.nsf "$TABLES" Body 'chunk:Table 1' GetTableProperties \
    'chunk:Table 1; Row 1' GetPropertyText:RowLabel 'chunk:Text 1' 'SetPropertyText:Font:Bold COLOR2 14pt' \
    GetPropertyText:Font
  "$RTDUMP" --html --options "AddNewlines=NL" mail/jdoe.nsf "$TABLES" Body > "$OUT/html/edited-$TABLES.html"
  RENDERED="$RENDERED $OUT/html/edited-$TABLES.html"
  echo
fi

# A price list built by rtedit in a database of its own: a table with a
# title row, three rows filled from cell texts, sorted by price
# (numerically, the title row kept on top), a print button, the logo as a
# picture and attached as a file; its graphics checked, then rendered as
# XHTML with the picture and the file saved beside it.
echo "== rtedit: a price list"
mkdir -p "$OUT/edit"
cat > "$OUT/pricelist.json" <<JSON
{"title": "Price list", "notes": [{"form": "Memo", "items": [{"name": "Subject", "type": "text", "value": "Price list"}]}]}
JSON
"$NDB" import pricelist.nsf "$OUT/pricelist.json"
PRICES=$("$NDB" dump pricelist.nsf | sed -n 's/^note \(0x[0-9A-Fa-f]*\) .*/\1/p' | head -n 1)
"$BUILD/tools/rtedit" pricelist.nsf "$PRICES" Body 'AppendText:Our prices' \
  'AppendTable:1:2:0::Text=Item:Text=Price' 'chunk:Table 1' \
  'AppendRow:0:0:Text=Pears:Text=3.20' 'AppendRow:0:0:Text=Apples:Text=12.50' 'AppendRow:0:0:Text=Figs:Text=7' \
  'SortByRow:2:1:1:0' 'chunk:Everything' 'AppendHotspot:BUTTON FORMULA:@Command([FilePrint]):::Print' \
  "AppendGraphic:FILE:$TOP/demo/design/logo.gif" "AppendFileAttachment:$TOP/demo/design/logo.gif:prices-logo.gif" \
  'VerifyGraphics:2'
"$RTDUMP" --check pricelist.nsf "$PRICES" Body | tail -n 1
"$RTDUMP" --xhtml --options "AddNewlines=NL UseXMLEntities=Yes ImageHandling=DISK ImageDirectory=$OUT/edit ImageURLDirectory=. AttachmentHandling=Disk AttachmentDirectory=$OUT/edit/files AttachmentURLDirectory=files" \
  pricelist.nsf "$PRICES" Body > "$OUT/edit/pricelist.xhtml"
RENDERED="$RENDERED $OUT/edit/pricelist.xhtml"
echo

# Keyword and wiki matching: a memo written by rtedit, its keywords
# collected, its [[names]] turned into links (Release plan is a key
# document; [[Budget]] composes a page) and its keywords linked to the
# documents of demo/keywords.json; rendered.
echo "== rtedit: keyword and wiki matching"
"$NDB" import keywords.nsf "$TOP/demo/keywords.json"
"$NDB" import linked.nsf "$TOP/demo/linked_memo.json"
LINKED=$("$NDB" dump linked.nsf | sed -n 's/^note \(0x[0-9A-Fa-f]*\) .*/\1/p' | head -n 1)
"$BUILD/tools/rtedit" linked.nsf "$LINKED" Body \
  'AppendText:Plenthorn writes a journal memo for each mail box; see [[Release plan]], [[Budget]] and [[http\://example.org/plenthorn]].' \
  'KeywordMatching::keywords.nsf:Keywords:Key' 'WikiMatching::keywords.nsf:Keywords:Body::WikiDelimiters=[[]]' \
  'LinkMatching::keywords.nsf:Keywords:Key::MatchText=Starts'
"$RTDUMP" --check linked.nsf "$LINKED" Body | tail -n 1
"$RTDUMP" --html --options "AddNewlines=NL" linked.nsf "$LINKED" Body > "$OUT/html/linked-$LINKED.html"
RENDERED="$RENDERED $OUT/html/linked-$LINKED.html"
echo

# HTML into rich text: demo/import/letter.html imported with rtimport,
# checked by rtdump, rendered back, and the words and links it kept.
echo "== rtimport: demo/import/letter.html into rich text"
mkdir -p "$OUT/import"
"$BUILD/tools/rtimport" "$TOP/demo/import/letter.html" "$OUT/import/letter.cd"
"$RTDUMP" --check "$OUT/import/letter.cd" | tail -1
"$RTDUMP" --html "$OUT/import/letter.cd" > "$OUT/import/letter.html"
python3 "$TOP/demo/import_check.py" "$TOP/demo/import/letter.html" "$OUT/import/letter.html"
echo

# A newsletter laid out in tables (nested, row spans, cell colours, a pre)
# with a collapsible section, a layer, a data: picture and its image map:
# imported, checked, rendered back, and what each side holds.
echo "== rtimport: demo/import/newsletter.html into rich text"
"$BUILD/tools/rtimport" "$TOP/demo/import/newsletter.html" "$OUT/import/newsletter.cd"
"$RTDUMP" --check "$OUT/import/newsletter.cd" | tail -1
"$RTDUMP" --html "$OUT/import/newsletter.cd" > "$OUT/import/newsletter.html"
python3 "$TOP/demo/import_tables.py" "$TOP/demo/import/newsletter.html" "$OUT/import/newsletter.html"
python3 "$TOP/demo/newsletter_check.py" "$TOP/demo/import/newsletter.html" "$OUT/import/newsletter.html"
echo

# The item's HTML file and its one-document ePub book: the memo with a
# section, a rule, a layer and an anchor, as item/memo.html and
# item/memo.epub; the book's entries, and the ePub checker's verdict where
# it is installed.
echo "== rtdump: a memo as an HTML file and an ePub book"
mkdir -p "$OUT/item"
OFFER=$(awk '/^note /{id=$2} /^  Subject .*The offer/{print id}' "$OUT/jdoe-dump.txt")
"$RTDUMP" --html-file "$OUT/item/memo.html" mail/jdoe.nsf "$OFFER" Body
"$RTDUMP" --epub "$OUT/item/memo.epub" --options "dc:creator=Demo" mail/jdoe.nsf "$OFFER" Body
python3 - "$OUT/item/memo.epub" <<'PY'
import sys, zipfile
book = zipfile.ZipFile(sys.argv[1])
for info in book.infolist():
    print(f"  {info.filename} ({info.file_size} bytes)")
PY
EPUBCHECK=/usr/share/java/epubcheck.jar
if [ -f "$EPUBCHECK" ] && command -v java >/dev/null 2>&1; then
  java -XX:TieredStopAtLevel=1 -jar "$EPUBCHECK" "$OUT/item/memo.epub" 2>&1 |
    grep -E "^(FATAL|ERROR|WARNING)|No errors or warnings|Messages:" || true
else
  echo "epubcheck is not installed: the book is not checked"
fi
echo

# Each memo as a MIME message, and all of them in one mbox file; the
# subject and part tree of each as Python's email package reads them.
mkdir -p "$OUT/mime"
: > "$OUT/mime/memos.mbox"
for id in $(sed -n 's/^note \(0x[0-9A-Fa-f]*\) .*/\1/p' "$OUT/jdoe-dump.txt"); do
  "$RTDUMP" --mime mail/jdoe.nsf "$id" Body > "$OUT/mime/memo-$id.eml"
  "$RTDUMP" --mime --options "FileHandling=.mbox" mail/jdoe.nsf "$id" Body >> "$OUT/mime/memos.mbox"
done
print_trees() {
python3 - "$@" <<'PY'
import email, email.policy, sys
def tree(part, depth=0):
    yield "  " * depth + part.get_content_type()
    if part.is_multipart():
        for child in part.get_payload():
            yield from tree(child, depth + 1)
for path in sys.argv[1:]:
    message = email.message_from_bytes(open(path, "rb").read(), policy=email.policy.default)
    print(f"{path.rsplit('/', 1)[-1]}: {message['Subject']}")
    for line in tree(message):
        print("    " + line)
PY
}
print_trees "$OUT/mime"/memo-*.eml

# Each memo's Body exported as a .CD file ($Fonts and Body records, read
# back by rtdump) and, through the test export filter named in EDITEXP1, as
# plain text.
mkdir -p "$OUT/export"
FILTER="$BUILD/tests/libnntest_ETEXT.so"
[ -e "$FILTER" ] && echo "EDITEXP1=Demo Text,0,$FILTER,,.TXT," >> "$OUT/data/notes.ini"
for id in $(sed -n 's/^note \(0x[0-9A-Fa-f]*\) .*/\1/p' "$OUT/jdoe-dump.txt"); do
  "$RTDUMP" --export "$OUT/export/memo-$id.cd" mail/jdoe.nsf "$id" Body || true
  [ -e "$FILTER" ] && { "$RTDUMP" --export "$OUT/export/memo-$id.txt" mail/jdoe.nsf "$id" Body || true; }
done
ls "$OUT/export"

# The memos as a JSON and a CSV export, and the first memo's MIME tree as
# JSON; Python reads each back and prints its record count and first record.
echo "== rtexport: the memos as JSON and CSV, and one memo's MIME tree"
"$RTEXPORT" mail/jdoe.nsf --formula 'SELECT @All' --to json "$OUT/export/memos.json" \
  --fields "Subject,From,SendTo,PostedDate,Body" --options "Charset=UTF-8"
"$RTEXPORT" mail/jdoe.nsf --formula 'SELECT @All' --to csv "$OUT/export/memos.csv" \
  --fields "Subject,From,SendTo,PostedDate" --options "Charset=UTF-8 FieldTitles=Yes IncludeUNID=Yes"
first=$(sed -n 's/^note \(0x[0-9A-Fa-f]*\) .*/\1/p' "$OUT/jdoe-dump.txt" | head -1)
"$RTDUMP" --mime mail/jdoe.nsf "$first" Body --options "JSON=Yes" > "$OUT/export/memo-$first-mime.json"
python3 - "$OUT/export/memos.json" "$OUT/export/memos.csv" "$OUT/export/memo-$first-mime.json" <<'PY'
import csv, json, sys
docs = json.load(open(sys.argv[1], encoding="utf-8"))["larim-results"]["documents"]
first = dict(docs[0], Body=docs[0].get("Body", "")[:80] + "...")
print(f"memos.json: {len(docs)} records; first: {json.dumps(first, ensure_ascii=False)}")
rows = list(csv.reader(open(sys.argv[2], encoding="utf-8", newline="")))
print(f"memos.csv: {len(rows) - 1} records; first: {dict(zip(rows[0], rows[1]))}")
tree = json.load(open(sys.argv[3], encoding="utf-8"))
parts = [p.get("contentType") for p in tree["content"]]
print(f"{sys.argv[3].rsplit('/', 1)[-1]}: 1 record ({len(parts)} objects: {', '.join(parts)}); "
      f"from {tree['from']}, date {tree['date']}")
PY

# The memos as an ePub book: its files, the spine's titles in reading
# order, and the ePub checker's verdict when it is installed.
echo
echo "== rtexport: the memos as an ePub book"
mkdir -p "$OUT/collection"
"$RTEXPORT" mail/jdoe.nsf --formula 'SELECT @All' --to epub "$OUT/collection/memos.epub" \
  --options "Title=Subject RenderWithForm=No" || echo "rtexport: the book was not written whole (exit $?)"
python3 - "$OUT/collection/memos.epub" <<'PY'
import sys, zipfile, xml.dom.minidom as md
z = zipfile.ZipFile(sys.argv[1])
print("memos.epub holds: " + ", ".join(z.namelist()))
opf = md.parseString(z.read("content.opf"))
href = {i.getAttribute("id"): i.getAttribute("href") for i in opf.getElementsByTagName("item")}
for ref in opf.getElementsByTagName("itemref"):
    page = md.parseString(z.read(href[ref.getAttribute("idref")]))
    title = page.getElementsByTagName("title")[0].firstChild
    print("  spine: %-40s %s" % (href[ref.getAttribute("idref")], title.data if title else ""))
PY
if [ -f /usr/share/java/epubcheck.jar ] && command -v java > /dev/null; then
  java -jar /usr/share/java/epubcheck.jar "$OUT/collection/memos.epub" 2>&1 | grep -E "^(Messages|ERROR|FATAL)" | head -n 20 || true
else
  echo "epubcheck is not installed: no verdict"
fi

# The memos as HTML pages, rendered through a form as the page exports
# render: a default form "Memo" whose body is the field Body joins the
# mail file first. A file per document with the contents document, then
# one capsule of them all; the files written are listed.
echo
echo "== rtexport: the memos as HTML pages (a file per document, and one capsule)"
mkdir -p "$OUT/collection/html"
python3 "$TOP/demo/page_form.py" "$OUT/collection"
"$NDB" import mail/jdoe.nsf "$OUT/collection/page-form.json" > /dev/null
"$RTEXPORT" mail/jdoe.nsf --formula 'SELECT @All' --to html "$OUT/collection/html/memos.htm" \
  --options "Title=Subject Capsule=No ImageDirectory=$OUT/collection/html" ||
  echo "rtexport: the pages were not all written (exit $?)"
"$RTEXPORT" mail/jdoe.nsf --formula 'SELECT @All' --to html "$OUT/collection/html/capsule.htm" \
  --options "Title=Subject ImageDirectory=$OUT/collection/html" ||
  echo "rtexport: the capsule was not written whole (exit $?)"
python3 - "$OUT/collection/html" <<'PY'
import os, re, sys
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    if os.path.isdir(path):
        print("  %-44s (folder: %s)" % (name + "/", ", ".join(sorted(os.listdir(path)))))
        continue
    note = ""
    if name.endswith(".htm"):
        text = open(path, encoding="utf-8", errors="replace").read()
        links = len(re.findall(r'<a href="memos_[0-9A-F]{32}\.htm"', text))
        divs = len(re.findall(r"id='capsuleDoc\d+'", text))
        note = ("%d document links" % links) if links else ("%d documents" % divs) if divs else ""
    print("  %-44s %7d bytes  %s" % (name, os.path.getsize(path), note))
PY

# The memos as a web archive (one capsule) and as mail archives (a file per
# memo beside the contents document): each message's parts and how Python's
# email package reads it.
echo
echo "== rtexport: the memos as a web archive (one capsule) and mail archives (a file per memo)"
mkdir -p "$OUT/collection/eml"
"$RTEXPORT" mail/jdoe.nsf --formula 'SELECT @All' --to mht "$OUT/collection/memos.mht" \
  --options "Title=Subject" || echo "rtexport: the web archive was not written whole (exit $?)"
"$RTEXPORT" mail/jdoe.nsf --formula 'SELECT @All' --to eml "$OUT/collection/eml/memos.eml" \
  --options "Title=Subject Capsule=No" || echo "rtexport: the mail archives were not all written (exit $?)"
python3 - "$OUT/collection/memos.mht" "$OUT/collection/eml" <<'PY'
import email, email.policy, os, sys
def show(path):
    m = email.message_from_binary_file(open(path, "rb"), policy=email.policy.default)
    parts = [p.get_content_type() + (" " + p["Content-ID"] if p["Content-ID"] else "")
             for p in m.walk() if not p.is_multipart()]
    defects = sum(len(p.defects) for p in m.walk())
    print("  %-44s %7d bytes  %s; %d defects" % (os.path.basename(path), os.path.getsize(path),
                                                  ", ".join(parts), defects))
show(sys.argv[1])
for name in sorted(os.listdir(sys.argv[2])):
    show(os.path.join(sys.argv[2], name))
PY

# The journaling road: the directory, the memos and an Internet message
# submitted to the router, one routing run with journaling on.
echo
echo "== the directory (names.nsf) and the mail router"
# The journaling database named by ZELKJournalingDB exists before the hook
# first loads its settings (the router would make it only with its first
# journal copy), so a healthy run logs no failure to open it.
"$NDB" create mailjrn.nsf --title "Mail Journaling"
"$NDB" lookup "Jane Doe" bob@example.com Finance --items Form,MailFile,Members
"$NDB" lookup "CN=Ann Archer/O=Plenthorn" ccruz finance@plenthorn.example nobody --items Form,FullName,InternetAddress
"$NDB" lookup "CN=Demo/O=Plenthorn" --view '($ServersLookup)' --items SMTPFullHostDomain
"$NDB" view names.nsf '$Users'
# A journal report (envelope level 2) around the first memo, its recipients
# resolved through the directory: the journal header, then the memo as an
# enclosed message.
FIRST=$(sed -n 's/^note \(0x[0-9A-Fa-f]*\) .*/\1/p' "$OUT/jdoe-dump.txt" | head -n 1)
"$RTDUMP" --report 2 mail/jdoe.nsf "$FIRST" Body > "$OUT/mime/report.eml"
print_trees "$OUT/mime/report.eml"
# The journal memo of the first memo: the message and its journal header
# attached to a memo whose Body is itemized as a journal envelope, its MIME
# parts written back (the Body's parts only: no message header, so no
# Subject; a MIME entity, not a message, so no .eml).
"$RTDUMP" --journal mail/jdoe.nsf "$FIRST" Body > "$OUT/mime/journal-body.mime"
print_trees "$OUT/mime/journal-body.mime"
sed -n '/^Content-type: text\/plain/,/^--=_mixenv/p' "$OUT/mime/report.eml"
"$NROUTER" submit "$TOP/demo/memos.json"
INVOICE=$("$NROUTER" submit "$TOP/demo/invoice.eml")
echo "$INVOICE"
# The routed invoice's MIME body converted into rich text (the note is not
# updated), checked by rtdump and rendered back.
INVOICE_BOX=${INVOICE%% *}
INVOICE_ID=$(printf '%s\n' "$INVOICE" | awk '{print $2}')
"$BUILD/tools/rtimport" --mime "$INVOICE_BOX" "$INVOICE_ID" Body "$OUT/import/invoice.cd"
"$RTDUMP" --check "$OUT/import/invoice.cd" | tail -1
"$RTDUMP" --html "$OUT/import/invoice.cd" > "$OUT/import/invoice.html"
echo "invoice text: $(sed -e 's/<[^>]*>//g' -e 's/&nbsp;/ /g' "$OUT/import/invoice.html" | tr -s ' \n' ' ')"
"$NROUTER" status
# The routed messages, each of which must end with exactly one journal memo.
"$NDB" export mail.box > "$OUT/routed.json"
"$NROUTER" run --once
"$NROUTER" status
for f in mail/jdoe.nsf mail/aarcher.nsf mail/ccruz.nsf mail/bob.nsf mail/journal.nsf mailjrn.nsf; do
  echo "-- $f"
  "$NDB" dump "$f" | grep -E '^note |  Subject |  DeliveredDate |  \$JournalResponsibility ' || true
done

# The routed invoice, delivered to Jane's mail file as it arrived (MIME),
# exported through the page form as an HTML page, a web archive and a mail
# archive; its text is read back from each, and the demo fails without it.
echo
echo "== rtexport: the routed invoice as an HTML page, a web archive and a mail archive"
INVOICE_UNID=$(printf '%s\n' "$INVOICE" | awk '{print $3}')
mkdir -p "$OUT/collection/invoice"
for kind in html mht eml; do
  "$RTEXPORT" mail/jdoe.nsf --notes "$INVOICE_UNID" --to "$kind" "$OUT/collection/invoice/invoice.$kind" \
    --options "Title=Subject Capsule=No IncludeTOC=No" || echo "rtexport: the invoice's $kind was not written (exit $?)"
done
python3 - "$TOP/demo/invoice.eml" "$OUT/collection/invoice" <<'PY'
import email, email.policy, glob, html, os, re, sys
def text(markup):
    return " ".join(html.unescape(re.sub(r"<[^>]*>", " ", markup)).split())
sent = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.default)
wanted = text(sent.get_body(("html",)).get_content())
missing = []
for kind in ("html", "mht", "eml"):
    files = glob.glob(os.path.join(sys.argv[2], "invoice_*." + kind))
    if not files:
        missing.append(kind + " (no file)")
        continue
    data = open(files[0], "rb").read()
    if kind == "html":
        got = text(data.decode("utf-8", "replace"))
    else:
        message = email.message_from_bytes(data, policy=email.policy.default)
        got = " ".join(text(p.get_content()) for p in message.walk() if p.get_content_type() == "text/html")
    print("  %-44s %s" % (os.path.basename(files[0]), "holds \"%s\"" % wanted if wanted in got else "lacks it"))
    if wanted not in got:
        missing.append(kind)
if missing:
    sys.exit("demo: the routed invoice's text is missing from its export: " + ", ".join(missing))
PY

# The deferred journals: the router's copies of the messages with
# attachments wait in mailjrn.nsf. The add-in, without arguments, runs a
# journal pass every second until mailjrn.nsf is empty (60 s at most), then
# a console quit ends it; the router delivers the memos it wrote.
echo
echo "== deferred journals: nZKJrnProc64 completes the router's copies in mailjrn.nsf"
copies() {
  # A dump may meet a copy the add-in deletes meanwhile: then ask again.
  if dump=$("$NDB" dump mailjrn.nsf 2>/dev/null); then
    printf '%s\n' "$dump" | grep -c '^note .*class 0x0001' || true
  else
    echo busy
  fi
}
echo "mailjrn.nsf: $(copies) copies before the add-in"
"$BUILD/product/addin/nZKJrnProc64" > "$OUT/addin-journal.txt" 2>&1 &
ADDIN=$!
waited=0
while [ "$(copies)" != 0 ]; do
  if [ "$waited" -ge 120 ]; then
    "$NDB" tell nZKJrnProc64 quit || kill "$ADDIN"
    wait "$ADDIN" || true
    cat "$OUT/addin-journal.txt"
    echo "demo: mailjrn.nsf still holds copies after 60 s" >&2
    exit 1
  fi
  sleep 0.5
  waited=$((waited + 1))
done
"$NDB" tell nZKJrnProc64 quit
wait "$ADDIN"
grep -aE 'Journaled email|Deleted journal report|ZKJrnProc: Shutdown|failed|Unable' "$OUT/addin-journal.txt" || true
"$NROUTER" run --once
"$NROUTER" status

# The journal mail file (mail/journal.nsf) exported by the add-in, one .eml
# per memo in journal/, read back by Python's email module. A memo is made
# in the mail box and gets its PostedDate from the router, so the export
# takes it as sent mail (drafts are left out).
echo
echo "== journal memos (mail/journal.nsf) exported by the add-in to $OUT/journal"
"$BUILD/product/addin/nZKJrnProc64" -scope:all -fmt:eml -dir:"$OUT/journal" -export mail/journal.nsf \
  > "$OUT/addin-export.txt" 2>&1
"$NDB" export mail/journal.nsf > "$OUT/journal/memos.json"
"$NDB" export mailjrn.nsf > "$OUT/journal/mailjrn.json"
python3 - "$OUT/routed.json" "$OUT/journal" <<'PY'
import collections, email, email.policy, glob, json, os, sys
def subjects(path):
    out = []
    for note in json.load(open(path))["notes"]:
        if note.get("class", 1) != 1:
            continue
        items = {i["name"]: i.get("value") for i in note["items"]}
        out.append(items.get("Subject"))
    return out
routed = collections.Counter(subjects(sys.argv[1]))
folder = sys.argv[2]
memos = collections.Counter(subjects(os.path.join(folder, "memos.json")))
copies = len(subjects(os.path.join(folder, "mailjrn.json")))
print(f"journal: {sum(memos.values())} memos for {sum(routed.values())} messages; mailjrn.nsf: {copies} copies")
for path in sorted(glob.glob(os.path.join(folder, "*.eml"))):
    memo = email.message_from_bytes(open(path, "rb").read(), policy=email.policy.default)
    print(f"{os.path.basename(path)}: Subject: {memo['Subject']} / Sender: {memo['Sender'] or memo['From']}"
          f" / To: {memo['To']}")
wrong = {s: memos[s] for s in routed | memos if memos[s] != 1 or routed[s] != 1}
if wrong or copies:
    print("demo: not exactly one journal memo per routed message: " + repr(wrong), file=sys.stderr)
    sys.exit(1)
PY

# The journal mail file once more, as one mbox stream.
mkdir -p "$OUT/journal-mbox"
"$BUILD/product/addin/nZKJrnProc64" -scope:all -fmt:mbox -dir:"$OUT/journal-mbox" -export mail/journal.nsf \
  >> "$OUT/addin-export.txt" 2>&1

# The add-in as a batch job: every memo of the mail file exported as one
# .eml file, a subject line per memo and the statistics line.
echo
echo "== the add-in nZKJrnProc64: mail/jdoe.nsf exported to .eml files"
"$BUILD/product/addin/nZKJrnProc64" -scope:all -r1 -fmt:eml -dir:"$OUT/eml" -export mail/jdoe.nsf
for f in "$OUT"/eml/*.eml; do
  [ -e "$f" ] && echo "exported by the add-in: $f"
done

# Every message the demo wrote (rtdump's MIME and report output, the
# add-in's .eml and mbox exports, rtexport's mail archives) read by
# Python's email package: no defect in any part or address header, and
# MIME-Version 1.0 wherever a message has one.
echo
python3 "$TOP/demo/mail_check.py" "$OUT"/mime/*.eml "$OUT/mime/memos.mbox" "$OUT"/journal/*.eml \
  "$OUT/journal-mbox/journal.mbox" "$OUT"/eml/*.eml "$OUT"/collection/eml/*.eml "$OUT"/collection/invoice/*.eml

echo
echo "demo data directory: $OUT/data"
echo "design databases:    $OUT/data/design.nsf, $OUT/data/design-copy.nsf"
echo "dump of the memos:   $OUT/jdoe-dump.txt"
echo "export as JSON:      $OUT/jdoe-export.json"
echo "router log:          $OUT/data/log.txt"
echo "MIME messages:       $OUT/mime (memo-<id>.eml, memos.mbox, report.eml; journal-body.mime)"
echo "exported bodies:     $OUT/export (memo-<id>.cd, memo-<id>.txt; memos.json, memos.csv, memo-<id>-mime.json)"
echo "imported HTML:       $OUT/import (letter.cd, letter.html, newsletter.cd, newsletter.html)"
echo "item output:         $OUT/item (memo.html, memo.epub)"
echo "collection book:     $OUT/collection/memos.epub"
echo "collection pages:    $OUT/collection/html (memos.htm, memos_<UNID>.htm, capsule.htm)"
echo "collection archives: $OUT/collection/memos.mht, $OUT/collection/eml (memos.eml, memos_<UNID>.eml)"
echo "routed invoice:      $OUT/collection/invoice (invoice_<UNID>.html, .mht, .eml)"
echo "journal memos:       $OUT/journal (<UNID>.eml, memos.json), $OUT/journal-mbox/journal.mbox"
echo "add-in output:       $OUT/addin-journal.txt, $OUT/addin-export.txt"
for f in $RENDERED; do
  echo "rendered body:       $f"
done
# Every XHTML file written reads as XML: xmllint names each that does not,
# and the demo fails then. Without xmllint they are not checked, and the
# demo says so.
if command -v xmllint > /dev/null 2>&1; then
  find "$OUT" -name '*.xhtml' | sort | {
    checked=0
    bad=0
    while read -r f; do
      checked=$((checked + 1))
      xmllint --noout "$f" || { echo "demo: not well-formed XML: $f" >&2; bad=$((bad + 1)); }
    done
    if [ "$bad" -ne 0 ]; then
      echo "demo: $bad of $checked XHTML files are not well-formed XML" >&2
      exit 1
    fi
    echo "xmllint: $checked XHTML files are well-formed XML"
  }
else
  echo "xmllint is not installed: the XHTML files are not checked"
fi
for f in "$OUT"/html/memo-*.xhtml; do
  if grep -q "id='sctn1h'" "$f"; then echo "section, rule, layer: $f (its link goes to #top)"; fi
done
for f in "$OUT"/html/files/* "$OUT"/html/icons/* "$OUT"/html/images/*; do
  [ -e "$f" ] && echo "saved with a body:   $f"
done
