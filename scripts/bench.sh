#!/usr/bin/env bash
# scripts/bench.sh [FILTER] [--csv FILE] [--markdown FILE] [--repetitions N] [--min-time SECONDS]
# Builds the benchmarks (Release, -DVOSSIK_BENCH=ON, in build-bench), then runs every row of
# bench/rows.txt whose name or program matches FILTER (a regular expression; all rows when none),
# each beside its peer in one process, and prints one table: row, our time, the peer's, ratio,
# target, met. Says so when the machine's load is above 1, where the figures are not a quiet
# machine's. BENCH_BUILD_JOBS: build jobs (default: the machine's cores).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$PWD/build-bench"

load=$(cut -d' ' -f1 /proc/loadavg)
if awk -v l="$load" 'BEGIN { exit !(l > 1) }'; then
    echo "bench.sh: load average $load before the build, above 1" >&2
fi

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOSSIK_BENCH=ON >/dev/null
# Programs whose libraries are missing have no target (decode_bench needs libmpg123 and more).
mapfile -t known < <(ninja -C "$build" -t targets all | sed -n 's/^\([A-Za-z0-9_]*\): phony$/\1/p')
programs=()
while read -r p; do
    for k in "${known[@]}"; do
        if [[ "$k" == "$p" ]]; then
            programs+=("$p")
            break
        fi
    done
done < <(python3 scripts/bench.py --programs "$@")
if [[ ${#programs[@]} -gt 0 ]]; then
    cmake --build "$build" -j "${BENCH_BUILD_JOBS:-$(nproc)}" --target "${programs[@]}"
fi
exec python3 scripts/bench.py --build "$build" "$@"
