#!/usr/bin/env bash
# Sets up (packages), builds qvt in Release and converts the books given.
# Usage: ./run.sh [qvt options] [BOOK...]
# With no argument it prints qvt's banner.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
"$ROOT/scripts/install-deps.sh"
BUILD_DIR=${BUILD_DIR:-$ROOT/build/release}
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQVT_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target qvt >/dev/null
exec "$BUILD_DIR/qvt" "$@"
