#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build, a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails), and a short smoke run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

for preset in default sanitize fuzz; do
  echo "=== ${preset} build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$jobs"
  ctest --preset "$preset" --parallel "$jobs"
done
