#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Builds and runs the whole test suite: the normal build with warnings as errors and clang-tidy
# (preset dev), a build with AddressSanitizer and UndefinedBehaviorSanitizer (any report fails;
# the preset makes warnings errors too), and a short smoke run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

for preset in dev sanitize fuzz; do
  echo "=== ${preset} build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$jobs"
  ctest --preset "$preset" --parallel "$jobs" --output-on-failure
done
