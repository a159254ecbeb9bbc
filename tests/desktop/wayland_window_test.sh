#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Starts the program on Qt's native Wayland platform under weston's headless back end and checks,
# in the requests that the client sends (WAYLAND_DEBUG), that its toplevel window is titled
# "Form1", carries the application id "dyndesk" (the launcher entry's name, by which a Wayland
# desktop matches the window to its entry and icon) and maps at the fixed client size: a buffer
# of 614 x 534 attached to the toplevel's surface. Qt's own client-side decorations are turned
# off, so that the buffer is the client area alone. The program runs from a copy in a temporary
# folder, where its settings file goes, and in a network namespace of its own, so that its
# start-up lookup fails at once and nothing leaves the machine, and of processes, so that
# nothing it started outlives it.
# Arguments: the program. Exit 77: skipped.
set -eu
program_exe=$1

if [ "${2:-}" != --isolated ]; then
    # A process namespace too: whatever weston starts ends with the test.
    isolated() { unshare "$@" --net --pid --fork --kill-child sh "$0" "$program_exe" --isolated; }
    if unshare --net --pid --fork true 2>/dev/null; then
        isolated
        exit
    elif unshare --user --map-root-user --net --pid --fork true 2>/dev/null; then
        isolated --user --map-root-user
        exit
    fi
    echo "SKIP: no private network and process namespaces can be made here (unshare --net --pid)"
    exit 77
fi
command -v weston >/dev/null || { echo "SKIP: no weston (Debian package weston)"; exit 77; }

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
compositor='' program=''
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null
    [ -n "$compositor" ] && kill "$compositor" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A private runtime folder, which Wayland wants readable by its owner alone.
XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
socket=dyndesk-test
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --width=800 \
    --height=600 >"$work/weston.log" 2>&1 &
compositor=$!
waited=0
while [ ! -S "$XDG_RUNTIME_DIR/$socket" ] && [ "$waited" -lt 100 ] &&
    kill -0 "$compositor" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || { cat "$work/weston.log" >&2; fail "weston did not start"; }

mkdir "$work/program"
cp "$program_exe" "$work/program/dyndesk"
cd "$work/program"
QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=1 \
    QT_WAYLAND_DISABLE_WINDOWDECORATION=1 ./dyndesk >"$work/output" 2>&1 &
program=$!

# The surface of the toplevel, and the id of a buffer of the client size attached to it.
surface() {
    sed -n 's/.*-> xdg_wm_base@[0-9]*\.get_xdg_surface(new id xdg_surface@[0-9]*, \(wl_surface@[0-9]*\)).*/\1/p' \
        "$work/output" | head -n 1
}
client_buffer() {
    sed -n 's/.*-> wl_shm_pool@[0-9]*\.create_buffer(new id \(wl_buffer@[0-9]*\), [0-9]*, 614, 534, .*/\1/p' \
        "$work/output"
}
mapped() {
    s=$(surface)
    [ -n "$s" ] || return 1
    for b in $(client_buffer); do
        grep -q -- "-> $s\.attach($b, " "$work/output" && return 0
    done
    return 1
}
deadline=$(($(date +%s) + 30))
while ! mapped && [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$program" 2>/dev/null; do
    sleep 0.2
done
if grep -q 'Could not find the Qt platform plugin "wayland"' "$work/output"; then
    echo "SKIP: no Qt Wayland platform plugin (Debian package qt6-wayland)"
    exit 77
fi
mapped || { tail -n 40 "$work/output" >&2; fail "the window did not map at 614 x 534"; }

grep -q -- '-> xdg_toplevel@[0-9]*\.set_title("Form1")' "$work/output" ||
    fail "the toplevel's title is not Form1: $(grep -o 'set_title(.*)' "$work/output")"
grep -q -- '-> xdg_toplevel@[0-9]*\.set_app_id("dyndesk")' "$work/output" ||
    fail "the application id is not dyndesk: $(grep -o 'set_app_id(.*)' "$work/output")"
grep -q -- '-> xdg_surface@[0-9]*\.set_window_geometry(0, 0, 614, 534)' "$work/output" ||
    fail "the window's geometry is not 614 x 534: $(grep -o 'set_window_geometry(.*)' "$work/output")"
echo "native Wayland window: title Form1, application id dyndesk, mapped at 614 x 534"
