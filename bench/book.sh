#!/usr/bin/env bash
# Whole-book benchmark: qvt against decoding the same pages alone, in one run.
# Usage: bench/book.sh [BOOK...]     (default: clean roads pages400)
#   clean     60 clean 1200 x 1800 grey JPEG pages
#   roads     60 pages that take every road in turn: clean, tilted, two-tier,
#             noisy, with a picture, illustration
#   pages400  400 clean 1200 x 1800 grey JPEG pages
# For each book: qvt's wall time, the decode-only wall time (bench/decode_only:
# the same pages read and decoded on the same ten threads, nothing else), the
# ratio qvt / decode-only, pages per second, and the peak resident memory of
# each. RUNS runs of each program alternate (default 5), so that both see the
# same load on a shared machine; times are medians, the ratio is the median of
# the runs' pairwise ratios.
# Environment: BUILD_DIR (default build/bench), RUNS, BASE_QVT (another qvt,
# e.g. a build of an earlier commit, timed in the same alternation: its time
# and the ratio qvt / BASE_QVT are reported too), JOBS (build parallelism).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BOOKS=("$@")
[ ${#BOOKS[@]} -eq 0 ] && BOOKS=(clean roads pages400)
RUNS=${RUNS:-5}
BUILD_DIR=${BUILD_DIR:-$ROOT/build/bench}
BASE_QVT=${BASE_QVT:-}
"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQVT_BUILD_TESTS=OFF \
      -DQVT_BUILD_TOOLS=ON -DQVT_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-4}" --target qvt pagegen_cli decode_only >/dev/null
[ -x /usr/bin/time ] || { echo "book.sh needs /usr/bin/time (Debian package time)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/qvt-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
PAGEGEN="$BUILD_DIR/tools/pagegen"

# render NAME: the book's pages as a directory WORK/NAME.
render() {
  local name=$1 dir=$WORK/$1
  case $name in
    clean) "$PAGEGEN" book --dir --pages 60 --no-truth "$dir" >/dev/null ;;
    pages400) "$PAGEGEN" book --dir --pages 400 --no-truth "$dir" >/dev/null ;;
    roads)
      # Six kinds of page, each rendered into its own folder, then gathered
      # under one book with names that keep them interleaved.
      local kinds=("" "--tilt 0.012" "--two-tiers" "--noise" "--picture" "--illustration")
      local k=0 i opts f
      mkdir -p "$dir"
      for opts in "${kinds[@]}"; do
        # shellcheck disable=SC2086
        "$PAGEGEN" book --dir --pages 10 --no-truth --seed $((100 * k + 1)) $opts "$WORK/k$k" >/dev/null
        i=0
        for f in "$WORK/k$k"/*.jpg; do
          mv "$f" "$dir/$(printf 'p%03d-%d.jpg' "$i" "$k")"
          i=$((i + 1))
        done
        k=$((k + 1))
      done ;;
    *) echo "unknown book $name (clean, roads, pages400)" >&2; exit 1 ;;
  esac
}

measure() { # LOG COMMAND...: appends "seconds maxrss_kb" of one run to LOG
  local log=$1 start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$WORK/time" "$@" >/dev/null
  end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(cat "$WORK/time")" >>"$log"
}

for name in "${BOOKS[@]}"; do
  render "$name"
  book=$WORK/$name
  count=$(find "$book" -name '*.jpg' | wc -l)
  cat "$book"/*.jpg >/dev/null # warm the page cache
  : >"$WORK/qvt.runs"; : >"$WORK/dec.runs"; : >"$WORK/base.runs"
  for ((r = 0; r < RUNS; ++r)); do
    measure "$WORK/qvt.runs" "$BUILD_DIR/qvt" "$book"
    measure "$WORK/dec.runs" "$BUILD_DIR/bench/decode_only" "$book"
    [ -n "$BASE_QVT" ] && measure "$WORK/base.runs" "$BASE_QVT" "$book"
  done
  paste "$WORK/qvt.runs" "$WORK/dec.runs" "$WORK/base.runs" | awk -v n="$count" -v book="$name" \
      -v base="$BASE_QVT" '
    function median(a, k,   i, j, t) {
      for (i = 2; i <= k; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) {
        t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
    }
    { k++; q[k] = $1; qm[k] = $2; d[k] = $3; dm[k] = $4; rd[k] = $1 / $3
      if (base != "") { b[k] = $5; rb[k] = $1 / $5 } }
    END {
      qs = median(q, k); ds = median(d, k)
      printf "%s: %d pages, 1200 x 1800 grey JPEG, %d alternating runs\n", book, n, k
      printf "  qvt:          %6.2f s  %6.1f pages/s  peak %5.0f MiB\n", qs, n / qs, median(qm, k) / 1024
      printf "  decode only:  %6.2f s  %6.1f pages/s  peak %5.0f MiB\n", ds, n / ds, median(dm, k) / 1024
      printf "  qvt / decode only: %.2f\n", median(rd, k)
      if (base != "")
        printf "  base qvt:     %6.2f s  qvt / base: %.2f\n", median(b, k), median(rb, k)
    }'
  rm -rf "$book" "$WORK"/k*
done
