#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Starts the installed program by its link under a private X server and checks that its window's
# class is the one that the launcher entry names in StartupWMClass, by which desktops match the
# window to its entry and icon. Runs in a network namespace of its own, as the program test does.
# Arguments: the prefix, then the bin and data folders relative to it. Exit 77: skipped.
set -eu
prefix=$1 bindir=$2 datadir=$3

if [ "${4:-}" != --isolated ]; then
    if unshare --net true 2>/dev/null; then
        exec unshare --net sh "$0" "$@" --isolated
    elif unshare --user --map-root-user --net true 2>/dev/null; then
        exec unshare --user --map-root-user --net sh "$0" "$@" --isolated
    fi
    echo "SKIP: no private network namespace can be made here (unshare --net)"
    exit 77
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
server='' program=''
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The X server picks a free display and writes its number.
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
waited=0
while [ ! -s "$work/display" ] && [ "$waited" -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "the X server did not start"; }
DISPLAY=:$(cat "$work/display")
export DISPLAY

cd "$work"
# On the X server, whatever platform the test's environment names.
env -u QT_QPA_PLATFORM "$prefix/$bindir/dyndesk" >"$work/output" 2>&1 &
program=$!
class=
deadline=$(($(date +%s) + 30))
while [ -z "$class" ] && [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$program" 2>/dev/null; do
    class=$(xprop -name Form1 WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p')
    [ -n "$class" ] || sleep 0.2
done
[ -n "$class" ] || { cat "$work/output" >&2; fail "no window named Form1 appeared"; }

wanted=$(sed -n 's/^StartupWMClass=//p' "$prefix/$datadir/applications/dyndesk.desktop")
[ "$class" = "\"$wanted\", \"$wanted\"" ] ||
    fail "the window's class is $class, the launcher entry names $wanted"
echo "window class $class, as the launcher entry names it"
