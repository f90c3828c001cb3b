#!/usr/bin/env bash
# Installs the Debian packages the build needs (run as root); with --tests also the test oracles,
# with --content the generators of the sample content (tools/content/build.sh).
set -euo pipefail
pkgs=(cmake ninja-build g++ clang pkg-config ccache python3
      lld # the linker: links the test programs several times faster than GNU ld
      liblua5.1-0-dev lua5.1 zlib1g-dev libpng-dev libjpeg62-turbo-dev libbullet-dev libtinyxml-dev
      librecast-dev lzma-dev libflac-dev libogg-dev libvorbis-dev libopus-dev libboost-dev
      libkissfft-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev
      libsndfile1-dev # libsndfile: reference encodes and decodes for the MP3 tests and the IMA benchmark
      libavformat-dev libavcodec-dev libswscale-dev libavutil-dev # video clips into textures
      libsodium-dev # the LAN transport's key exchange
      libssl-dev) # the LAN transport's datagram authentication (AES-256-GCM)
if [ "${1:-}" = "--tests" ]; then
  pkgs+=(libeigen3-dev libxml2-utils sox flac
         libglm-dev python3-numpy python3-scipy python3-shapely
         imagemagick libjpeg-turbo-progs netpbm xz-utils
         xvfb libgl1-mesa-dri # the OpenGL back end's pixel tests: a virtual display, Mesa
         xclip # the edit box's clipboard test reads and writes the desktop clipboard under Xvfb
         xdotool # the front end's tests move the pointer, click and type on the game's window under Xvfb
         x11-xserver-utils # xrandr: the resolution tests add display modes to Xvfb and read the one in use
         glslang-tools # the reference GLSL compiler the built-in program texts are checked with
         ffmpeg # makes the test clips and their reference frames
         openmpt123 libopenmpt-dev # a tracker-module player: length and render oracle, speed yardstick of the bench
         lame twolame mpg123 vorbis-tools # MP3, MP2 and Ogg encoders and decoders: fixtures and decoding oracles
         locales-all # decimal-comma locales: generated script text must not follow LC_NUMERIC
         stress-ng # a CPU hog on every core, to check that the suite does not depend on load
         python3-pil fonts-dejavu-core) # the content generators, which a test runs
fi
if [ "${1:-}" = "--content" ]; then
  pkgs+=(sox vorbis-tools lame python3-numpy python3-pil fonts-dejavu-core)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
