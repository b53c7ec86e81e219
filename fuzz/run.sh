#!/usr/bin/env bash
# run.sh: runs every fuzz target for a bounded time from fresh seed corpora.
#
# The three targets run side by side, each for SECONDS, with per-input time
# and memory limits; the run fails when any target reports a crash, a leak, a
# sanitizer error, a timeout or running out of memory. The input that did it
# is printed (hex) with the target's report, so that it can become a test.
#
# Usage: fuzz/run.sh BUILD_DIR [SECONDS]
#   BUILD_DIR  a build configured with -DQVT_FUZZ=ON -DQVT_BUILD_TOOLS=ON (clang)
#   SECONDS    time per target (default 60)
# Environment: KEEP=1 keeps the work directory (corpora, artefacts, logs).
set -euo pipefail
BUILD=$(realpath "$1")
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${2:-60}
WORK=$(mktemp -d /tmp/qvt-fuzzrun-XXXXXX)
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT
export TMPDIR=$WORK # the targets' own scratch directories go there too

"$BUILD/fuzz/seedgen" "$WORK/seeds"

# target max_len dictionary
targets=("load 16384 fuzz/image.dict" "convert 16384 fuzz/image.dict" "zip 16384 fuzz/zip.dict")
pids=()
for spec in "${targets[@]}"; do
  read -r t len dict <<<"$spec"
  mkdir -p "$WORK/corpus-$t" "$WORK/crash-$t"
  "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -timeout=30 -rss_limit_mb=3072 \
      -max_len="$len" -dict="$dict" -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$WORK/crash-$t/" "$WORK/corpus-$t" "$WORK/seeds/$t" \
      >"$WORK/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  read -r t _ <<<"${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$WORK/$t.log" | grep -o '[0-9]*$')
    echo "fuzz_$t: clean, ${runs:-?} inputs in ${SECONDS_PER_TARGET} s"
  else
    status=1
    echo "fuzz_$t: FAILED; its report:"
    grep -v '^#[0-9]' "$WORK/$t.log" | tail -n 60
    for a in "$WORK/crash-$t"/*; do
      [ -e "$a" ] || continue
      echo "input $(basename "$a") ($(stat -c %s "$a") bytes):"
      od -A d -t x1 -v "$a" | head -n 64 || true
    done
  fi
done
exit $status
