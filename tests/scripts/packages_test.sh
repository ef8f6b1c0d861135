#!/usr/bin/env bash
# What scripts/packages.sh tells a user who is not root about missing packages: a command
# that works on a stock Debian 12, which has no sudo, and the sudo form only where sudo
# is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two PATHs with only what ensure_packages runs, one of them with a sudo too.
mkdir -p "$work/plain" "$work/with-sudo"
for tool in dpkg-query grep; do
    ln -s "$(command -v "$tool")" "$work/plain/$tool"
    ln -s "$(command -v "$tool")" "$work/with-sudo/$tool"
done
printf '#!/bin/sh\nexit 0\n' >"$work/with-sudo/sudo"
chmod +x "$work/with-sudo/sudo"

# ensure_packages PACKAGES as user 1000 with PATH: its messages, then "status N".
as_user() {
    local path=$1
    shift
    (
        source "$root/scripts/packages.sh"
        id() { echo 1000; }
        PATH=$path
        ensure_packages "$@"
    ) 2>&1 && echo "status 0" || echo "status $?"
}

failures=0
expect() {  # description, output, grep -F pattern, wanted (present | absent)
    if grep -qF -- "$3" <<<"$2"; then found=present; else found=absent; fi
    if [ "$found" != "$4" ]; then
        echo "FAILED: $1: '$3' is $found in:"
        sed 's/^/    /' <<<"$2"
        failures=$((failures + 1))
    fi
}
# Every command printed in single quotes must be valid shell.
expect_valid_commands() {
    local command
    while IFS= read -r command; do
        sh -n -c "$command" 2>/dev/null || { echo "FAILED: $1: not shell: $command"; failures=$((failures + 1)); }
    done < <(sed -n "s/^ *\(su -c\|sudo sh -c\) '\(.*\)'$/\2/p" <<<"$2")
}

missing=sa-plugins-test-no-such-package
install="apt-get update && apt-get install -y $missing"

out=$(as_user "$work/plain" bash)
expect "all installed" "$out" "status 0" present
expect "all installed" "$out" "Missing" absent

out=$(as_user "$work/plain" bash "$missing")
expect "no sudo" "$out" "status 1" present
expect "no sudo" "$out" "su -c '$install'" present
expect "no sudo" "$out" "sudo" absent
expect_valid_commands "no sudo" "$out"

out=$(as_user "$work/plain" "$missing:i386")
expect "i386 package" "$out" "su -c 'dpkg --add-architecture i386 && $install:i386'" present
expect "i386 package" "$out" "sudo" absent
expect_valid_commands "i386 package" "$out"

out=$(as_user "$work/with-sudo" "$missing")
expect "sudo installed" "$out" "status 1" present
expect "sudo installed" "$out" "su -c '$install'" present
expect "sudo installed" "$out" "sudo sh -c '$install'" present
expect_valid_commands "sudo installed" "$out"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "install hints as printed for a user who is not root: all as expected"
