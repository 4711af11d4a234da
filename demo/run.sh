#!/bin/sh
# make demo: builds a demo data directory from demo/ and shows what is in it.
set -e
BUILD=${1:-build}
TOP=$(cd "$(dirname "$0")/.." && pwd)
OUT="$TOP/demo/out"
rm -rf "$OUT"
mkdir -p "$OUT/data"
cat > "$OUT/data/notes.ini" <<INI
[Notes]
Directory=$OUT/data
ServerName=CN=Demo/O=Plenthorn
INI
echo "demo data directory: $OUT/data"
