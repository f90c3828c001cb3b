#!/usr/bin/env bash
# Remakes every generated file of the sample content under content/ from the sources in the tree:
# the localised strings, textures and pictures, the bitmap font, the music and sound effects, the
# static meshes, the skeletal models and their animations, the level's navigation and tactical
# files. The results are committed, so building and playing the game needs none of the
# generators; a run on an unchanged tree leaves content/ byte for byte as it was.
#
#   tools/content/build.sh [--tool VOSSIK_TOOL] [--out DIR]
#
# --out writes the files under DIR (as under content/) instead, so a check can compare them with
# the stored ones.
# The generators' Debian packages come with `bash scripts/install-deps.sh --content`. vossik-tool
# (the navigation builder and the skeletal file writers) is taken from --tool, else from build/,
# which is built as scripts/play.sh builds it when it is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=tools/content
usage() { echo "usage: tools/content/build.sh [--tool VOSSIK_TOOL] [--out DIR]" >&2; exit 2; }
tool="" root=content
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) [ $# -ge 2 ] || usage; tool="$2"; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; root="$2"; shift 2 ;;
    *) usage ;;
  esac
done
art=$root/data/art
sound=$root/data/sound
maps=$root/data/maps

missing() {
  echo "tools/content/build.sh: $1 is missing ($2); bash scripts/install-deps.sh --content installs it" >&2
  exit 1
}
# Debian's Python, whatever else PATH puts first: its numpy and PIL are the packaged ones.
python=/usr/bin/python3
[ -x "$python" ] || missing python3 "the generators are Python scripts"
for t in sox oggenc lame; do
  command -v "$t" >/dev/null || missing "$t" "the sounds are made with sox, vorbis-tools and lame"
done
"$python" -c 'import numpy' 2>/dev/null || missing python3-numpy "the textures and music are computed with numpy"
"$python" -c 'import PIL' 2>/dev/null || missing python3-pil "the font and the titles are drawn with PIL"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[ -f "$font" ] || missing fonts-dejavu-core "the bitmap font is rendered from $font"

if [ -z "$tool" ]; then
  tool=build/bin/vossik-tool
  if [ ! -x "$tool" ]; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSSIK_TESTS=OFF >&2
    cmake --build build --target vossik-tool >&2
  fi
fi
[ -x "$tool" ] || missing vossik-tool "it writes the navigation mesh and the skeletal files"
mkdir -p "$art" "$sound" "$maps"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The front end's texts in every language the game offers.
mkdir -p $root/data/templates
"$python" $here/make_strings.py $root/data/templates/unistrings.qxru

# Pictures: surfaces, sprites, the front end's pictures, the splash; then the bitmap font.
"$python" $here/make_textures.py "$font" $art
mkdir -p $art/fonts
"$python" $here/make_font.py "$font" 36 $art/fonts/sans.png $art/fonts/sans.fnt

# Static meshes of the level: the plain ones of the first sample, the textured rooms and props.
mkdir -p $art/models
"$python" tools/models/write_sample_models.py $art/models
"$python" $here/make_meshes.py $art

# Skinned characters: the generator writes the skeletal library's XML forms, and vossik-tool's
# converter writes the packed files through the library's own savers; walking and running clips
# keep their root's travel as root-motion keys (flag 2).
"$python" $here/make_characters.py "$scratch/characters" $art
for skeleton in fighter spirit; do
  mkdir -p $art/characters/$skeleton
  "$tool" skel convert "$scratch/characters/$skeleton/$skeleton.xsf" $art/characters/$skeleton/$skeleton.ksf
  for clip in "$scratch/characters/$skeleton"/*.xaf; do
    name=$(basename "$clip" .xaf)
    case "$name" in walk_front | run) flags=2 ;; *) flags=0 ;; esac
    "$tool" skel convert --skeleton "$scratch/characters/$skeleton/$skeleton.xsf" --flags $flags "$clip" \
      $art/characters/$skeleton/$name.kaf
  done
done
for mesh in "$scratch"/characters/*/*.xmf; do
  model=$(basename "$mesh" .xmf)
  "$tool" skel convert "$mesh" $art/characters/$model/$model.kmf
done

# Music: the level's theme streamed from Ogg Vorbis (a fixed stream serial, so the bytes repeat),
# the menus' tracker module.
mkdir -p $sound/music $sound/fx
"$python" $here/make_music.py "$scratch/level.wav" $sound/music/menu.xm
oggenc --quiet --serial 1 -q 3 -o $sound/music/level.ogg "$scratch/level.wav"

# Sound effects, 22050 Hz mono: IMA ADPCM or PCM WAV, and MP3 through lame. sox runs repeatable
# (-R) and undithered (-D), so its noise and its output are the same on every run.
fx() { # NAME ENCODING SOX-EFFECTS...
  local name="$1" encoding="$2"
  shift 2
  case "$name" in
    *.mp3)
      sox -R -D -n -r 22050 -c 1 -b 16 "$scratch/fx.wav" "$@"
      lame --quiet -m m -b 64 --noreplaygain -t "$scratch/fx.wav" $sound/fx/"$name" ;;
    *) sox -R -D -n -r 22050 -c 1 $encoding $sound/fx/"$name" "$@" ;;
  esac
}
fx beam.wav "-e ima-adpcm" synth 1.0 sawtooth 96 sine 192 sine 290 remix - vol 0.4 tremolo 9 40 lowpass 1800
fx shot.mp3 "" synth 0.22 square 1500-240 vol 0.5 fade 0 0.22 0.15 lowpass 5000
fx hit.wav "-e signed-integer -b 16" synth 0.25 brownnoise synth 0.25 square mix 140-60 vol 0.6 lowpass 1200 fade 0 0.25 0.2
fx crate.wav "-e signed-integer -b 16" synth 0.5 pinknoise vol 0.7 lowpass 2500 tremolo 23 90 fade 0 0.5 0.45
fx capture.wav "-e ima-adpcm" synth 1.2 sine 330-1320 sine 495-1980 remix - tremolo 12 60 fade 0.05 1.2 0.4 reverb 40 vol 0.5
fx death.mp3 "" synth 0.9 sine 900-180 sine 1350-200 remix - tremolo 7 50 fade 0 0.9 0.6 reverb 30 vol 0.5
fx pickup.wav "-e signed-integer -b 16" synth 0.12 pluck C6 : synth 0.12 pluck E6 : synth 0.3 pluck G6 fade 0 0.3 0.2 vol 0.6
fx chime.wav "-e ima-adpcm" synth 1.2 pluck C5 pluck E5 pluck G5 pluck C6 remix - fade 0 1.2 0.8 reverb 50 vol 0.5
fx throw.wav "-e signed-integer -b 16" synth 0.35 pinknoise band 900 600 fade 0.1 0.35 0.2 vol 0.6
fx click.wav "-e signed-integer -b 16" synth 0.05 square 1800 fade 0 0.05 0.04 vol 0.4

# The level's navigation mesh and tactical points.
"$tool" nav build tools/demonav/demo_floor.obj $maps/demo.navmesh >/dev/null
"$python" tools/demonav/demo_tacticaldb.py $maps/demo.tacticaldb
