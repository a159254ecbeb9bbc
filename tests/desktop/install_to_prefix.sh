#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Installs the build into a fresh prefix, as `cmake --install BUILD --prefix PREFIX --strip` does for a
# user. The build's install manifest, which names what the user's own install put in place, is
# kept as it was. Arguments: cmake, the build folder, the prefix.
set -eu
cmake=$1 build=$2 prefix=$3
manifest="$build/install_manifest.txt"
kept=
if [ -e "$manifest" ]; then
    kept=$(mktemp)
    cp -p "$manifest" "$kept"
fi
restore() {
    if [ -n "$kept" ]; then mv "$kept" "$manifest"; else rm -f "$manifest"; fi
}
trap restore EXIT
rm -rf "$prefix"
env -u DESTDIR "$cmake" --install "$build" --prefix "$prefix" --strip
