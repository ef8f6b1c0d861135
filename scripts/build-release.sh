#!/usr/bin/env bash
# Builds the release files into dist/, laid out like the game folder, and one zip of them;
# and the reskin kit, zipped apart.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake --preset release
cmake --build --preset release --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
rm -rf dist
cmake --install build/release

# The reskin kit, apart from the game folder's files: speedometer-atlas.exe, the atlas to
# start from, its read-me and the licence.
reskin=build/release/reskin-kit
rm -rf "$reskin"
cmake --install build/release --component reskin --prefix "$reskin"

# One zip of a folder, the same bytes on every build of the same files: one time stamp for
# all, names in byte order, no extra fields (owner, access times), local time read as UTC.
zip_folder() {
    local folder=$1 archive=$2
    (cd "$folder" &&
        find . -type f -exec touch -d '2024-01-01 00:00:00 UTC' {} + &&
        find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -X -D -q "$archive" -@)
}

version=$(cat build/release/project-version.txt)
archive="$(pwd)/build/release/sa-plugins-$version.zip"
reskin_archive="$(pwd)/build/release/sa-plugins-reskin-$version.zip"
rm -f build/release/sa-plugins*.zip  # this version's and any earlier one's
zip_folder dist "$archive"
zip_folder "$reskin" "$reskin_archive"

echo "Release files in $(pwd)/dist:"
find dist -type f | sort
echo "Release archive: $archive"
echo "Reskin kit archive: $reskin_archive"
