#!/usr/bin/env bash
# What CI runs. Installs what is missing, then:
# - builds as players build (RelWithDebInfo: optimised, unity batches) with the stated invariants
#   checked (build-test), and runs the fast suite (everything not labelled slow);
# - runs the label gl on a virtual display of its own with Mesa's software rasteriser, where a
#   test that skips fails, and says how many ran;
# - builds what the tests labelled threads need with ThreadSanitizer (build-tsan) and runs them
#   (races inside the libraries we call are listed in tests/tsan.supp);
# - builds the engine libraries, the fuzz replay programs and the tests labelled corrupt (the
#   parsers' corrupt-fixture tests) with clang, AddressSanitizer and UndefinedBehaviorSanitizer
#   (build-asan), then replays every fuzz corpus (fuzz/corpus/<target>/, label fuzz; build-test
#   leaves the replay programs to this build) and runs those tests: any report fails the run.
#   The one clang build keeps the sources building with the compiler the fuzz campaigns
#   (scripts/fuzz.sh) need.
# Every build but --sanitize's stops at a warning (VOSSIK_WERROR), of GCC or of clang.
# The sanitizer builds run in the background at the lowest priority while the tests before them run:
# those tests mostly wait (for the processes they start, frames, the network), and the builds take
# the processor time they leave. Prints the time of each phase (a background build's processor time
# counts in the phase it ends in). TEST_JOBS sets the build and test jobs (default: the cores).
# scripts/test.sh --sanitize adds AddressSanitizer and UndefinedBehaviorSanitizer to build-test
# instead: the same suite, all of it under the checks (its build alone takes over an hour on two
# cold cores), and no separate build-asan. Both take the sanitizers' flags from the one CMake
# switch, VOSSIK_SANITIZE, and their run-time options from sanitizer_options below.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${TEST_JOBS:-$(nproc)}"
phases=""
phase_start=$SECONDS
phase_cpu=0
# The processor seconds (user and system) of every command this script has waited for: unlike the
# real time, they do not grow with the machine's other load.
# (The builtin writes to a file: in a pipe or $(...) it would run in a child that has waited for none.)
times_file=$(mktemp)
phase_done() {
    local cpu
    times >"$times_file"
    cpu=$(tail -1 "$times_file" | awk '{ t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d", t }')
    phases+="$(printf '  %-16s %5d s real %6d s cpu' "$1" $((SECONDS - phase_start)) $((cpu - phase_cpu)))"$'\n'
    phase_start=$SECONDS
    phase_cpu=$cpu
}

bash scripts/install-deps.sh --tests
phase_done install

# Run-time options of the AddressSanitizer builds: the first report stops the program (UBSan's
# checks also stop it at compile time, -fno-sanitize-recover), with the stack that led there;
# leaks are reported at exit, but for those inside libraries we call (fuzz/lsan.supp).
sanitizer_options() {
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
}

# The tests' Python is Debian's, with the modules this script installs: a version manager's shim
# ahead of it on the PATH (pyenv's) costs one to four seconds a start on a busy machine, and the
# suite starts Python a few hundred times.
python_dir=$(mktemp -d)
ln -s /usr/bin/python3 "$python_dir/python3"
export PATH="$python_dir:$PATH"

# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
sanitize=OFF
werror=ON
if [[ "${1:-}" == "--sanitize" ]]; then
    sanitize=ON
    sanitizer_options
    # GCC's flow analysis under its sanitizers at -O1 warns of values it cannot follow (a band
    # index of the MP3 decoder "may be used uninitialized"): printed, not fatal.
    werror=OFF
fi
cmake -S . -B build-test -G Ninja -DVOSSIK_SANITIZE=$sanitize -DVOSSIK_FUZZ_REPLAYS=$sanitize -DVOSSIK_ASSERTS=ON \
    -DVOSSIK_UNITY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSSIK_WERROR=$werror
phase_done configure
cmake --build build-test -j "$jobs"
phase_done build

# A virtual display of this run's own: Xvfb picks a free display number itself, so runs side by
# side on one machine never meet on one display. -noreset: by default the server resets when its
# last client leaves, and a test connecting during that reset is refused ("x11 not available").
display_pid=""
stop_display() {
    if [[ -n "$display_pid" ]]; then
        kill "$display_pid" 2>/dev/null || true
        wait "$display_pid" 2>/dev/null || true
        display_pid=""
    fi
    # A display named but gone sends SDL's start-up through libdbus's failed bus autolaunch.
    unset DISPLAY
}
start_display() {
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number_file" 2>/dev/null &
    display_pid=$!
    # The number is written once the server takes clients.
    for _ in $(seq 300); do
        [[ -s "$number_file" ]] && break
        kill -0 "$display_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ ! -s "$number_file" ]]; then
        echo "test.sh: the virtual display (Xvfb) did not start" >&2
        exit 1
    fi
    export DISPLAY=":$(head -1 "$number_file")"
    rm -f "$number_file"
}

# A build in the background, at the lowest priority, its output kept for when it is waited for. In
# a process group of its own (job control, set -m), so that a run stopped early stops the compilers
# too; not in a session of its own (setsid), which the kernel's autogroups would give an equal share
# of the processor whatever its priority.
background_pid=""
background_log=$(mktemp)
start_background() {
    set -m
    nice -n 19 bash -c "$1" </dev/null >"$background_log" 2>&1 &
    background_pid=$!
    set +m
}
stop_background() {
    if [[ -n "$background_pid" ]]; then
        kill -- "-$background_pid" 2>/dev/null || true
        wait "$background_pid" 2>/dev/null || true
        background_pid=""
    fi
}
wait_background() {
    local status=0
    wait "$background_pid" || status=$?
    background_pid=""
    cat "$background_log"
    if [[ "$status" -ne 0 ]]; then
        echo "test.sh: the background build failed" >&2
        exit "$status"
    fi
}

trap 'stop_background; stop_display; rm -rf "$times_file" "$python_dir" "$background_log"' EXIT

# Threads under ThreadSanitizer: a second build of what the tests labelled threads need.
start_background "
    cmake -S . -B build-tsan -G Ninja -DVOSSIK_TSAN=ON -DVOSSIK_ASSERTS=ON -DVOSSIK_UNITY=ON -DCMAKE_BUILD_TYPE=Debug \
        -DVOSSIK_WERROR=ON &&
    cmake --build build-tsan -j $jobs --target vossik_threads_tests"

# A corpus folder without its replay test means a target that no longer builds or registers.
check_replays() {
    local replays corpora
    replays=$(ctest --test-dir "$1" -N -L fuzz | grep -c 'replay_' || true)
    corpora=$(find fuzz/corpus -mindepth 1 -maxdepth 1 -type d | wc -l)
    if [[ "$replays" -ne "$corpora" ]]; then
        echo "test.sh: $corpora fuzz corpora but $replays replay tests ($1)" >&2
        exit 1
    fi
}

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
ctest --test-dir build-test --output-on-failure --no-tests=error -j "$jobs" -LE 'slow|gl'
[[ "$sanitize" == OFF ]] || check_replays build-test
phase_done tests

# The pixel tests: under the virtual display a test that skips (no display, no context) fails.
gl_tests() {
    local build="$1" log count status=0
    shift
    log=$(mktemp)
    VOSSIK_TESTS_NO_SKIP=1 SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 \
        ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" -L gl "$@" -LE slow |
        tee "$log" || status=$?
    count=$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -1)
    rm -f "$log"
    echo "test.sh: ${count:-0} GL test programs ran on display $DISPLAY ($build)"
    return "$status"
}
start_display
gl_tests build-test
phase_done "GL tests"

wait_background
# Memory faults: what every fuzz corpus and corrupt fixture reaches, under AddressSanitizer and
# UndefinedBehaviorSanitizer (a --sanitize run has done this in build-test already); built while
# the threads are tested.
if [[ "$sanitize" == OFF ]]; then
    start_background "
        CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DVOSSIK_SANITIZE=ON -DVOSSIK_TEST_ONLY=corrupt \
            -DVOSSIK_ASSERTS=ON -DVOSSIK_UNITY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSSIK_WERROR=ON &&
        cmake --build build-asan -j $jobs --target fuzz_all vossik_corrupt_tests"
fi
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:second_deadlock_stack=1:halt_on_error=1"
ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs" -L threads -LE 'slow|gl'
gl_tests build-tsan -L threads
stop_display
phase_done "TSan"
unset TSAN_OPTIONS

if [[ "$sanitize" == OFF ]]; then
    wait_background
    sanitizer_options
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" -L 'fuzz|corrupt' -LE 'slow|gl'
    check_replays build-asan
    phase_done "ASan, UBSan"
fi

echo "test.sh: phases"
printf '%s' "$phases"
