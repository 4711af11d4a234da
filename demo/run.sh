#!/bin/sh
# make demo: builds a demo data directory from demo/, imports the sample
# memos into a mail database and dumps them.
set -e
BUILD=${1:-build}
TOP=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
NDB="$BUILD/platform/tools/ndb"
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

echo
echo "demo data directory: $OUT/data"
echo "dump of the memos:   $OUT/jdoe-dump.txt"
echo "export as JSON:      $OUT/jdoe-export.json"
