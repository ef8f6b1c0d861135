# Sourced by the build and test scripts: makes sure the Debian packages a step needs are
# installed. As root it installs what is missing; otherwise it prints the exact command.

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
        echo "Missing Debian packages. Install them with:" >&2
        if [ $foreign -eq 1 ]; then
            echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        else
            echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        fi
        exit 1
    fi
}

BUILD_PACKAGES=(cmake make g++-mingw-w64-i686-posix
    g++ pkg-config libcairo2-dev libpng-dev libfreetype-dev fonts-dejavu-core zip)
# The settings parser's fuzz target is built natively with clang and libFuzzer.
FUZZ_PACKAGES=(cmake make clang-14 libclang-rt-14-dev)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" wine wine32:i386 googletest clang-14 libclang-rt-14-dev)
