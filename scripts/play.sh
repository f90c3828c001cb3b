#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it on its sample content.
# Without a display it runs headless; VOSSIK_FRAMES (default 600 when headless) stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSSIK_UNITY=ON -DVOSSIK_TESTS=OFF
cmake --build build
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=dummy
  export VOSSIK_FRAMES="${VOSSIK_FRAMES:-600}"
fi
exec ./build/bin/vossik "$@"
