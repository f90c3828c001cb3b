#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS] [TARGET...]
# Builds the libFuzzer targets with clang in build-fuzz and runs each named target (all when
# none) for SECONDS (default 60) on a copy of its seed corpus, several at once. New crash inputs
# are kept under build-fuzz/crashes/<target>/. Prints one line per target (its executions, its
# rate in wall-clock and in processor time, so a busy machine shows in the gap between the two)
# and a count of the targets under 1000 inputs a second of processor time; exits 1 when any
# target crashed. The processor-time rate leaves out the target's start and exit (loading,
# making its world, the closing leak scan: seconds in the larger targets, most of a short
# campaign's share of a busy machine), measured by a run of one empty input beside it.
# A target's libFuzzer flags beyond these come from fuzz/options/<target>, one a line, each after
# a comment line saying why ("#" lines are skipped).
# FUZZ_JOBS: targets run at once (default: the machine's cores); FUZZ_BUILD_JOBS: build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

seconds=60
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then
    seconds="$1"
    shift
fi
jobs="${FUZZ_JOBS:-$(nproc)}"
build_jobs="${FUZZ_BUILD_JOBS:-$(nproc)}"
build="$root/build-fuzz"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
linker=()
if command -v ld.lld >/dev/null; then
    linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVOSSIK_FUZZ=ON -DVOSSIK_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${linker[@]}" >/dev/null
if [[ $# -gt 0 ]]; then
    cmake --build "$build" -j "$build_jobs" --target "$@"
    targets=("$@")
else
    cmake --build "$build" -j "$build_jobs" --target fuzz_all
    mapfile -t targets <"$build/fuzz/targets.txt"
fi

# Undefined behaviour stops the run like a sanitizer error, so it is kept as a crash.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# ASan's allocator keeps its pages: by default it hands free memory back to the system every
# 5 s, and a first touch of a page costs tens of microseconds on this machine (page faults took a
# quarter to most of a busy target's processor time). The quarantine that catches a use after
# free holds the last 4 MB freed (dozens of inputs' worth in nearly every target) instead of
# 256 MB, so freed blocks come back while still in the cache: side by side under load, 1.2 to
# 1.7 times the inputs per processor-second.
export ASAN_OPTIONS="detect_leaks=1:allocator_release_to_os_interval_ms=-1:quarantine_size_mb=4"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"

run_one() {
    local t="$1" work="$build/campaign/$1" crashes="$build/crashes/$1"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$crashes"
    if [[ -d "fuzz/corpus/$t" ]]; then
        cp -r "fuzz/corpus/$t/." "$work/corpus/"
    fi
    : >"$work/started"
    local TIMEFORMAT='%U %S' options=()
    if [[ -f "fuzz/options/$t" ]]; then
        mapfile -t options < <(grep -v '^[[:space:]]*\(#\|$\)' "fuzz/options/$t")
    fi
    mkdir -p "$work/empty"
    { time (cd "$work" && "$build/fuzz/$t" -runs=1 empty >/dev/null 2>&1); } 2>"$work/startcpu" || true
    # -print_funcs=0: libFuzzer otherwise symbolizes and prints each function a new input reaches
    # first, and llvm-symbolizer took 8 % of a 40 s campaign's processor time doing so.
    { time (cd "$work" && "$build/fuzz/$t" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
        -print_funcs=0 "${options[@]}" -artifact_prefix="$crashes/" corpus >"$work/log" 2>&1); } 2>"$work/cpu" || true
}

report_one() {
    local t="$1" work="$build/campaign/$1"
    local log="$work/log" execs rate whole_rate cpu_rate cov crashes
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    # Executions per second of the process's own processor time (user and system), whole and
    # less what a run of one input took.
    whole_rate=$(awk -v n="${execs:-0}" 'NF == 2 && $1 + $2 > 0 { printf "%d", n / ($1 + $2) }' "$work/cpu" 2>/dev/null)
    cpu_rate=$(cat "$work/cpu" "$work/startcpu" 2>/dev/null | awk -v n="${execs:-0}" '
        NR == 1 { c = $1 + $2 } NR == 2 { s = $1 + $2 }
        END { if (c - s > 0 && n > 1) printf "%d", (n - 1) / (c - s) }')
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    crashes=$(find "$build/crashes/$t" -type f -newer "$work/started" | wc -l)
    printf '%-22s executions %9s  exec/s %6s  per cpu-s %6s  past start %6s  coverage %6s  crashes %s\n' \
        "$t" "${execs:-?}" "${rate:-?}" "${whole_rate:-?}" "${cpu_rate:-?}" "${cov:-?}" "$crashes"
    if [[ -z "$cpu_rate" || "$cpu_rate" -lt 1000 ]]; then
        slow+=("$t")
    fi
    [[ "$crashes" -eq 0 && -n "$execs" ]]
}

running=0
for t in "${targets[@]}"; do
    if [[ ! -x "$build/fuzz/$t" ]]; then
        echo "fuzz.sh: no fuzz target named $t" >&2
        exit 1
    fi
    run_one "$t" &
    running=$((running + 1))
    if [[ $running -ge $jobs ]]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
slow=()
for t in "${targets[@]}"; do
    report_one "$t" || status=1
done
echo "fuzz.sh: ${#targets[@]} targets, $(( ${#targets[@]} - ${#slow[@]} )) at 1000 exec per cpu-s or more; load $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ ${#slow[@]} -gt 0 ]]; then
    echo "fuzz.sh: under 1000 exec per cpu-s: ${slow[*]}"
fi
if [[ $status -ne 0 ]]; then
    echo "fuzz.sh: crashes (or a target that did not run) above; inputs in $build/crashes/, logs in $build/campaign/" >&2
fi
exit $status
