#!/usr/bin/env bash
# Builds the release files into dist/, laid out like the game folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake --preset release
cmake --build --preset release --parallel
rm -rf dist
cmake --install build/release
echo "Release files in $(pwd)/dist:"
find dist -type f | sort
