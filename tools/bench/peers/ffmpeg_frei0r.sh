#!/bin/bash
# Tavrin as an FFmpeg user meets it: FFmpeg decoding a 1080p H.264 clip with -vf frei0r (tavrin.so,
# found through FREI0R_PATH), against FFmpeg's own convolution with the same kernel, with default
# threads and output to -f null. Each figure is the wall time per frame minus that of a -vf null
# run, so that the decoding is left out; the variants take turns, round by round, so that they see
# the same states of a busy machine. Rows as the other peers print them: peer, variant, width,
# height, threads (the processor count: FFmpeg's default), median, p25, p75 ms per frame (each
# variant's percentiles minus the null runs' median).
#   frei0r tavrin                 FFmpeg's conversion to RGBA and back, and f0r_update
#   frei0r sobel, frei0r sharpness   Debian's frei0r-plugins filters (3x3 and an unsharp mask), the same route
#   convolution yuv444p           its conversion to full-resolution chroma (what Tavrin filters), and the filter
#   convolution yuv420p           the filter alone on the decoded frames
#   conversion to RGBA            FFmpeg's conversion alone, the part of the frei0r route that is not ours
# Usage: ffmpeg_frei0r.sh FREI0R_DIR WORK_DIR [REPEATS] [FRAMES] [OTHER_FREI0R_DIR]
set -euo pipefail
frei0r_dir=$1 work=$2
repeats=${3:-5}
frames=${4:-120}
others=${5:-/usr/lib/frei0r-1}
taps="1 2 1 2 4 2 1 2 1"
conv="convolution=0m=$taps:1m=$taps:2m=$taps:0rdiv=1/16:1rdiv=1/16:2rdiv=1/16"
clip=$work/clip-1920x1080-$frames.mp4
export FREI0R_PATH=$frei0r_dir:$others

mkdir -p "$work"
if [ ! -f "$clip" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=25" -frames:v "$frames" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p "$clip.part.mp4"
    mv "$clip.part.mp4" "$clip"
fi

names=("null" "frei0r tavrin" "frei0r sobel" "frei0r sharpness" "convolution yuv444p" "convolution yuv420p"
       "conversion to RGBA")
filters=("null" "frei0r=filter_name=tavrin:filter_params=|$taps" "frei0r=filter_name=sobel"
         "frei0r=filter_name=sharpness" "format=yuv444p,$conv" "$conv" "format=rgba")
declare -A times
for _ in $(seq "$repeats"); do
    for i in "${!filters[@]}"; do
        t0=$(date +%s.%N)
        ffmpeg -nostdin -hide_banner -loglevel error -i "$clip" -vf "${filters[$i]}" -f null -
        t1=$(date +%s.%N)
        times[$i]+="$(echo "$t1 - $t0" | bc -l) "
    done
done
# The nearest-rank percentile Q (25, 50, 75) of a list of times.
percentile() { printf '%s\n' $2 | sort -g | sed -n "$(( ($1 * (repeats - 1) + 50) / 100 + 1 ))p"; }
per_frame() { echo "($1 - $2) * 1000 / $frames" | bc -l; }
base=$(percentile 50 "${times[0]}")
for i in $(seq 1 $(( ${#filters[@]} - 1 ))); do
    printf 'ffmpeg\t%s\t1920\t1080\t%s\t%.3f\t%.3f\t%.3f\n' "${names[$i]}" "$(nproc)" \
        "$(per_frame "$(percentile 50 "${times[$i]}")" "$base")" "$(per_frame "$(percentile 25 "${times[$i]}")" "$base")" \
        "$(per_frame "$(percentile 75 "${times[$i]}")" "$base")"
done
