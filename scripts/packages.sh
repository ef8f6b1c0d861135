# Sourced by the build and test scripts: makes sure the Debian packages a step needs are
# installed. As root it installs what is missing; otherwise it prints the exact command,
# as root's (a stock Debian 12 has no sudo) and, where sudo is installed, with sudo.

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local foreign=0
    for package in "${missing[@]}"; do
        [[ $package == *:i386 ]] && foreign=1
    done
    if [ "$(id -u)" -eq 0 ]; then
        if [ $foreign -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
            dpkg --add-architecture i386
        fi
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
    else
        local install="apt-get update && apt-get install -y ${missing[*]}"
        [ $foreign -eq 1 ] && install="dpkg --add-architecture i386 && $install"
        echo "Missing Debian packages. Install them as root (su asks for root's password):" >&2
        echo "  su -c '$install'" >&2
        if command -v sudo >/dev/null 2>&1; then
            echo "or, if your account may use sudo:" >&2
            echo "  sudo sh -c '$install'" >&2
        fi
        exit 1
    fi
}

BUILD_PACKAGES=(cmake make g++-mingw-w64-i686-posix
    g++ libstb-dev pkg-config libcairo2-dev libfreetype-dev fonts-dejavu-core zip)
# The fuzz targets are built natively with clang and libFuzzer.
FUZZ_PACKAGES=(cmake make clang-14 libclang-rt-14-dev)
# python3 checks the guide's code blocks against the files they show.
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" wine wine32:i386 googletest clang-14 libclang-rt-14-dev python3)
