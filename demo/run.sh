#!/bin/sh
# make demo: builds a demo data directory from demo/, imports the sample
# memos into a mail database, dumps them, and renders the rich-text body of
# every memo to HTML and XHTML files.
set -e
BUILD=${1:-build}
TOP=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
NDB="$BUILD/platform/tools/ndb"
RTDUMP="$BUILD/tools/rtdump"
OUT="$TOP/demo/out"
rm -rf "$OUT"
mkdir -p "$OUT/data"
cat > "$OUT/data/notes.ini" <<INI
[Notes]
Directory=$OUT/data
ServerName=CN=Demo/O=Plenthorn
INI
export NOTESINI="$OUT/data/notes.ini"

"$NDB" import mail/jdoe.nsf "$TOP/demo/memos.json"
"$NDB" dump mail/jdoe.nsf > "$OUT/jdoe-dump.txt"
"$NDB" export mail/jdoe.nsf > "$OUT/jdoe-export.json"
cat "$OUT/jdoe-dump.txt"

# Each memo's Body as HTML 4.01 and XHTML 1.0.
mkdir -p "$OUT/html"
RENDERED=""
for id in $(sed -n 's/^note \(0x[0-9A-Fa-f]*\) .*/\1/p' "$OUT/jdoe-dump.txt"); do
  "$RTDUMP" --html mail/jdoe.nsf "$id" Body > "$OUT/html/memo-$id.html"
  "$RTDUMP" --xhtml mail/jdoe.nsf "$id" Body > "$OUT/html/memo-$id.xhtml"
  RENDERED="$RENDERED $OUT/html/memo-$id.html $OUT/html/memo-$id.xhtml"
done

echo
echo "demo data directory: $OUT/data"
echo "dump of the memos:   $OUT/jdoe-dump.txt"
echo "export as JSON:      $OUT/jdoe-export.json"
for f in $RENDERED; do
  echo "rendered body:       $f"
done
