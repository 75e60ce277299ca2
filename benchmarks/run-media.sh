#!/usr/bin/env bash
# Measures the media work against the ffmpeg command line on generated clips, side by side.
# Usage: benchmarks/run-media.sh BUILD_DIR   (a Release build configured with -DLUMVAR_BUILD_BENCHMARKS=ON)
set -euo pipefail

build=${1:?usage: run-media.sh BUILD_DIR}
bench="$build/benchmarks/lumvar-media-bench"
work=${MEDIA_BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

ms() { date +%s%3N; }
ff() { ffmpeg -v error -nostdin -y "$@"; }

echo "clips in $work"
# 1 GiB H.264: a dense 20 s 1080p clip, concatenated by stream copy.
if [ ! -f "$work/big.mp4" ]; then
  ff -f lavfi -i testsrc2=s=1920x1080:r=30:d=20 -f lavfi -i sine=d=20 -c:v libx264 -preset ultrafast -qp 4 \
     -g 30 -c:a aac -shortest "$work/piece.mp4"
  piece=$(stat -c %s "$work/piece.mp4")
  copies=$(( (1073741824 + piece - 1) / piece ))
  : > "$work/list.txt"
  for _ in $(seq "$copies"); do echo "file 'piece.mp4'" >> "$work/list.txt"; done
  ff -f concat -safe 0 -i "$work/list.txt" -c copy "$work/big.mp4"
fi
echo "big.mp4 $(stat -c %s "$work/big.mp4") bytes"

echo "== cut of the last 5 s of a 1 GiB file"
t0=$(ms); ff -sseof -5 -i "$work/big.mp4" -c copy "$work/ff-cut.mp4"; t1=$(ms)
echo "ffmpeg -sseof -5 -c copy: $((t1 - t0)) ms"
"$bench" prepare "$work/big.mp4"

# The "1920x1080" step beside the ffmpeg command with the same settings, whole process each,
# median of three, on 40 s 4K clips at 60 and 30 fps made like camera files (CABAC, B-frames,
# a keyframe every second).
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
for rate in 60 30; do
  clip="$work/uhd$rate.mp4"
  if [ ! -f "$clip" ]; then
    ff -f lavfi -i testsrc2=s=3840x2160:r=$rate:d=40 -f lavfi -i sine=f=440:r=48000:d=40 -c:v libx264 -preset veryfast \
       -b:v 60M -g $rate -pix_fmt yuv420p -c:a aac -b:a 192k -shortest "$clip"
  fi
  echo "== 1920x1080 step on a 40 s 4K $rate fps clip"
  ours=(); theirs=()
  for _ in 1 2 3; do
    t0=$(ms)
    ff -sseof -5 -i "$clip" -vf scale=1920:1080:flags=bicubic -pix_fmt yuv420p -c:v libx264 -preset veryfast \
       -profile:v high -b:v 12M -maxrate 16M -bufsize 24M -c:a aac -b:a 192k -ac 2 -movflags +faststart "$work/ff-1080.mp4"
    t1=$(ms)
    "$bench" step "$clip" > "$work/step.json"
    t2=$(ms)
    theirs+=($((t1 - t0))); ours+=($((t2 - t1)))
  done
  cat "$work/step.json"
  o=$(median3 "${ours[@]}"); f=$(median3 "${theirs[@]}")
  echo "4K${rate}: ours ${ours[*]} ms (median $o), ffmpeg ${theirs[*]} ms (median $f), ratio $(awk "BEGIN{printf \"%.2f\", $o/$f}")"
done

echo "== track info, duration and thumbnail of one file"
t0=$(ms)
ffprobe -v error -show_streams -show_format "$work/uhd30.mp4" > /dev/null
ff -ss 0.1 -i "$work/uhd30.mp4" -frames:v 1 -vf scale=480:270 "$work/ff-thumb.png"
t1=$(ms)
echo "ffprobe + one-frame ffmpeg: $((t1 - t0)) ms"
"$bench" probe "$work/uhd30.mp4"
