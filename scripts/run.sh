#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Builds dyndesk (without its tests, so that only what building and running need is installed)
# and starts its window. Without a display it runs under Xvfb. Once built, it can be installed
# with `cmake --install build/default --prefix ~/.local --strip`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
cmake --preset default >/dev/null
cmake --build --preset default
exe=build/default/app/dyndesk
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$exe"
fi
exec "$exe"
