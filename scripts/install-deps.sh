#!/bin/sh
# Installs the Debian packages the build needs, only those that are absent.
set -e
PKGS="cmake ninja-build g++ clang libclang-rt-14-dev pkg-config ccache zlib1g-dev libminizip-dev
libsqlite3-dev libicu-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
libxml2-utils libxml2-dev w3c-sgml-lib python3 libpython3.11-testsuite python3-html5lib python3-pil libgif-dev tzdata unzip openjdk-17-jre-headless nodejs epubcheck"
# "install-deps.sh bench" (make bench) adds what only the benchmarks link:
# GMime, the comparison peer of bench_mime.
if [ "${1:-}" = "bench" ]; then
  PKGS="$PKGS libgmime-3.0-dev"
fi
# The HTML checker (vnu), pinned, from the npm registry; its post-install
# step would fetch a Java runtime, so scripts are not run (the Debian JRE
# runs it). Tests find it at VNU_JAR.
VNU_VERSION=26.10.12
VNU_PREFIX=/usr/local/lib/nn-vnu
VNU_JAR=$VNU_PREFIX/node_modules/vnu-jar/build/dist/vnu.jar
# The tests that run the checker skip where it is missing; "install-deps.sh
# test" (make test, make sanitize) fails instead, so that a green run of
# the tests has run it.
install_vnu() {
  [ -f "$VNU_JAR" ] && return 0
  if [ "$(id -u)" != "0" ]; then
    echo "the HTML checker is absent; as root: npm install --ignore-scripts --prefix $VNU_PREFIX vnu-jar@$VNU_VERSION" >&2
    [ "${1:-}" = "test" ] && exit 1
    return 0
  fi
  mkdir -p "$VNU_PREFIX"
  npm install --no-save --ignore-scripts --prefix "$VNU_PREFIX" "vnu-jar@$VNU_VERSION"
  if [ ! -f "$VNU_JAR" ]; then
    echo "the HTML checker did not install at $VNU_JAR" >&2
    exit 1
  fi
}
# Every outside checker the tests run. A test whose checker is missing
# reports a skip; "install-deps.sh test" fails instead, naming each one
# absent, so that a green run of the tests has run them all.
check_validators() {
  absent=""
  python=python3
  [ -x /usr/bin/python3 ] && python=/usr/bin/python3
  xmllint --version >/dev/null 2>&1 || absent="$absent xmllint"
  java -version >/dev/null 2>&1 || absent="$absent java"
  [ -f "$VNU_JAR" ] || absent="$absent vnu($VNU_JAR)"
  [ -f /usr/share/java/epubcheck.jar ] || absent="$absent epubcheck(/usr/share/java/epubcheck.jar)"
  "$python" -c "import html5lib" >/dev/null 2>&1 || absent="$absent html5lib"
  "$python" -c "import PIL" >/dev/null 2>&1 || absent="$absent Pillow"
  [ -d /usr/lib/python3.11/test/test_email/data ] || absent="$absent python-email-test-messages(libpython3.11-testsuite)"
  [ -z "$absent" ] && return 0
  echo "checkers the tests run are absent:$absent" >&2
  [ "${1:-}" = "test" ] && exit 1
  return 0
}
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
# npm installs the checker. Debian's nodejs comes without it; a node
# package that carries npm itself conflicts with Debian's npm package, so
# npm is missing only where there is no npm command.
if ! command -v npm >/dev/null 2>&1; then
  missing="$missing npm"
fi
if [ -z "$missing" ]; then
  install_vnu "${1:-}"
  check_validators "${1:-}"
  exit 0
fi
if [ "$(id -u)" != "0" ]; then
  echo "missing packages:$missing"
  echo "install them with: sudo apt-get install$missing"
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg process (an unattended upgrade, a second build) may
# hold the package locks: wait up to APT_LOCK_WAIT seconds for them rather
# than fail at once. apt-get install waits by apt's own lock timeout; the
# package lists' lock, which apt-get update takes, is not covered by that
# option, so the update is tried again while another process holds it.
LOCK_WAIT=${APT_LOCK_WAIT:-900}
apt_update() {
  waited=0
  while ! out=$(apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" update -qq 2>&1); do
    case "$out" in
      *"Could not get lock"*|*"Unable to lock"*) ;;
      *) printf '%s\n' "$out" >&2; return 1 ;;
    esac
    if [ "$waited" -ge "$LOCK_WAIT" ]; then
      printf '%s\n' "$out" >&2
      return 1
    fi
    [ "$waited" -eq 0 ] && echo "another package manager holds the lock; waiting for it" >&2
    sleep 5
    waited=$((waited + 5))
  done
  [ -n "$out" ] && printf '%s\n' "$out"
  return 0
}
apt_update
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" install -y -qq --no-install-recommends $missing
install_vnu "${1:-}"
check_validators "${1:-}"
