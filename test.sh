#!/usr/bin/env bash
# Sets up (packages), builds and runs every test.
# Usage: ./test.sh [ctest arguments]   e.g. ./test.sh -L cellblock
# Environment: BUILD_DIR (default build/test), QVT_SANITIZE (e.g. address,undefined
# or thread), QVT_WERROR (ON/OFF, default ON), JOBS.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/test}
JOBS=${JOBS:-$(nproc)}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DQVT_BUILD_TESTS=ON \
      -DQVT_WERROR="${QVT_WERROR:-ON}" -DQVT_SANITIZE="${QVT_SANITIZE:-}" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
