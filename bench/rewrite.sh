#!/usr/bin/env bash
# Archive rewrite benchmark: writing d.qvd into a 30 MB book against copying
# the book once (cp), and once durably (cp, then sync of the copy).
# Usage: bench/rewrite.sh [RUNS]
# Two books of 100 generated pages (about 30 MB): one where d.qvd is the last
# entry (the usual case after a first conversion: the entries before it are
# kept by an in-kernel copy), one where D.QVD is the first entry (libzip then
# rewrites every entry behind it). Each line is farm-bench's report of
# alternating runs; quote the median ratio.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-11}
BUILD_DIR=${BUILD_DIR:-$ROOT/build/bench}
"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQVT_BUILD_TESTS=OFF \
      -DQVT_BUILD_TOOLS=ON -DQVT_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-4}" --target rewrite_archive pagegen_cli >/dev/null

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qvt-rewrite-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
REWRITE="$BUILD_DIR/bench/rewrite_archive"
"$BUILD_DIR/tools/pagegen" book --pages 100 --no-truth "$WORK/last.zip" >/dev/null
"$REWRITE" --front "$WORK/last.zip" "$WORK/front.zip"
"$REWRITE" "$WORK/last.zip" # from now on d.qvd is its last entry
for book in last front; do
  echo "== d.qvd $book: $(stat -c %s "$WORK/$book.zip") bytes"
  farm-bench -n "$RUNS" --vs "cp $WORK/$book.zip $WORK/copy.zip" -- "$REWRITE" "$WORK/$book.zip"
  farm-bench -n "$RUNS" --vs "sh -c 'cp $WORK/$book.zip $WORK/copy.zip && sync $WORK/copy.zip'" \
    -- "$REWRITE" "$WORK/$book.zip"
done
