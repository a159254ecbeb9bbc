#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Starts the installed program by its link, on the offscreen platform, and checks that its
# settings file appears beside the real executable: not beside the link, not in the working
# folder. The program runs in a network namespace of its own, so that its start-up lookup of the
# echo service fails at once and nothing leaves the machine; it is stopped once the file is there.
# Arguments: the prefix, then the bin and program folders relative to it. Exit 77: skipped.
set -eu
prefix=$1 bindir=$2 programdir=$3
link="$prefix/$bindir/dyndesk"
settings="$prefix/$programdir/dyndesk.ini"

if unshare --net true 2>/dev/null; then
    isolate="unshare --net"
elif unshare --user --map-root-user --net true 2>/dev/null; then
    isolate="unshare --user --map-root-user --net"
else
    echo "SKIP: no private network namespace can be made here (unshare --net)"
    exit 77
fi

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
rm -f "$settings"

cd "$work"
QT_QPA_PLATFORM=offscreen $isolate "$link" >"$work/output" 2>&1 &
pid=$!
waited=0
# The file is complete when both providers' sections end with their last key.
settings_complete() {
    [ "$(grep -c '^Domain4=' "$settings" 2>/dev/null)" = 2 ]
}
while ! settings_complete && [ "$waited" -lt 300 ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
done
if ! settings_complete; then
    cat "$work/output" >&2
    echo "FAIL: no settings file at $settings" >&2
    exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=

if ! grep -q '^\[OVH\]' "$settings" || ! grep -q '^\[EURODNS\]' "$settings"; then
    echo "FAIL: $settings lacks the providers' sections" >&2
    exit 1
fi
for stray in "$prefix/$bindir/dyndesk.ini" "$work/dyndesk.ini"; do
    [ ! -e "$stray" ] || { echo "FAIL: a settings file at $stray" >&2; exit 1; }
done
echo "settings file made beside the program: $settings"
