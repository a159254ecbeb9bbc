#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# The installed tree holds exactly the program, its link, the launcher entry, the icons, the
# metainfo and the manual page; the link is relative and the entry starts the link by its path.
# Arguments: the prefix, then the bin, program, data and manual folders relative to it.
set -eu
prefix=$1 bindir=$2 programdir=$3 datadir=$4 mandir=$5

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

expected=$(
    {
        echo "$bindir/dyndesk"
        echo "$programdir/dyndesk"
        echo "$datadir/applications/dyndesk.desktop"
        echo "$datadir/metainfo/io.github.dyndesk.dyndesk.metainfo.xml"
        echo "$mandir/man1/dyndesk.1"
        echo "$datadir/icons/hicolor/scalable/apps/dyndesk.svg"
        for size in 16 22 24 32 48 64 128 256; do
            echo "$datadir/icons/hicolor/${size}x${size}/apps/dyndesk.png"
        done
    } | LC_ALL=C sort
)
# The settings file that the installed program makes beside itself is not part of the install.
actual=$(cd "$prefix" && find . ! -type d ! -path "./$programdir/dyndesk.ini" | sed 's|^\./||' |
    LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    echo "expected:" >&2
    echo "$expected" >&2
    echo "installed:" >&2
    echo "$actual" >&2
    fail "the installed files differ"
fi

link="$prefix/$bindir/dyndesk"
[ -L "$link" ] || fail "$link is not a link"
case $(readlink "$link") in
    /*) fail "$link points to an absolute path" ;;
esac
[ "$(readlink -f "$link")" = "$(readlink -f "$prefix/$programdir/dyndesk")" ] ||
    fail "$link does not lead to the program"
if [ ! -x "$prefix/$programdir/dyndesk" ] || [ -L "$prefix/$programdir/dyndesk" ]; then
    fail "the program is not an executable file"
fi

entry="$prefix/$datadir/applications/dyndesk.desktop"
grep -qx "Exec=$prefix/$bindir/dyndesk" "$entry" || fail "Exec does not name the link"
grep -qx "TryExec=$prefix/$bindir/dyndesk" "$entry" || fail "TryExec does not name the link"
grep -qx "Icon=dyndesk" "$entry" || fail "Icon is not the theme's dyndesk"
grep -qx "StartupWMClass=dyndesk" "$entry" || fail "StartupWMClass is not dyndesk"

for size in 16 22 24 32 48 64 128 256; do
    png="$prefix/$datadir/icons/hicolor/${size}x${size}/apps/dyndesk.png"
    # The PNG header gives the width and height as big-endian words at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done
echo "installed tree as expected"
