#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs the fast test suite (everything not labelled slow). That suite includes the label
# fuzz: every fuzz target replays its seed corpus (fuzz/corpus/<target>/) once, and the label gl,
# run on its own under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-test -G Ninja -DVOSSIK_SANITIZE=ON -DVOSSIK_ASSERTS=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-test
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
ctest --test-dir build-test --output-on-failure -j "$(nproc)" -LE 'slow|gl'
# Pixel tests of the OpenGL back end: a virtual X display and Mesa's software rasteriser.
LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a ctest --test-dir build-test --output-on-failure -L gl -LE slow
# A corpus folder without its replay test means a target that no longer builds or registers.
replays=$(ctest --test-dir build-test -N -L fuzz | grep -c 'replay_' || true)
corpora=$(find fuzz/corpus -mindepth 1 -maxdepth 1 -type d | wc -l)
if [[ "$replays" -ne "$corpora" ]]; then
    echo "test.sh: $corpora fuzz corpora but $replays replay tests" >&2
    exit 1
fi
