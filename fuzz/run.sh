#!/bin/bash
# Runs every fuzz target of a fuzz build at once, each over its seeds and
# the regression inputs, then fuzzing; prints executions, exec/s, coverage
# and findings per target. Exit status 1 when any target found something.
#
#   fuzz/run.sh BUILD_DIR SECONDS     fuzzing for SECONDS, randomly seeded,
#                                     growing each target's corpus
#   fuzz/run.sh --smoke BUILD_DIR     what CI runs: the same work every time
#
# Seeds: fuzz/seeds/<target>/ (texts from the tests), the corpus's .cd files
# for the targets that take stored rich text. Inputs a target grows are kept
# in BUILD_DIR/fuzz-work/<target>/corpus for the next run; findings
# (crash-*, leak-*, timeout-*, oom-*) go to BUILD_DIR/fuzz-work/<target>/.
# Every input in fuzz/regressions/<target>/ is replayed by every run.
#
# The smoke run reads no grown corpus and no clock: each target replays its
# seeds and regression inputs, then runs a fixed number of mutated inputs
# (smoke_runs below) from a fixed seed (FUZZ_SEED, default 1), so two runs
# of one commit execute the same inputs and a red run names a change, not
# the dice or the machine's load.
set -u
here=$(cd "$(dirname "$0")" && pwd)
smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
fi
build=$(cd "$1" && pwd)
seconds=${2:-0}
seed=${FUZZ_SEED:-1}
corpora="$here/../../shared/corpora/cd"
[ -d "$corpora" ] || corpora="$here/../../../shared/corpora/cd"
targets="records render items options chunkdef formula htmlparse htmlfile xmlparse richtext mimeparts zip ftquery css designscan compose htmlimport insert chunkops"
targets="$targets fieldlist"
targets="$targets exportnames"
targets="$targets epubpage"
targets="$targets epubrepair"
targets="$targets matching"
targets="$targets edit"

# The corpus's .cd files into dir, each after the bytes that the prefix
# function writes for the file's number.
prefixed_corpus() {  # dir prefix-function
  local dir=$1 prefix=$2 i=0 f
  for f in "$corpora"/*.cd; do
    "$prefix" "$i" > "$dir/$(basename "$f")"
    cat "$f" >> "$dir/$(basename "$f")"
    i=$((i + 1))
  done
}
render_prefix() { printf "\\x$(printf %02x $(($1 % 4)))"; }
chunkops_prefix() { printf "\\$(printf %03o $(($1 % 12)))\\$(printf %03o $(($1 * 7 % 256)))\\005the\\000x"; }

# Mutated inputs a target runs in the smoke run, after its replay: a few
# seconds to some tens of seconds of one core each. The slow targets (see
# README.md) run fewer.
smoke_runs() {  # target
  case $1 in
    matching) echo 150 ;;
    edit) echo 400 ;;
    htmlimport|designscan|insert) echo 1000 ;;
    *) echo 4000 ;;
  esac
}

prepare_seeds() {  # target dir
  local t=$1 dir=$2
  mkdir -p "$dir"
  [ -d "$here/seeds/$t" ] && cp "$here/seeds/$t/"* "$dir/" 2>/dev/null
  # The other parser entries read the buffer entry's seeds (the same
  # option byte in front).
  case $t in htmlfile|xmlparse|htmlimport) cp "$here/seeds/htmlparse/"* "$dir/" 2>/dev/null ;; esac
  # The repair takes the pages of the ePub page target (a page alone).
  case $t in epubrepair) cp "$here/seeds/epubpage/"* "$dir/" 2>/dev/null ;; esac
  [ -d "$corpora" ] || return 0
  case $t in
    records|items|richtext|designscan|insert)
      cp "$corpora"/*.cd "$dir/" ;;
    render)
      # the first byte chooses the option profile
      prefixed_corpus "$dir" render_prefix ;;
    chunkops)
      # a definition byte, an operation byte, five bytes of texts ("the", NUL, "x")
      prefixed_corpus "$dir" chunkops_prefix ;;
  esac
}

# The smoke run's programs start without address randomisation where the
# system allows it: with it, the engine's tables of pointers take other
# paths on every run, and so do the coverage and the inputs kept.
fixed=()
if [ "$smoke" -eq 1 ]; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed=(setarch "$(uname -m)" -R)
  else
    echo "fuzz: address randomisation stays on (setarch -R is refused here); coverage may differ between runs"
  fi
fi

work="$build/fuzz-work"
pids=""
for t in $targets; do
  prog="$build/fuzz/fuzz_$t"
  [ -x "$prog" ] || { echo "fuzz: $prog is not built"; exit 2; }
  d="$work/$t"
  rm -rf "$d/seeds" "$d/log" "$d/smoke"
  mkdir -p "$d/corpus"
  prepare_seeds "$t" "$d/seeds"
  dict=()
  [ -f "$here/dict/$t.dict" ] && dict=(-dict="$here/dict/$t.dict")
  if [ "$smoke" -eq 1 ]; then
    # A fresh folder takes what the run adds; -runs counts the replayed
    # inputs (and the empty one libFuzzer tries first) too.
    mkdir -p "$d/smoke"
    dirs=("$d/smoke" "$d/seeds")
    [ -d "$here/regressions/$t" ] && dirs+=("$here/regressions/$t")
    inputs=$(find "${dirs[@]}" -type f | wc -l)
    # Its timeout is wide: the wall time of one input swings with the
    # machine's load, and a finding must not. -use_cmp=0: the operands of
    # the comparisons an input makes (times, addresses) would feed the
    # mutations, which then differ from run to run.
    limits=(-runs=$((inputs + 1 + $(smoke_runs "$t"))) -seed="$seed" -reload=0 -timeout=120 -use_cmp=0)
  else
    dirs=("$d/corpus" "$d/seeds")
    [ -d "$here/regressions/$t" ] && dirs+=("$here/regressions/$t")
    limits=(-max_total_time="$seconds" -timeout=25)
  fi
  # In a folder of its own: files an option string names land there.
  # -entropic=0: the entropic schedule keeps a frequency for every feature
  # an input reaches, and an input reaches tens of thousands in the engine;
  # that bookkeeping took more than half of each execution (2 to 5 times
  # fewer executions in a run of seconds, for no more coverage).
  (cd "$d" && exec "${fixed[@]}" "$prog" "${limits[@]}" -rss_limit_mb=2048 -print_final_stats=1 -entropic=0 \
    -artifact_prefix="$d/" "${dict[@]}" "${dirs[@]}") > "$d/log" 2>&1 &
  pids="$pids $!:$t"
done

failed=0
for p in $pids; do
  pid=${p%%:*}
  t=${p#*:}
  wait "$pid"
  rc=$?
  d="$work/$t"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$d/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$d/log")
  # The last coverage line libFuzzer printed: edges, features, corpus.
  cov=$(grep -E '^#[0-9]+[[:space:]].*cov: ' "$d/log" | tail -1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [0-9]+).*/\1/')
  findings=$(find "$d" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) -newer "$d/seeds" | wc -l)
  printf "fuzz_%-11s %10s executions %7s exec/s  %-30s findings %s  (exit %s)\n" "$t" "${runs:-?}" "${rate:-?}" \
    "${cov:-cov: ?}" "$findings" "$rc"
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    failed=1
    grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$d/log" | head -8
  fi
done
exit $failed
