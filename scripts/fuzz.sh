#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Runs every fuzzer for SECONDS (default 600) on all cores, one process per core, each starting
# from the target's corpus in fuzz/corpus/<target>/ with its dictionary. The inputs found that
# reach new code are merged back into the corpus (libFuzzer's -merge=1 keeps only those that add
# coverage). Prints per target: runs, runs per second, coverage (cov: edges, ft: features), peak
# memory of one process, and the findings, which are kept in build/fuzz/findings/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
jobs=$(nproc)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$jobs" >/dev/null
list=build/fuzz/fuzz/fuzz_targets.txt
findings=build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "name value" of one libFuzzer final statistic, summed or maximised over the jobs' logs.
stat_sum() { grep -h "^stat::$1:" "${@:2}" | awk '{ s += $2 } END { print s + 0 }'; }
stat_max() { grep -h "^stat::$1:" "${@:2}" | awk '$2 > m { m = $2 } END { print m + 0 }'; }
# The largest "cov:" or "ft:" figure any job reached.
coverage_max() {
    grep -h -o "$1: [0-9]*" "${@:2}" | awk '$2 > m { m = $2 } END { print m + 0 }'
}

printf '%-22s %12s %10s %7s %8s %9s %9s\n' target runs runs/s cov ft rss_mb findings
status=0
while read -r name binary corpus dict; do
    if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
    found="$work/$name"
    mkdir -p "$found"
    options=(-max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048
             -artifact_prefix="$findings/$name-")
    [ -n "${dict:-}" ] && options+=(-dict="$dict")
    for job in $(seq "$jobs"); do
        "$binary" "${options[@]}" -seed="$job$RANDOM" "$found" "$corpus" >"$work/$name.$job.log" 2>&1 &
    done
    failed=0
    for job in $(seq "$jobs"); do wait -n || failed=$((failed + 1)); done
    logs=("$work/$name".*.log)
    runs=$(stat_sum number_of_executed_units "${logs[@]}")
    rss=$(stat_max peak_rss_mb "${logs[@]}")
    cov=$(coverage_max cov "${logs[@]}")
    ft=$(coverage_max ft "${logs[@]}")
    "$binary" -merge=1 "$corpus" "$found" >"$work/$name.merge.log" 2>&1 || failed=$((failed + 1))
    printf '%-22s %12s %10s %7s %8s %9s %9s\n' "$name" "$runs" "$((runs / seconds))" "$cov" "$ft" \
        "$rss" "$failed"
    if [ "$failed" -gt 0 ]; then
        status=1
        grep -h -A3 -E '^==[0-9]+==ERROR|deadly signal|^SUMMARY' "${logs[@]}" | head -20 || true
    fi
done <"$list"
exit "$status"
