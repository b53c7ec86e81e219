#!/usr/bin/env bash
# bigpages.sh: peak memory of qvt on very large pages, against the bound of
# 40 bytes per page pixel for each page the workers may analyse at once.
#
# Books (directory books of grey JPEGs rendered by pagegen, one straight and
# one slightly tilted page copied as often as needed, so that the rotation
# road is taken too):
#   big1    one 8000 x 12000 page
#   bigt1   one 8000 x 12000 page, tilted (analysed, turned, analysed again)
#   big10   ten 8000 x 12000 pages (up to ten at once, as the memory budget allows)
#   a4x10   ten 4960 x 7016 pages (A4 at 600 dpi)
# For each: wall time, peak resident memory (getrusage of the child, through
# /usr/bin/time), bytes per pixel of one page, and the bound for the pages
# analysed at once (min(pages, 10) x 40 bytes x page pixels).
#
# Usage: bench/bigpages.sh [BUILD_DIR] [WORK_DIR] [books...]
#   BUILD_DIR  a configured build with qvt and tools/pagegen (default build/bench;
#              configured Release with the tools when missing)
#   WORK_DIR   where the books are rendered (default /tmp/qvt-bigpages; kept
#              between runs, as rendering takes a while)
# The ten-page books of 8000 x 12000 need about 13 GB of memory; a book is
# skipped when MemAvailable is below 16 bytes per pixel of the pages at once.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build/bench}
WORK=${2:-/tmp/qvt-bigpages}
shift $(($# > 2 ? 2 : $#))
BOOKS=("$@")
[ ${#BOOKS[@]} -eq 0 ] && BOOKS=(big1 bigt1 big10 a4x10)

if [ ! -x "$BUILD_DIR/qvt" ] || [ ! -x "$BUILD_DIR/tools/pagegen" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQVT_BUILD_TESTS=OFF \
        -DQVT_BUILD_TOOLS=ON >/dev/null
  cmake --build "$BUILD_DIR" -j "${JOBS:-4}" --target qvt pagegen_cli >/dev/null
fi
QVT=$(realpath "$BUILD_DIR/qvt")
PAGEGEN=$(realpath "$BUILD_DIR/tools/pagegen")
[ -x /usr/bin/time ] || { echo "bigpages.sh needs /usr/bin/time (Debian package time)" >&2; exit 1; }
mkdir -p "$WORK"

# page NAME WIDTH HEIGHT [pagegen options]: renders a page once into WORK.
page() {
  local name=$1 w=$2 h=$3
  shift 3
  [ -s "$WORK/$name.jpg" ] || "$PAGEGEN" page --width "$w" --height "$h" --noise --no-truth \
                                  --quality 85 "$@" "$WORK/$name.jpg"
}

# book NAME COUNT STRAIGHT TILTED: COUNT pages alternating the two renderings.
book() {
  local dir=$WORK/$1 count=$2 i
  rm -rf "$dir"
  mkdir -p "$dir"
  for ((i = 1; i <= count; ++i)); do
    if ((i % 2)); then cp "$WORK/$3.jpg" "$(printf '%s/p%03d.jpg' "$dir" "$i")"
    else cp "$WORK/$4.jpg" "$(printf '%s/p%03d.jpg' "$dir" "$i")"; fi
  done
}

available_kb() { awk '/^MemAvailable:/ {print $2}' /proc/meminfo; }

# measure NAME COUNT WIDTH HEIGHT
measure() {
  local name=$1 count=$2 w=$3 h=$4
  local pixels=$((w * h))
  local parallel=$((count < 10 ? count : 10))
  local bound_kb=$((parallel * 40 * pixels / 1024))
  # Refuse to push a shared machine into swap or the OOM killer.
  local need_kb=$((parallel * 16 * pixels / 1024))
  if (($(available_kb) < need_kb)); then
    echo "$name: skipped, not enough free memory ($(($(available_kb) / 1024)) MB available)"
    return
  fi
  local log=$WORK/$name.time
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$log" "$QVT" "$WORK/$name" >/dev/null
  end=$(date +%s.%N)
  local peak_kb
  peak_kb=$(tail -n 1 "$log")
  awk -v n="$name" -v c="$count" -v w="$w" -v h="$h" -v p="$pixels" -v k="$peak_kb" \
      -v b="$bound_kb" -v par="$parallel" -v s="$start" -v e="$end" 'BEGIN {
    printf "%-6s %2d x %5d x %5d  %6.1f s  peak %7.0f MB  %5.1f bytes/pixel per page at once" \
           "  bound %7.0f MB  %s\n", n, c, w, h, e - s, k / 1024, k * 1024 / (p * par),
           b / 1024, (k <= b ? "within" : "OVER")
  }'
}

for b in "${BOOKS[@]}"; do
  case $b in
    big1)  page big 8000 12000 --seed 1; page bigtilt 8000 12000 --seed 2 --tilt 0.01
           book big1 1 big bigtilt; measure big1 1 8000 12000 ;;
    bigt1) page bigtilt 8000 12000 --seed 2 --tilt 0.01
           book bigt1 1 bigtilt bigtilt; measure bigt1 1 8000 12000 ;;
    big10) page big 8000 12000 --seed 1; page bigtilt 8000 12000 --seed 2 --tilt 0.01
           book big10 10 big bigtilt; measure big10 10 8000 12000 ;;
    a4x10) page a4 4960 7016 --seed 3; page a4tilt 4960 7016 --seed 4 --tilt 0.01
           book a4x10 10 a4 a4tilt; measure a4x10 10 4960 7016 ;;
    *) echo "unknown book $b (big1, bigt1, big10, a4x10)" >&2; exit 1 ;;
  esac
done
