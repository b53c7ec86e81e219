#!/usr/bin/env bash
# Sets up (packages), builds qvt in Release and converts the books given.
# Usage: ./run.sh [qvt options] [BOOK...]
# With no argument it renders a sample book of twelve pages with the page
# generator (build/release/sample/sample-book.zip) and converts that.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
"$ROOT/scripts/install-deps.sh"
BUILD_DIR=${BUILD_DIR:-$ROOT/build/release}
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQVT_BUILD_TESTS=OFF \
      -DQVT_BUILD_TOOLS=ON >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target qvt >/dev/null
  exec "$BUILD_DIR/qvt" "$@"
fi

cmake --build "$BUILD_DIR" -j "$(nproc)" --target qvt pagegen_cli >/dev/null
SAMPLE_DIR="$BUILD_DIR/sample"
SAMPLE="$SAMPLE_DIR/sample-book.zip"
mkdir -p "$SAMPLE_DIR"
rm -f "$SAMPLE"
"$BUILD_DIR/tools/pagegen" sample "$SAMPLE"
echo "sample book: $SAMPLE (twelve generated pages; their ground truth is in the p*.json entries)"
exec "$BUILD_DIR/qvt" -v "$SAMPLE"
