#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Builds the benchmarks (preset "bench": Release) and runs every benchmark executable in turn.
# Arguments are handed to each executable (e.g. --benchmark_filter=GetIp).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench

cmake --preset bench >/dev/null
cmake --build --preset bench --parallel "$(nproc)"

status=0
while IFS= read -r exe; do
  echo "=== ${exe#build/bench/} ==="
  "$exe" "$@" || status=1
done < <(find build/bench/bench -type f -executable -name '*_bench' | sort)
exit "$status"
