#!/usr/bin/env bash
# Whole-book benchmark: qvt against decoding the same pages alone, in one run.
# Usage: bench/book.sh [plain|roads] [PAGES]
#   plain  60 clean 1200 x 1800 grey JPEG pages (default)
#   roads  pages that take every road: tilted, two-tier, furigana, picture and
#          illustration pages mixed with clean ones
# Reports qvt's wall time, the decode-only wall time (same pages, batches of ten
# threads), their ratio, pages per second and qvt's peak resident memory (also
# per page pixel and batch: peak / (pixels of one page x batch size of 10)).
# Each figure is the median of three runs, the two programs alternating.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KIND=${1:-plain}
PAGES=${2:-60}
BUILD_DIR=${BUILD_DIR:-$ROOT/build/bench}
"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQVT_BUILD_TESTS=OFF \
      -DQVT_BUILD_TOOLS=ON -DQVT_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target qvt pagegen_cli decode_only >/dev/null

WORK=$(mktemp -d /tmp/qvt-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
BOOK="$WORK/book"
PAGEGEN="$BUILD_DIR/tools/pagegen"
if [ "$KIND" = plain ]; then
  "$PAGEGEN" book --dir --pages "$PAGES" --no-truth "$BOOK" >/dev/null
else
  # Six kinds of page in turn, each kind rendered into its own folder, then
  # gathered under one book with names that keep them interleaved.
  per=$(( (PAGES + 5) / 6 ))
  kinds=("" "--tilt 0.012" "--two-tiers" "--noise" "--picture" "--illustration")
  mkdir -p "$BOOK"
  k=0
  for opts in "${kinds[@]}"; do
    # shellcheck disable=SC2086
    "$PAGEGEN" book --dir --pages "$per" --no-truth --seed $((100 * k + 1)) $opts "$WORK/k$k" >/dev/null
    i=0
    for f in "$WORK/k$k"/*.jpg; do
      mv "$f" "$BOOK/$(printf 'p%03d-%d.jpg' "$i" "$k")"
      i=$((i + 1))
    done
    k=$((k + 1))
  done
fi
count=$(ls "$BOOK" | grep -c '\.jpg$')

measure() { # prints "seconds maxrss_kb" of one run
  /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null
  cat "$WORK/time"
}
median3() { # the run of median time among three
  sort -n | sed -n 2p
}
# Warm the page cache, then three runs of each, alternating, so that both see
# the same load on a shared machine; the median run of each is reported.
cat "$BOOK"/*.jpg >/dev/null
: >"$WORK/qvt.runs"
: >"$WORK/dec.runs"
for _ in 1 2 3; do
  measure "$BUILD_DIR/qvt" "$BOOK" >>"$WORK/qvt.runs"
  measure "$BUILD_DIR/bench/decode_only" "$BOOK" >>"$WORK/dec.runs"
done
read -r qvt_s qvt_kb < <(median3 <"$WORK/qvt.runs")
read -r dec_s dec_kb < <(median3 <"$WORK/dec.runs")
awk -v q="$qvt_s" -v d="$dec_s" -v kb="$qvt_kb" -v dkb="$dec_kb" -v n="$count" -v kind="$KIND" 'BEGIN {
  px = 1200 * 1800
  printf "book: %d pages (%s), 1200 x 1800 grey JPEG\n", n, kind
  printf "qvt:          %.2f s, %.1f pages/s, peak %.0f MiB\n", q, n / q, kb / 1024
  printf "decode only:  %.2f s, peak %.0f MiB\n", d, dkb / 1024
  printf "ratio qvt / decode: %.2f\n", q / d
  printf "peak memory per page pixel and batch slot: %.1f bytes\n", kb * 1024 / (px * 10)
}'
