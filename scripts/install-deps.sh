#!/usr/bin/env bash
# Installs the Debian packages qvt needs to build, test and make its sample book.
# Does nothing when they are all present. Usage: scripts/install-deps.sh [extra packages]
set -euo pipefail

packages=(g++ cmake make pkg-config zlib1g-dev libminizip-dev libzip-dev libturbojpeg0-dev
          libjpeg62-turbo-dev libpng-dev libgtest-dev libbenchmark-dev libfreetype-dev
          fonts-ipafont-mincho "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO=sudo; else
    echo "error: missing packages (${missing[*]}) and not root; install them first" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
