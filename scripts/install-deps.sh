#!/bin/sh
# Installs the Debian packages the build needs, only those that are absent.
set -e
PKGS="cmake ninja-build g++ clang pkg-config ccache zlib1g-dev libminizip-dev
libsqlite3-dev libicu-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
libxml2-utils w3c-sgml-lib python3 tzdata"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != "0" ]; then
  echo "missing packages:$missing"
  echo "install them with: sudo apt-get install$missing"
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
