#!/bin/sh
# Seeds of the sono_codec_asf target: small ASF files the ffmpeg tool encodes (WMA 2 with two
# markers, WMA 1 in stereo, WMA 2 beside a video stream). Run from the repository's root.
set -e
out=fuzz/corpus/sono_codec_asf
meta=$(mktemp)
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=100\ntitle=in\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=100\nEND=300\ntitle=out\n' > "$meta"
ff="ffmpeg -nostdin -loglevel error -y"
$ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3 -i "$meta" -map 0 -map_chapters 1 \
    -c:a wmav2 -b:a 24k $out/mono8k_markers.wma
$ff -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.25 -ac 2 -c:a wmav1 -b:a 32k $out/stereo22k_v1.wma
$ff -f lavfi -i testsrc=size=16x16:rate=5:duration=0.4 -f lavfi -i sine=frequency=300:sample_rate=8000:duration=0.4 \
    -c:v wmv1 -c:a wmav2 -b:a 24k $out/video_audio.asf
rm -f "$meta"
