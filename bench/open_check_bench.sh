#!/bin/bash
# Times the conversion engine against Debian's ffmpeg program on image sequences of 2,000 small
# PNG frames, where every frame is a file of its own that the run opens: a sequence read (into a
# Matroska file), a sequence written (from a clip) and both in one run. Every open of a run passes
# the engine's open check (the file opened is compared with the files the run reads and writes;
# one with bytes that the run would write over is kept until the run ends), so these runs show
# what the check costs per file. Each run writes into a folder emptied just before it, outside the
# timing. Runs are interleaved (engine, ffmpeg, engine, ffmpeg...) so that load from other work
# hits both sides alike; the script prints, per case, the median CPU time (user + system) and wall
# time of each side and the median of the pairs' CPU ratios (engine / ffmpeg; the goal is at most
# 1.03). ffmpeg is a timing reference only.
#
#   bench/open_check_bench.sh [runs]        (default 9 runs per side and case)
#
# Builds a Release tree of its own in build-bench/ (BUILD_DIR to change it).

set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
RUNS="${1:-9}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/open-check-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

command -v ffmpeg >/dev/null || { echo "ffmpeg (the Debian package) is needed as the reference" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (the Debian package time) is needed" >&2; exit 2; }

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DCONVERTER_SANITIZE=OFF -DCONVERTER_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$BUILD_DIR" --target engine_convert -j"$(nproc)" >"$WORK/build.log" 2>&1 ||
  { cat "$WORK/build.log" >&2; exit 1; }
CONVERT="$BUILD_DIR/bench/engine_convert"

# 80 s of 160x120 video at 25 fps: 2,000 frames, as PNG files and as one MPEG-4 clip, made by the
# engine itself.
mkdir -p "$WORK/frames"
"$CONVERT" -i "-f lavfi" "testsrc2=s=160x120:r=25:d=80" "$WORK/frames/img%04d.png" "-c:v png" >/dev/null
"$CONVERT" -i "-f lavfi" "testsrc2=s=160x120:r=25:d=80" "$WORK/clip.mkv" "-c:v mpeg4 -q:v 3" >/dev/null
[ "$(find "$WORK/frames" -name 'img*.png' | wc -l)" -eq 2000 ] || { echo "the frames were not made" >&2; exit 1; }

# name|input|output (in the emptied folder)|output options
CASES=(
  "read|$WORK/frames/img%04d.png|seq.mkv|-c:v mpeg4 -q:v 3"
  "write|$WORK/clip.mkv|out%04d.png|-c:v png"
  "both|$WORK/frames/img%04d.png|out%04d.png|-c:v png"
)

# Appends "<cpu s> <wall s>" of one command, run in an emptied $WORK/out, to a file.
measure() {  # out-file command...
  local out="$1"
  shift
  rm -rf "$WORK/out"
  mkdir "$WORK/out"
  /usr/bin/time -o "$WORK/time.out" -f "%U %S %e" "$@" >"$WORK/cmd.out" 2>&1 ||
    { echo "failed: $*" >&2; tail -20 "$WORK/cmd.out" >&2; exit 1; }
  awk '{printf "%.3f %s\n", $1 + $2, $3}' "$WORK/time.out" >>"$out"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

printf "%-6s %10s %10s %10s %10s %10s\n" case engine_cpu ffmpeg_cpu cpu_ratio engine_s ffmpeg_s
for entry in "${CASES[@]}"; do
  IFS='|' read -r name input output options <<<"$entry"
  : >"$WORK/engine.t"
  : >"$WORK/ffmpeg.t"
  for ((i = 0; i < RUNS; i++)); do
    measure "$WORK/engine.t" "$CONVERT" "$input" "$WORK/out/$output" "$options"
    # shellcheck disable=SC2086  # the option string is split into words on purpose
    measure "$WORK/ffmpeg.t" ffmpeg -nostdin -hide_banner -loglevel error -i "$input" $options "$WORK/out/$output"
  done
  ec=$(cut -d' ' -f1 "$WORK/engine.t" | median)
  fc=$(cut -d' ' -f1 "$WORK/ffmpeg.t" | median)
  ew=$(cut -d' ' -f2 "$WORK/engine.t" | median)
  fw=$(cut -d' ' -f2 "$WORK/ffmpeg.t" | median)
  ratio=$(paste -d' ' "$WORK/engine.t" "$WORK/ffmpeg.t" | awk '$3 > 0 {print $1 / $3}' | median)
  printf "%-6s %10.3f %10.3f %10.3f %10.2f %10.2f\n" "$name" "$ec" "$fc" "$ratio" "$ew" "$fw"
done
