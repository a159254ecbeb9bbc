#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Builds the committed tree (HEAD) twice with the default preset, each time from a fresh copy in
# a temporary folder of its own, at different paths and with a different time zone, locale and
# umask, and compares what ships byte for byte: the executable, the manual page and the icons.
# Prints the first difference of each file that differs and fails; passes when all are the same.
# Takes a few minutes on two cores; the temporary folders are removed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}
commit=$(git -C "$top" rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shipped=(app/dyndesk desktop/dyndesk.1)
for size in 16 22 24 32 48 64 128 256; do
    shipped+=("desktop/icons/hicolor/${size}x${size}/apps/dyndesk.png")
done

# Builds into $1 (a folder that does not exist yet) with $2 as time zone, $3 as locale and $4 as
# umask.
build() {
    local src=$1
    mkdir -p "$src"
    git -C "$top" archive --format=tar "$commit" | tar -x -C "$src"
    echo "=== building $commit in $src ==="
    (
        cd "$src"
        umask "$4"
        export TZ=$2 LC_ALL=$3
        cmake --preset default >"$src.log" 2>&1 &&
            cmake --build --preset default --parallel "$jobs" \
                --target dyndesk dyndesk_man dyndesk_icon_pngs >>"$src.log" 2>&1
    ) || { tail -n 30 "$src.log" >&2; echo "FAIL: the build in $src failed" >&2; exit 1; }
}

# The first difference between two files: the first line that differs for a text, the byte and
# the ELF section holding it for an executable, the byte for anything else.
first_difference() {
    local a=$1 b=$2 byte
    if grep -Iq . "$a" && grep -Iq . "$b"; then
        diff "$a" "$b" | sed -n '1,5p'
        return
    fi
    byte=$(cmp "$a" "$b" | awk '{ sub(",", "", $5); print $5 }' || true)
    if [ -z "$byte" ]; then
        echo "one is a prefix of the other: $(stat -c %s "$a") and $(stat -c %s "$b") bytes"
        return
    fi
    echo "first at byte $byte: $(cmp -l "$a" "$b" | head -n 1)"
    if [ "$(head -c 4 "$a" | od -An -c | tr -d ' ')" = '177ELF' ]; then
        LC_ALL=C readelf --section-headers --wide "$a" | awk -v at=$((byte - 1)) '
            function hex(s,    n, i) {
                for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
                return n
            }
            $1 ~ /^\[/ { sub(/^ *\[ *[0-9]+\] */, "") }
            NF >= 6 && $4 ~ /^[0-9a-f]+$/ && $5 ~ /^[0-9a-f]+$/ {
                start = hex($4); size = hex($5)
                if (at >= start && at < start + size) { print "in section " $1; exit }
            }'
    fi
}

build "$work/one/dyndesk" UTC C.UTF-8 022
build "$work/second/build-at-another-path" Pacific/Auckland C 002

one=$work/one/dyndesk/build/default
two=$work/second/build-at-another-path/build/default
differ=0
for file in "${shipped[@]}"; do
    if cmp -s "$one/$file" "$two/$file"; then
        echo "same: $file ($(sha256sum "$one/$file" | cut -c 1-16))"
    else
        echo "DIFFERENT: $file"
        first_difference "$one/$file" "$two/$file" | sed 's/^/    /'
        differ=$((differ + 1))
    fi
done
if [ "$differ" -gt 0 ]; then
    echo "FAIL: $differ of ${#shipped[@]} files differ between the two builds of $commit" >&2
    exit 1
fi
echo "reproducible: ${#shipped[@]} files byte for byte the same in two builds of $commit"
