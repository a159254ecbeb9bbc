#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# What the hardening costs: the window benchmark and the network benchmark, built twice from the
# same tree with the "bench" preset (build/bench hardened, build/bench-plain with
# -DDYNDESK_HARDENING=OFF plus any -D arguments given here, e.g. to try one flag), run in
# alternation in one run so that the load of the machine falls alike on both, on the test CA and
# on the system's trust store. Prints the hardened / plain ratio of each figure, the median of
# the rounds. ROUNDS (3) rounds; each takes a few minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
rounds=${ROUNDS:-3}
jobs=${JOBS:-2}
out=build/bench-hardening
rm -rf "$out"
mkdir -p "$out"

cmake --preset bench >/dev/null
cmake --preset bench -B build/bench-plain -DDYNDESK_HARDENING=OFF "$@" >/dev/null
for build in build/bench build/bench-plain; do
    cmake --build "$build" --parallel "$jobs" --target window_bench net_bench
done

# One round of one build: the window benchmark (one run of each window) and the lookup and the
# update of the network benchmark, on both trust stores. Figures go to $out/<kind>.<round>.
run_round() {
    local build=$1 kind=$2 round=$3
    "$build/bench/app/window_bench" --runs=1 >"$out/$kind.window.$round"
    "$build/bench/net/net_bench" \
        --benchmark_filter='^(GetIp/dyndesk/[a-z_]+/address|MajServer4/one_connection/[a-z_]+)/' \
        --benchmark_out="$out/$kind.net.$round" --benchmark_out_format=csv >/dev/null
}
for round in $(seq 1 "$rounds"); do
    echo "=== round $round of $rounds ($(cut -d ' ' -f 1-3 /proc/loadavg) load) ==="
    if [ $((round % 2)) = 1 ]; then
        run_round build/bench hardened "$round"
        run_round build/bench-plain plain "$round"
    else
        run_round build/bench-plain plain "$round"
        run_round build/bench hardened "$round"
    fi
done

# "name<TAB>value" lines of one round of one build: the window's CPU per unchanged tick and private
# memory after the ticks on each trust store, and the network benchmark's CPU per call (the median
# of its repetitions).
figures() {
    local kind=$1 round=$2
    awk '
        function put(name, value) { printf "%s\t%s\n", name, value }
        /^CPU per tick \(us\)/ {
            put("window: CPU per unchanged tick, one CA (us)", $(NF - 5))
            put("window: CPU per unchanged tick, system (us)", $(NF - 4))
        }
        /^private after the ticks \(KiB\)/ {
            put("window: private memory after the ticks, one CA (KiB)", $(NF - 5))
            put("window: private memory after the ticks, system (KiB)", $(NF - 4))
        }' "$out/$kind.window.$round"
    awk -F, '$1 ~ /_median"$/ {
        name = $1; gsub(/"/, "", name); sub(/\/(min_time|repeats|process_time).*$/, "", name)
        printf "net: CPU per call, %s (us)\t%s\n", name, $4 }' "$out/$kind.net.$round"
}

for round in $(seq 1 "$rounds"); do
    join -t $'\t' <(figures hardened "$round" | sort) <(figures plain "$round" | sort)
done >"$out/pairs"

# Per figure: the medians of each build and the median of the rounds' ratios, with their range.
echo
awk -F '\t' -v rounds="$rounds" '
    function median(list,    v, n, i, j, t) {
        n = split(list, v, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
        return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function low(list,    v, n, i, m) { n = split(list, v, " "); m = v[1]; for (i = 2; i <= n; i++) if (v[i] + 0 < m + 0) m = v[i]; return m }
    function high(list,    v, n, i, m) { n = split(list, v, " "); m = v[1]; for (i = 2; i <= n; i++) if (v[i] + 0 > m + 0) m = v[i]; return m }
    !($1 in seen) { seen[$1] = 1; order[++names] = $1 }
    { h[$1] = h[$1] " " $2; p[$1] = p[$1] " " $3; r[$1] = r[$1] " " ($3 > 0 ? $2 / $3 : 0) }
    END {
        printf "%-58s %10s %10s %8s %15s\n", "", "hardened", "plain", "ratio", "ratio range"
        for (i = 1; i <= names; i++) {
            n = order[i]
            printf "%-58s %10.1f %10.1f %8.3f %7.3f..%.3f\n", n, median(h[n]), median(p[n]), median(r[n]), low(r[n]), high(r[n])
        }
        printf "each figure the median of %d rounds, hardened and plain in alternation\n", rounds
    }' "$out/pairs"
echo "load at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)"
