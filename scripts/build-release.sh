#!/usr/bin/env bash
# Builds the release files into dist/, laid out like the game folder, and one zip of them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake --preset release
cmake --build --preset release --parallel
rm -rf dist
cmake --install build/release

# One zip of dist/, the same bytes on every build of the same files: one time stamp for
# all, names in byte order, no extra fields (owner, access times), local time read as UTC.
version=$(cat build/release/project-version.txt)
archive="$(pwd)/build/release/sa-plugins-$version.zip"
rm -f build/release/sa-plugins*.zip  # this version's and any earlier one's
(cd dist &&
    find . -type f -exec touch -d '2024-01-01 00:00:00 UTC' {} + &&
    find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -X -D -q "$archive" -@)

echo "Release files in $(pwd)/dist:"
find dist -type f | sort
echo "Release archive: $archive"
