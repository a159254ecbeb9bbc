#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Installs the Debian packages of one set, only those that are missing, without questions. Works
# as root or through sudo.
#   run    building dyndesk, its icons and manual page, and running it (on X11, offscreen, and
#          natively in a Wayland session through Qt's Wayland plugin)
#   test   the above, and the test suite: GoogleTest, clang with libFuzzer, clang-format,
#          clang-tidy, shellcheck, the launcher and metainfo validators, the manual page checker,
#          a headless Wayland compositor, the locale sources that the timestamp test builds its
#          locales from
#   bench  the above, and the benchmarks: Google Benchmark, libcurl
# Without an argument: every set.
set -euo pipefail

run=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-wayland libssl-dev libseccomp-dev ca-certificates
  librsvg2-bin scdoc
  xvfb xauth fonts-wine
)
test=(
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev clang-format clang-tidy shellcheck
  desktop-file-utils appstream groff-base util-linux x11-utils weston
  locales
)
bench=(
  libbenchmark-dev libcurl4-openssl-dev
)

case "${1:-all}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  bench | all) packages=("${run[@]}" "${test[@]}" "${bench[@]}") ;;
  *)
    echo "usage: $0 [run|test|bench]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
